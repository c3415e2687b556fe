// A plain-HTTP and an HTTPS instance of the local service shared by the tests of one suite,
// with a throwaway CA that the client trusts through SSL_CERT_FILE.
#pragma once

#include <memory>
#include <string>

#include "support/local_service.h"
#include "support/scoped_env.h"
#include "support/test_ca.h"

namespace testing_support {

class HttpServices {
 public:
  explicit HttpServices(const LocalServiceOptions& common = {});
  LocalService& Get(bool tls) { return tls ? *https_ : *http_; }
  TestCa& ca() { return ca_; }

 private:
  TestCa ca_;
  ScopedEnv trust_;
  std::unique_ptr<LocalService> http_;
  std::unique_ptr<LocalService> https_;
};

// Request headers as the installer sends them to the service.
std::string InstallerHeaders();

}  // namespace testing_support
