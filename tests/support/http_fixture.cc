/*
 * Starts one plain-HTTP and one HTTPS local service, with the client trusting the test CA. It also
 * builds the header block the installer sends.
 */
#include "support/http_fixture.h"

#include "utils/http/http.h"

namespace testing_support {

HttpServices::HttpServices(const LocalServiceOptions& common)
    : trust_("SSL_CERT_FILE", ca_.caFile()) {
  http_ = std::make_unique<LocalService>(common);
  LocalServiceOptions tls = common;
  tls.tls = ca_.IssueLocalhost();
  tls.caFile = ca_.caFile();
  https_ = std::make_unique<LocalService>(tls);
}

std::string InstallerHeaders() {
  return Utils::HttpAddHeader(Utils::HttpAddHeader("", "User-Agent: Velkora"),
                              "Content-Type: application/json");
}

}  // namespace testing_support
