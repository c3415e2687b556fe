// A throwaway certificate authority made at test time with the OpenSSL API, so that HTTPS runs
// against the local service with real chain and host-name verification. Point SSL_CERT_FILE at
// caFile() (see ScopedEnv) to make the client trust it.
#pragma once

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// PEM files of one certificate and its private key.
struct CertFiles {
  std::string certFile;
  std::string keyFile;
};

class TestCa {
 public:
  explicit TestCa(const std::string& commonName = "Velkora Test Root");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // PEM of the root certificate.
  const std::string& caFile() const { return caFile_; }
  // A server certificate signed by this CA, valid from an hour ago for a day, for the subject
  // alternative names given in OpenSSL's notation ("IP:127.0.0.1,DNS:localhost"). The files are
  // named after `stem` in the CA's folder.
  CertFiles IssueServer(const std::string& stem, const std::string& subjectAltNames);
  // IP:127.0.0.1 and DNS:localhost, what the local service is reached by.
  CertFiles IssueLocalhost() { return IssueServer("localhost", "IP:127.0.0.1,DNS:localhost"); }

 private:
  struct Keys;
  ScopedTempDir dir_;
  std::unique_ptr<Keys> keys_;
  std::string caFile_;
  long serial_ = 1;
};

}  // namespace testing_support
