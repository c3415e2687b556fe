/*
 * Makes test certificates and keys in memory with OpenSSL and hands them out as PEM strings, which
 * can be stored or parsed back to issue more. Issue builds each certificate from a Profile: a
 * random positive serial, the subject entries in order, and validity in days around now. It adds
 * basic constraints, key usage, key identifiers and an optional extended usage, then signs with
 * the issuer's key or with the new key itself. MakeTestPki builds one root and five certificates
 * under it. ScopedTrustedRoot points OpenSSL's default trust paths at one root for its lifetime.
 */
#include "support/test_signing.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/openssl_ptr.h"
#include "utils/encrypt/appended_signature.h"

namespace testing_support {
namespace {

struct Identity {
  KeyPtr key;
  CertPtr cert;
};

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "extension");
  Check(X509_add_ext(cert, extension, -1) == 1, "add extension");
  X509_EXTENSION_free(extension);
}

// The defaults describe a leaf valid from a day ago for thirty days, with no extended key usage.
struct Profile {
  bool ca = false;
  const char* extendedUsage = nullptr;  // e.g. "codeSigning"
  std::string keyUsage;                 // empty: the default for a CA or a leaf
  long notBeforeDays = -1;
  long notAfterDays = 30;
};

SubjectEntries CaSubject(const std::string& commonName) {
  return {{"O", "Velkora Tests"}, {"CN", commonName}};
}

// A certificate for a fresh key, issued by `issuer` (self-signed when null).
Identity Issue(const SubjectEntries& subject, const Identity* issuer, const Profile& profile) {
  Identity made;
  made.key.reset(EVP_EC_gen("P-256"));
  Check(made.key != nullptr, "key generation");
  made.cert.reset(X509_new());
  X509* cert = made.cert.get();
  Check(cert != nullptr && X509_set_version(cert, 2) == 1, "certificate");

  // A 16-byte random serial keeps certificates from separate runs and PKIs distinct. Clearing the
  // top bit keeps the integer positive, since a set high bit would read as negative.
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7F;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  Check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr,
        "serial number");
  BN_free(number);

  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& [field, value] : subject) {
    Check(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                     0) == 1,
          "subject");
  }
  // A null issuer makes the certificate self-signed: its issuer name is its own subject, and its
  // own new key signs it.
  X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
  EVP_PKEY* issuerKey = issuer != nullptr ? issuer->key.get() : made.key.get();
  Check(X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1, "issuer");
  // Offsets are seconds from now. The defaults give -86400 and 2592000, a day ago to thirty days
  // ahead. The expired profile gives -30 and -1 days, so its window closed a day ago.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert), profile.notBeforeDays * 86400L) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), profile.notAfterDays * 86400L) != nullptr,
        "validity");
  Check(X509_set_pubkey(cert, made.key.get()) == 1, "public key");

  AddExtension(cert, issuerCert, NID_basic_constraints,
               profile.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  // An explicit keyUsage wins. Otherwise CAs get keyCertSign and cRLSign and leaves get
  // digitalSignature, both marked critical.
  const std::string keyUsage = !profile.keyUsage.empty() ? profile.keyUsage
                               : profile.ca              ? "critical,keyCertSign,cRLSign"
                                                         : "critical,digitalSignature";
  AddExtension(cert, issuerCert, NID_key_usage, keyUsage.c_str());
  AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
  if (profile.extendedUsage != nullptr) {
    AddExtension(cert, issuerCert, NID_ext_key_usage, profile.extendedUsage);
  }
  Check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing the certificate");
  return made;
}

std::string ToPem(const Identity& identity, bool key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio != nullptr, "memory BIO");
  if (key) {
    Check(PEM_write_bio_PrivateKey(bio.get(), identity.key.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr) == 1,
          "key PEM");
  } else {
    Check(PEM_write_bio_X509(bio.get(), identity.cert.get()) == 1, "certificate PEM");
  }
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's buffer without a terminator, so the length is passed.
  // The string copies the bytes before bio is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

PemIdentity Pem(const Identity& identity) {
  return {ToPem(identity, false), ToPem(identity, true)};
}

// Rebuilds the key and certificate objects from PEM so a PemIdentity can act as an issuer. A part
// that fails to parse throws.
Identity FromPem(const PemIdentity& pem) {
  Identity identity;
  BioPtr certBio(BIO_new_mem_buf(pem.cert.data(), static_cast<int>(pem.cert.size())));
  BioPtr keyBio(BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size())));
  Check(certBio != nullptr && keyBio != nullptr, "memory BIO");
  identity.cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  identity.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  Check(identity.cert != nullptr && identity.key != nullptr, "issuer PEM");
  return identity;
}

// had tells an unset variable apart from one set to the empty string, which saved alone cannot
// show.
void SetOrUnset(const char* name, const std::string& saved, bool had) {
  if (had) {
    setenv(name, saved.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

SubjectEntries VendorSubject() {
  return {{"O", Utils::VendorSignerOrganization()}, {"CN", Utils::VendorSignerCommonName()}};
}

// The issuer is parsed anew on each call, so any PemIdentity, including one from another PKI, can
// be passed as the issuer.
PemIdentity IssueCodeSigner(const PemIdentity& issuer, const SubjectEntries& subject,
                            const std::string& keyUsage) {
  const Identity issuerIdentity = FromPem(issuer);
  Profile codeSigning;
  codeSigning.extendedUsage = "codeSigning";
  codeSigning.keyUsage = keyUsage;
  return Pem(Issue(subject, &issuerIdentity, codeSigning));
}

// Root and intermediate are valid for 365 days. Leaves use the code-signing profile, except
// noCodeSigning, which has serverAuth only, and expired, which is valid from 30 days ago to one
// day ago.
TestPki MakeTestPki(const std::string& name) {
  Profile caProfile;
  caProfile.ca = true;
  caProfile.notAfterDays = 365;
  Profile codeSigning;
  codeSigning.extendedUsage = "codeSigning";

  // Leaves carry the vendor's subject, so each of them fails (or passes) for its own reason.
  const Identity root = Issue(CaSubject(name + " Root CA"), nullptr, caProfile);
  const Identity signer = Issue(VendorSubject(), &root, codeSigning);
  Profile serverOnly;
  serverOnly.extendedUsage = "serverAuth";
  const Identity noCodeSigning = Issue(VendorSubject(), &root, serverOnly);
  Profile expiredProfile = codeSigning;
  expiredProfile.notBeforeDays = -30;
  expiredProfile.notAfterDays = -1;
  const Identity expired = Issue(VendorSubject(), &root, expiredProfile);
  const Identity intermediate = Issue(CaSubject(name + " Intermediate CA"), &root, caProfile);
  const Identity viaIntermediate = Issue(VendorSubject(), &intermediate, codeSigning);

  TestPki pki;
  pki.root = Pem(root);
  pki.signer = Pem(signer);
  pki.noCodeSigning = Pem(noCodeSigning);
  pki.expired = Pem(expired);
  pki.intermediate = Pem(intermediate);
  pki.signerViaIntermediate = Pem(viaIntermediate);
  return pki;
}

// SSL_CERT_DIR points at an empty folder so no certificate from a default directory is found
// alongside the root. setenv with overwrite 1 replaces any value the test already had.
ScopedTrustedRoot::ScopedTrustedRoot(const std::string& rootPem) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  hadFile_ = file != nullptr;
  hadDir_ = dir != nullptr;
  savedFile_ = hadFile_ ? file : "";
  savedDir_ = hadDir_ ? dir : "";
  WriteFile(dir_.Join("root.pem"), rootPem);
  mkdir(dir_.Join("no-roots").c_str(), 0700);
  setenv("SSL_CERT_FILE", dir_.Join("root.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", dir_.Join("no-roots").c_str(), 1);
}

ScopedTrustedRoot::~ScopedTrustedRoot() {
  SetOrUnset("SSL_CERT_FILE", savedFile_, hadFile_);
  SetOrUnset("SSL_CERT_DIR", savedDir_, hadDir_);
}

// ASSERT_TRUE returns only from this void function, so a caller goes on after a failure unless it
// checks for a fatal failure.
void SignFileForTest(const std::string& path, const PemIdentity& identity,
                     const std::string& chainPem) {
  std::string error;
  ASSERT_TRUE(Utils::AppendSignature(path, identity.key, identity.cert, chainPem, error))
      << path << ": " << error;
}

}  // namespace testing_support
