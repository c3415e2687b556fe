// Utils::HttpPost and Utils::HttpDownload through a real proxy (tinyproxy) on loopback, over plain
// HTTP (absolute-form requests) and HTTPS (CONNECT tunnels).
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>

#include "support/closed_port.h"
#include "support/http_fixture.h"
#include "support/log_capture.h"
#include "support/proxy_variables.h"
#include "support/temp_dir.h"
#include "support/tiny_proxy.h"
#include "utils/http/http.h"

namespace {

using testing_support::HttpServices;
using testing_support::InstallerHeaders;
using testing_support::LocalService;
using testing_support::LogCapture;
using testing_support::ScopedProxyVariables;
using testing_support::ScopedTempDir;
using testing_support::TinyProxy;
using testing_support::TinyProxyOptions;

constexpr char kReportPath[] = "/browser/c/boostrap/report";
const std::string kReport = R"({"type":"1","uuid":"0123456789ABCDEF0123456789ABCDEF"})";

struct Files {
  Files() { testing_support::WriteFile(dir.Join("file.bin"), content); }
  ScopedTempDir dir;
  const std::string content = std::string(200000, 'v') + "end";
};

// The value of a request header the service recorded; empty when it is missing.
std::string HeaderOf(const Json::Value& request, const std::string& name) {
  for (const Json::Value& header : request["headers"]) {
    if (strcasecmp(header[0].asCString(), name.c_str()) == 0) return header[1].asString();
  }
  return "";
}

class HttpProxyTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    files_ = new Files();
    testing_support::LocalServiceOptions options;
    options.filesDir = files_->dir.path();
    services_ = new HttpServices(options);
  }
  static void TearDownTestSuite() {
    delete services_;
    delete files_;
  }
  void SetUp() override { ASSERT_TRUE(service().running()) << service().ServiceLog(); }

  static bool tls() { return GetParam(); }
  static LocalService& service() { return services_->Get(tls()); }
  // The variable that names the proxy for this scheme.
  static const char* Variable() { return tls() ? "https_proxy" : "http_proxy"; }

  int Post(std::string& error) {
    std::string response;
    return Utils::HttpPost(10, service().Url(kReportPath), InstallerHeaders(), kReport, response,
                           error);
  }

  // A GET: a proxy that turns a request away answers once it has read the request, which a POST
  // body might still be on the way to, and then closes (that loses the answer on plain http).
  int Fetch(std::string& error) {
    ScopedTempDir folder;
    std::string name;
    return Utils::HttpDownload(10, service().Url("/files/file.bin"), InstallerHeaders(), nullptr,
                               folder.path() + "/", name, error);
  }

  // What the proxy must have been asked for a request of `path` to the service.
  static std::string Through(const std::string& method, const std::string& path) {
    const std::string authority = "127.0.0.1:" + std::to_string(service().port());
    return tls() ? "CONNECT " + authority : method + " http://" + authority + path;
  }

  static Files* files_;
  static HttpServices* services_;
};

Files* HttpProxyTest::files_ = nullptr;
HttpServices* HttpProxyTest::services_ = nullptr;

TEST_P(HttpProxyTest, PostAndDownloadGoThroughTheProxy) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  ScopedProxyVariables variables({{Variable(), proxy.Url()}});
  LogCapture log;
  const size_t seenBefore = service().Requests().size();

  std::string error;
  EXPECT_EQ(Post(error), 0) << error;
  ScopedTempDir folder;
  std::string name;
  EXPECT_EQ(Utils::HttpDownload(-1, service().Url("/files/file.bin"), InstallerHeaders(), nullptr,
                                folder.path() + "/", name, error),
            0)
      << error;
  EXPECT_EQ(testing_support::ReadFile(folder.Join("file.bin")), files_->content);

  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{Through("POST", kReportPath),
                                                        Through("GET", "/files/file.bin")}));
  // The service got both; plain requests carry the proxy's Via header (a tunnel has none).
  const Json::Value requests = service().Requests();
  ASSERT_EQ(requests.size(), seenBefore + 2);
  for (Json::ArrayIndex i = seenBefore; i < requests.size(); ++i) {
    EXPECT_EQ(HeaderOf(requests[i], "Via").find("tinyproxy") != std::string::npos, !tls())
        << requests[i].toStyledString();
  }
  EXPECT_TRUE(log.Contains("OUT:INFO:Proxy " + proxy.Url() + " from " + Variable() + "\n"))
      << log.Content();
}

TEST_P(HttpProxyTest, ProxyAuthorisation) {
  TinyProxyOptions options;
  options.user = "agent";
  options.password = "s3cret";
  TinyProxy proxy(options);
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  const std::string address = proxy.Url().substr(strlen("http://"));
  struct Case {
    std::string credentials;
    int result;
    const char* error;
  };
  const Case cases[] = {
      // Percent-encoded in the URL, sent decoded.
      {"%61gent:s3cr%65t@", 0, ""},
      // tinyproxy answers a wrong password with 401, missing credentials with 407.
      {"agent:wrong@", 401, "Unauthorized"},
      {"", 407, "Proxy Authentication Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credentials);
    ScopedProxyVariables variables({{Variable(), "http://" + c.credentials + address}});
    const size_t seenBefore = service().Requests().size();
    std::string error;
    EXPECT_EQ(Fetch(error), c.result);
    EXPECT_EQ(error, c.error);
    const Json::Value requests = service().Requests();
    ASSERT_EQ(requests.size(), seenBefore + (c.result == 0 ? 1u : 0u));
    // The proxy's credentials are for the proxy: the service never sees them.
    if (c.result == 0) {
      const Json::Value& received = requests[static_cast<Json::ArrayIndex>(seenBefore)];
      EXPECT_EQ(HeaderOf(received, "Proxy-Authorization"), "");
    }
  }
  EXPECT_EQ(proxy.Requests().size(), 3u);
}

TEST_P(HttpProxyTest, NoProxyNamesTheServiceToReachItDirectly) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  struct Case {
    const char* noProxy;
    bool proxied;
  };
  // Loopback is proxied like any other host unless no_proxy names it.
  const Case cases[] = {{"127.0.0.1", false},
                        {"example.com, 127.0.0.0/8", false},
                        {"*", false},
                        {"localhost", true},
                        {"127.0.0.2:8080", true},
                        {"", true}};
  size_t proxied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noProxy);
    ScopedProxyVariables variables({{Variable(), proxy.Url()}, {"no_proxy", c.noProxy}});
    std::string error;
    EXPECT_EQ(Post(error), 0) << error;
    if (c.proxied) ++proxied;
    EXPECT_EQ(proxy.Requests().size(), proxied);
  }
}

TEST_P(HttpProxyTest, UnusableProxyUrlIsLoggedAndTheRequestGoesDirect) {
  TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  const std::string address = proxy.Url().substr(strlen("http://"));
  ScopedProxyVariables variables({{Variable(), "socks5://agent:s3cret@" + address}});
  LogCapture log;
  std::string error;
  EXPECT_EQ(Post(error), 0) << error;
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_TRUE(
      log.Contains("OUT:ERROR:Proxy setting not usable (unsupported scheme), going "
                   "direct: socks5://" +
                   address + " from " + Variable() + "\n"))
      << log.Content();
  EXPECT_FALSE(log.Contains("s3cret"));
}

// A proxy that turns the client away answers in place of the service, and one that is not there
// fails the request like a service that is not there. The service never sees the request.
TEST_P(HttpProxyTest, RefusingOrMissingProxyFailsTheRequest) {
  TinyProxyOptions refusingOptions;
  refusingOptions.allow = "127.0.0.2";  // serves another client address only
  TinyProxy refusing(refusingOptions);
  ASSERT_TRUE(refusing.running()) << refusing.Log();
  testing_support::ClosedPort closed;
  struct Case {
    std::string proxy;
    int httpResult;
    const char* httpError;
    int httpsResult;
    const char* httpsError;
  };
  const Case cases[] = {
      // The proxy's answer is the result, to a plain request as to CONNECT.
      {refusing.Url(), 403, "Forbidden", 403, "Forbidden"},
      // Nobody listening: the same results as a service that is not there.
      {"http://127.0.0.1:" + std::to_string(closed.port()), HTTP_ERROR_OPENSSL_VERIFY,
       "-1,unknown certificate verification error", 2, "请求超时"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    ScopedProxyVariables variables({{Variable(), c.proxy}});
    const size_t seenBefore = service().Requests().size();
    std::string error;
    EXPECT_EQ(Fetch(error), tls() ? c.httpsResult : c.httpResult);
    EXPECT_EQ(error, tls() ? c.httpsError : c.httpError);
    EXPECT_EQ(service().Requests().size(), seenBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpProxyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

// Through the tunnel the client checks the service's certificate exactly as it does without a
// proxy: against the trusted roots, and against the service's own address, not the proxy's.
TEST(HttpsThroughProxy, CertificateIsVerifiedEndToEnd) {
  testing_support::TestCa ca;
  testing_support::TestCa otherCa("Another Root");
  testing_support::LocalServiceOptions options;
  options.tls = ca.IssueServer("localhost-only", "DNS:localhost");
  options.caFile = ca.caFile();
  LocalService service(options);
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  const std::string proxyByName = "http://localhost:" + std::to_string(proxy.port());

  struct Case {
    std::string proxy;  // empty: direct
    std::string trusted;
    std::string url;
    int result;
    const char* error;
  };
  const std::string byName = "https://localhost:" + std::to_string(service.port()) + kReportPath;
  const std::string byAddress = service.Url(kReportPath);
  const Case cases[] = {
      {proxyByName, ca.caFile(), byName, 0, ""},
      {"", otherCa.caFile(), byName, HTTP_ERROR_OPENSSL_VERIFY,
       "20,unable to get local issuer certificate"},
      {proxyByName, otherCa.caFile(), byName, HTTP_ERROR_OPENSSL_VERIFY,
       "20,unable to get local issuer certificate"},
      // The proxy is "localhost", which the certificate names; the service is 127.0.0.1.
      {"", ca.caFile(), byAddress, HTTP_ERROR_OPENSSL_VERIFY, "64,IP address mismatch"},
      {proxyByName, ca.caFile(), byAddress, HTTP_ERROR_OPENSSL_VERIFY, "64,IP address mismatch"},
  };
  size_t tunnels = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy + " " + c.url + " " + c.trusted);
    testing_support::ScopedEnv trust("SSL_CERT_FILE", c.trusted);
    ScopedProxyVariables variables(
        c.proxy.empty() ? std::map<std::string, std::string>{}
                        : std::map<std::string, std::string>{{"https_proxy", c.proxy}});
    std::string response, error;
    EXPECT_EQ(Utils::HttpPost(10, c.url, InstallerHeaders(), kReport, response, error), c.result);
    EXPECT_EQ(error, c.error);
    if (!c.proxy.empty()) ++tunnels;
    EXPECT_EQ(proxy.Requests().size(), tunnels);
  }
}

}  // namespace
