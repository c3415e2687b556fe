// A throw-away public-key infrastructure for tests of code signatures, made fresh with the
// OpenSSL C API (P-256 keys, SHA-256), and a way to make it the only trusted root.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct PemIdentity {
  std::string cert;  // PEM certificate
  std::string key;   // PEM private key (unencrypted)
};

// Leaves carry the vendor's subject (VendorSubject); the CAs are named after the PKI.
struct TestPki {
  PemIdentity root;                   // self-signed CA
  PemIdentity signer;                 // code-signing leaf issued by the root
  PemIdentity noCodeSigning;          // leaf issued by the root with only the server-auth usage
  PemIdentity expired;                // code-signing leaf whose validity ended a day ago
  PemIdentity intermediate;           // CA issued by the root
  PemIdentity signerViaIntermediate;  // code-signing leaf issued by the intermediate
};

// Subject entries in order, as (short field name, UTF-8 value): {{"O", ...}, {"CN", ...}}.
using SubjectEntries = std::vector<std::pair<std::string, std::string>>;

// The subject the installer accepts: the build's signer organizationName and commonName.
SubjectEntries VendorSubject();

// A new PKI; the names of its CAs start with `name` so two PKIs are easy to tell apart.
TestPki MakeTestPki(const std::string& name = "Velkora Test");

// A code-signing leaf issued by `issuer` with `subject` and the keyUsage extension `keyUsage`
// in OpenSSL's notation (empty: "critical,digitalSignature").
PemIdentity IssueCodeSigner(const PemIdentity& issuer, const SubjectEntries& subject,
                            const std::string& keyUsage = "");

// Makes `rootPem` the only root that OpenSSL's default verify paths trust (SSL_CERT_FILE at a
// file holding it, SSL_CERT_DIR at an empty folder) for the object's lifetime. Child processes
// inherit the setting.
class ScopedTrustedRoot {
 public:
  explicit ScopedTrustedRoot(const std::string& rootPem);
  ~ScopedTrustedRoot();
  ScopedTrustedRoot(const ScopedTrustedRoot&) = delete;
  ScopedTrustedRoot& operator=(const ScopedTrustedRoot&) = delete;

 private:
  ScopedTempDir dir_;
  bool hadFile_ = false;
  bool hadDir_ = false;
  std::string savedFile_;
  std::string savedDir_;
};

// Signs `path` in place with `identity` (and `chainPem`); fails the calling test when it cannot.
void SignFileForTest(const std::string& path, const PemIdentity& identity,
                     const std::string& chainPem = "");

}  // namespace testing_support
