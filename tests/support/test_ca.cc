/*
 * Builds a self-signed P-256 root in the constructor, writes it as PEM into a private temporary
 * folder, and signs server certificates with the root key on request. The root key and certificate
 * stay in memory behind a pointer to a type defined only here. Every serial comes from one
 * counter, so no two certificates of one CA share a serial. Every OpenSSL failure throws through
 * Check.
 */
#include "support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "support/openssl_ptr.h"

namespace testing_support {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Setting both issuer and subject in the context lets values such as "hash" and "keyid:always" be
// computed from the right certificates. The extension is freed after X509_add_ext has added its
// own copy.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "X509V3_EXT_conf_nid");
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  Check(added == 1, "X509_add_ext");
}

// A certificate for `key` named `commonName`, valid from an hour ago for a day; the caller adds
// the extensions and signs it.
CertPtr NewCert(EVP_PKEY* key, const std::string& commonName, long serial) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // Version value 2 means an X.509 v3 certificate, which is what carries extensions.
  Check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
  Check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
  // Starting an hour (3600 s) back lets a verifier whose clock runs slightly behind still accept
  // the certificate.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr, "notAfter");
  Check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0) == 1,
        "subject");
  return cert;
}

void WritePem(const std::string& path, X509* cert) {
  BioPtr bio(BIO_new_file(path.c_str(), "w"));
  Check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
}

void WritePem(const std::string& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new_file(path.c_str(), "w"));
  Check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
}

}  // namespace

struct TestCa::Keys {
  KeyPtr key;
  CertPtr cert;
};

// The root is its own issuer: the issuer name copies its subject, and the key identifiers come
// from the certificate itself. Signing must come after all extensions are added, since the
// signature covers them.
TestCa::TestCa(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
  keys_->key = NewKey();
  keys_->cert = NewCert(keys_->key.get(), commonName, serial_++);
  X509* cert = keys_->cert.get();
  Check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "issuer");
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  Check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "signing the root");
  caFile_ = dir_.Join("ca.pem");
  WritePem(caFile_, cert);
}

TestCa::~TestCa() = default;

// Signs with the root's key and names the root as issuer. keyid:always copies the root's subject
// key identifier into the authority key identifier, which links the chain. A stem used again
// overwrites the earlier files.
CertFiles TestCa::IssueServer(const std::string& stem, const std::string& subjectAltNames) {
  KeyPtr key = NewKey();
  CertPtr cert = NewCert(key.get(), stem, serial_++);
  X509* issuer = keys_->cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) == 1, "issuer");
  AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), issuer, NID_subject_alt_name, subjectAltNames);
  AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "signing a server certificate");
  CertFiles files{dir_.Join(stem + "-cert.pem"), dir_.Join(stem + "-key.pem")};
  WritePem(files.certFile, cert.get());
  WritePem(files.keyFile, key.get());
  return files;
}

}  // namespace testing_support
