#include "utils/encrypt/appended_signature.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fd_io.h"
#include "platform/scoped_fd.h"

namespace Utils {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

void FreeBio(BIO* bio) { BIO_free_all(bio); }
void FreeCertStack(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
void FreeStackOnly(STACK_OF(X509) * certs) { sk_X509_free(certs); }
void FreeEku(EXTENDED_KEY_USAGE* eku) { sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free); }
void FreeDer(unsigned char* der) { OPENSSL_free(der); }

using BioPtr = Owned<BIO, FreeBio>;
using BioMethodPtr = Owned<BIO_METHOD, BIO_meth_free>;
using CmsPtr = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using X509Ptr = Owned<X509, X509_free>;
using KeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using CertStackPtr = Owned<STACK_OF(X509), FreeCertStack>;
// A stack whose certificates belong to someone else (CMS_get0_signers).
using BorrowedCertStackPtr = Owned<STACK_OF(X509), FreeStackOnly>;
using StorePtr = Owned<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using EkuPtr = Owned<EXTENDED_KEY_USAGE, FreeEku>;
using DerPtr = Owned<unsigned char, FreeDer>;

using platform::ScopedFd;

// The OpenSSL error queue as one text (and emptied), for the reasons given back.
std::string TakeOpenSslErrors() {
  std::string text;
  const char* data = nullptr;
  int flags = 0;
  unsigned long code;
  while ((code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
    if ((flags & ERR_TXT_STRING) && data != nullptr && *data)
      text += std::string(" (") + data + ")";
  }
  return text;
}

std::string WithDetail(const std::string& reason) {
  const std::string detail = TakeOpenSslErrors();
  return detail.empty() ? reason : reason + ": " + detail;
}

// A read-only BIO over the first `remaining` bytes of a file, read with pread, so the CMS code
// can stream the content without the trailer and without loading the file into memory.
struct FileRange {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t remaining = 0;
  bool failed = false;  // a read error, or the file got shorter under us
};

int FileRangeRead(BIO* bio, char* out, size_t size, size_t* done) {
  auto* range = static_cast<FileRange*>(BIO_get_data(bio));
  *done = 0;
  if (range == nullptr || range->remaining == 0 || size == 0) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, range->remaining));
  ssize_t n;
  do {
    n = pread(range->fd, out, want, static_cast<off_t>(range->offset));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    range->failed = true;
    return 0;
  }
  range->offset += static_cast<uint64_t>(n);
  range->remaining -= static_cast<uint64_t>(n);
  *done = static_cast<size_t>(n);
  return 1;
}

long FileRangeCtrl(BIO* bio, int command, long, void*) {
  auto* range = static_cast<FileRange*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return range == nullptr || range->remaining == 0 ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

// The method and the BIO that uses it; the method must outlive the BIO, so both live here.
class FileRangeBio {
 public:
  FileRangeBio(int fd, uint64_t length) {
    range_.fd = fd;
    range_.remaining = length;
    method_.reset(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file range"));
    if (!method_ || !BIO_meth_set_read_ex(method_.get(), FileRangeRead) ||
        !BIO_meth_set_ctrl(method_.get(), FileRangeCtrl)) {
      return;
    }
    bio_.reset(BIO_new(method_.get()));
    if (bio_) {
      BIO_set_data(bio_.get(), &range_);
      BIO_set_init(bio_.get(), 1);
    }
  }
  ~FileRangeBio() { bio_.reset(); }  // before the method it uses
  BIO* get() const { return bio_.get(); }
  bool failed() const { return range_.failed; }
  bool complete() const { return range_.remaining == 0; }

 private:
  FileRange range_;
  BioMethodPtr method_;
  BioPtr bio_;
};

void PutBigEndian64(uint64_t value, unsigned char* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

uint64_t GetBigEndian64(const unsigned char* in) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
  return value;
}

bool HasTrailerMagic(int fd, uint64_t size) {
  if (size < kAppendedSignatureTrailerBytes) return false;
  unsigned char magic[kAppendedSignatureMagicBytes];
  return platform::PreadExact(fd, magic, sizeof magic, size - sizeof magic) &&
         std::memcmp(magic, kAppendedSignatureMagic, sizeof magic) == 0;
}

int NoPassphrase(char*, int, int, void*) { return 0; }  // never prompt on a terminal

BioPtr MemoryBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

bool ReadCertificates(const std::string& pem, STACK_OF(X509) * out) {
  if (pem.empty()) return true;
  BioPtr bio = MemoryBio(pem);
  if (!bio) return false;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr)) {
    if (!sk_X509_push(out, cert)) {
      X509_free(cert);
      return false;
    }
  }
  // The loop ends on "no start line" at the end of the text; anything else is a real fault.
  const unsigned long last = ERR_peek_last_error();
  if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
    ERR_clear_error();
    return sk_X509_num(out) > 0;
  }
  return false;
}

bool HasCodeSigningUsage(X509* cert) {
  int critical = 0;
  EkuPtr usages(static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, &critical, nullptr)));
  if (!usages) return false;  // absent, repeated or malformed
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
    // NID_code_sign is id-kp-codeSigning, 1.3.6.1.5.5.7.3.3.
    if (OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), i)) == NID_code_sign) return true;
  }
  return false;
}

// Where the certificate carries keyUsage, it must allow digital signatures: a key meant only for
// encryption or agreement may not vouch for code. An absent extension leaves the choice to the
// extended usage; a repeated or malformed one is refused.
bool KeyUsageAllowsSigning(X509* cert) {
  int critical = 0;
  Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage(
      static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, &critical, nullptr)));
  if (!usage) return critical == -1;
  return ASN1_BIT_STRING_get_bit(usage.get(), 0) == 1;  // bit 0: digitalSignature
}

// The one entry of `nid` in `name` as UTF-8 equals `expected`; none, several or another value
// fail. Compared byte for byte (no case folding), so a look-alike name never passes.
bool HasOnlyEntry(X509_NAME* name, int nid, const std::string& expected) {
  const int first = X509_NAME_get_index_by_NID(name, nid, -1);
  if (first < 0 || X509_NAME_get_index_by_NID(name, nid, first) >= 0) return false;
  unsigned char* utf8 = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, first)));
  DerPtr owned(utf8);
  return length >= 0 &&
         std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length)) == expected;
}

bool NamesTheVendor(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  return subject != nullptr && HasOnlyEntry(subject, NID_commonName, VendorSignerCommonName()) &&
         HasOnlyEntry(subject, NID_organizationName, VendorSignerOrganization());
}

std::string SubjectOf(X509* cert) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(cert), 0, XN_FLAG_ONELINE) < 0) {
    return "";
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Verifies `signerCert` up to a trusted root. The purpose is "any": OpenSSL has no code-signing
// purpose, and its S/MIME default would reject a certificate limited to code signing; the usage
// is checked separately.
bool VerifyChain(X509* signerCert, STACK_OF(X509) * untrusted, std::string& reason) {
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1) {
    reason = WithDetail("the trusted roots cannot be loaded");
    return false;
  }
  StoreCtxPtr context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), signerCert, untrusted) != 1 ||
      X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY) != 1) {
    reason = WithDetail("the certificate check cannot be prepared");
    return false;
  }
  if (X509_verify_cert(context.get()) == 1) return true;
  const int error = X509_STORE_CTX_get_error(context.get());
  reason =
      std::string("the signer certificate is not trusted: ") + X509_verify_cert_error_string(error);
  ERR_clear_error();
  return false;
}

// The steps of VerifyAppendedSignature, in the order it takes them. Each one that fails sets
// `reason` and returns false (or null); the reasons are the texts the caller logs.

// `fd` as opened for the check: it must be a regular file; its size is where the trailer ends.
bool SizeOfRegularFile(int fd, uint64_t& size, std::string& reason) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    reason = "cannot open the file: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Where the trailer says the parts are: the signed content from the start of the file, then
// the DER signature block, then the trailer.
struct SignatureLayout {
  uint64_t contentBytes = 0;
  uint64_t signatureBytes = 0;
};

// The magic and the length at the end of the file, and a length that fits the file.
bool ReadTrailer(int fd, uint64_t size, SignatureLayout& layout, std::string& reason) {
  if (!HasTrailerMagic(fd, size)) {
    reason = "the file carries no appended signature";
    return false;
  }
  unsigned char lengthBytes[8];
  if (!platform::PreadExact(fd, lengthBytes, sizeof lengthBytes,
                            size - kAppendedSignatureTrailerBytes)) {
    reason = "the signature trailer cannot be read";
    return false;
  }
  const uint64_t signatureBytes = GetBigEndian64(lengthBytes);
  const uint64_t room = size - kAppendedSignatureTrailerBytes;
  if (signatureBytes == 0) {
    reason = "the signature trailer gives a length of zero";
    return false;
  }
  if (signatureBytes > kMaxAppendedSignatureBytes) {
    reason = "the signature trailer gives an implausible length of " +
             std::to_string(signatureBytes) + " bytes";
    return false;
  }
  if (signatureBytes > room) {
    reason = "the signature trailer gives a length beyond the start of the file";
    return false;
  }
  layout.signatureBytes = signatureBytes;
  layout.contentBytes = room - signatureBytes;
  return true;
}

bool ReadSignatureBlock(int fd, const SignatureLayout& layout, std::vector<unsigned char>& der,
                        std::string& reason) {
  der.resize(static_cast<size_t>(layout.signatureBytes));
  if (!platform::PreadExact(fd, der.data(), der.size(), layout.contentBytes)) {
    reason = "the signature cannot be read";
    return false;
  }
  return true;
}

// Exactly one CMS SignedData over the whole block, detached: the content it signs is the file.
CmsPtr ParseDetachedSignedData(const std::vector<unsigned char>& der, std::string& reason) {
  const unsigned char* cursor = der.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cms || cursor != der.data() + der.size()) {
    reason = WithDetail("the signature is not one well-formed CMS structure");
    return nullptr;
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    reason = "the signature is not a CMS SignedData";
    return nullptr;
  }
  ASN1_OCTET_STRING** embedded = CMS_get0_content(cms.get());
  if (embedded != nullptr && *embedded != nullptr) {
    reason = "the signature embeds its own content instead of covering the file";
    return nullptr;
  }
  return cms;
}

// The digest and the signature over every content byte. The signer's certificate is left to
// SignersAreTheVendor, which applies the code-signing rules rather than the S/MIME ones.
bool ContentMatchesSignature(CMS_ContentInfo* cms, int fd, uint64_t contentBytes,
                             std::string& reason) {
  FileRangeBio content(fd, contentBytes);
  if (content.get() == nullptr) {
    reason = WithDetail("cannot set up reading the file");
    return false;
  }
  const int verified = CMS_verify(cms, nullptr, nullptr, content.get(), nullptr,
                                  CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  if (content.failed()) {
    ERR_clear_error();
    reason = "reading the file failed or the file changed during the check";
    return false;
  }
  if (verified != 1 || !content.complete()) {
    reason = WithDetail("the signature does not match the file's content");
    return false;
  }
  return true;
}

// One signer's certificate: trusted, meant for code signing, and the vendor's.
bool SignerIsTheVendor(X509* cert, STACK_OF(X509) * bundled, std::string& reason) {
  if (!VerifyChain(cert, bundled, reason)) return false;
  if (!HasCodeSigningUsage(cert)) {
    reason = "the signer certificate lacks the code-signing extended key usage";
    return false;
  }
  if (!KeyUsageAllowsSigning(cert)) {
    reason = "the signer certificate's key usage does not include digitalSignature";
    return false;
  }
  if (!NamesTheVendor(cert)) {
    // A valid signature of anyone else: the subject goes into the reason (and the log).
    reason = "the signer is not the vendor: subject " + SubjectOf(cert);
    return false;
  }
  return true;
}

// Every signer must pass; `signer` gets the first one's subject once it has passed.
bool SignersAreTheVendor(CMS_ContentInfo* cms, std::string& reason, std::string* signer) {
  BorrowedCertStackPtr signers(CMS_get0_signers(cms));
  CertStackPtr bundled(CMS_get1_certs(cms));
  if (!signers || sk_X509_num(signers.get()) == 0) {
    reason = "the signature names no signer";
    return false;
  }
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    X509* cert = sk_X509_value(signers.get(), i);
    if (!SignerIsTheVendor(cert, bundled.get(), reason)) return false;
    if (i == 0 && signer != nullptr) *signer = SubjectOf(cert);
  }
  return true;
}

// The signer's key and certificate and the certificates sent along to a trusted root.
struct SignerMaterial {
  KeyPtr key;
  X509Ptr cert;
  CertStackPtr chain;
};

bool ReadSignerMaterial(const std::string& keyPem, const std::string& certPem,
                        const std::string& chainPem, SignerMaterial& signer, std::string& error) {
  BioPtr keyBio = MemoryBio(keyPem);
  signer.key.reset(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr)
                          : nullptr);
  if (!signer.key) {
    error = WithDetail("the private key cannot be read (an encrypted key is not supported)");
    return false;
  }
  BioPtr certBio = MemoryBio(certPem);
  signer.cert.reset(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, NoPassphrase, nullptr)
                            : nullptr);
  if (!signer.cert) {
    error = WithDetail("the certificate cannot be read");
    return false;
  }
  if (X509_check_private_key(signer.cert.get(), signer.key.get()) != 1) {
    error = WithDetail("the private key does not belong to the certificate");
    return false;
  }
  signer.chain.reset(sk_X509_new_null());
  if (!signer.chain || !ReadCertificates(chainPem, signer.chain.get())) {
    error = WithDetail("the chain certificates cannot be read");
    return false;
  }
  return true;
}

// Opens `path` for the signature to be appended: a regular file without a signature yet.
bool OpenUnsignedFile(const std::string& path, ScopedFd& fd, uint64_t& size, std::string& error) {
  // Non-blocking so that a FIFO in place of the file cannot hang the open; reads of a regular
  // file ignore the flag.
  fd.reset(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  if (HasTrailerMagic(fd.get(), size)) {
    error = path + " already carries an appended signature";
    return false;
  }
  return true;
}

// The DER of a detached PKCS#7 signature over the first `size` bytes of the file.
bool SignContent(const SignerMaterial& signer, int fd, uint64_t size, const std::string& path,
                 std::vector<unsigned char>& der, std::string& error) {
  FileRangeBio content(fd, size);
  if (content.get() == nullptr) {
    error = WithDetail("cannot set up reading the file");
    return false;
  }
  CmsPtr cms(CMS_sign(signer.cert.get(), signer.key.get(), signer.chain.get(), content.get(),
                      CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
  if (!cms || content.failed() || !content.complete()) {
    error = content.failed() ? "reading " + path + " failed" : WithDetail("signing failed");
    return false;
  }
  unsigned char* rawDer = nullptr;
  const int derSize = i2d_CMS_ContentInfo(cms.get(), &rawDer);
  DerPtr owned(rawDer);
  if (derSize <= 0 || static_cast<uint64_t>(derSize) > kMaxAppendedSignatureBytes) {
    error = WithDetail("the signature cannot be encoded");
    return false;
  }
  der.assign(owned.get(), owned.get() + derSize);
  return true;
}

// Writes signature, length and magic after the content; on failure the file is cut back to
// its original size so that it is left as it was.
bool WriteSignatureBlock(int fd, uint64_t size, std::vector<unsigned char> tail,
                         const std::string& path, std::string& error) {
  // `tail` starts as the signature's DER and grows by the trailer.
  unsigned char length[8];
  PutBigEndian64(static_cast<uint64_t>(tail.size()), length);
  tail.insert(tail.end(), length, length + sizeof length);
  tail.insert(tail.end(), kAppendedSignatureMagic,
              kAppendedSignatureMagic + kAppendedSignatureMagicBytes);
  if (!platform::PwriteAll(fd, tail.data(), tail.size(), size) || fsync(fd) != 0) {
    error = "writing the signature to " + path + " failed: " + std::strerror(errno);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      error += " (and the file could not be cut back to its original size)";
    }
    return false;
  }
  return true;
}

}  // namespace

std::string VendorSignerCommonName() { return VELKORA_SIGNER_CN; }
std::string VendorSignerOrganization() { return VELKORA_SIGNER_O; }

bool AppendSignature(const std::string& path, const std::string& keyPem, const std::string& certPem,
                     const std::string& chainPem, std::string& error) {
  ERR_clear_error();
  SignerMaterial signer;
  if (!ReadSignerMaterial(keyPem, certPem, chainPem, signer, error)) return false;
  ScopedFd fd;
  uint64_t size = 0;
  if (!OpenUnsignedFile(path, fd, size, error)) return false;
  std::vector<unsigned char> der;
  if (!SignContent(signer, fd.get(), size, path, der, error)) return false;
  return WriteSignatureBlock(fd.get(), size, std::move(der), path, error);
}

bool VerifyAppendedSignature(const std::string& path, std::string& reason, std::string* signer) {
  ERR_clear_error();
  reason.clear();
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  uint64_t size = 0;
  if (!SizeOfRegularFile(fd.get(), size, reason)) return false;
  SignatureLayout layout;
  if (!ReadTrailer(fd.get(), size, layout, reason)) return false;
  std::vector<unsigned char> der;
  if (!ReadSignatureBlock(fd.get(), layout, der, reason)) return false;
  CmsPtr cms = ParseDetachedSignedData(der, reason);
  if (!cms) return false;
  return ContentMatchesSignature(cms.get(), fd.get(), layout.contentBytes, reason) &&
         SignersAreTheVendor(cms.get(), reason, signer);
}

}  // namespace Utils
