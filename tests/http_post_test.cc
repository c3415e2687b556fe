// Utils::HttpPost against the local service, over plain HTTP and HTTPS.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/closed_port.h"
#include "support/http_fixture.h"
#include "support/log_capture.h"
#include "utils/http/http.h"
#include "utils/http/http_internal.h"

namespace {

using testing_support::ClosedPort;
using testing_support::HttpServices;
using testing_support::InstallerHeaders;
using testing_support::LocalService;
using testing_support::LocalServiceOptions;
using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TestCa;

constexpr char kReportPath[] = "/browser/c/boostrap/report";
const std::string kReport = R"({"type":"1","uuid":"0123456789ABCDEF0123456789ABCDEF"})";

// This builds a rule telling the local service to answer the report path with the given status.
// Callers add body, headers, count or delay fields before handing it to AddFault.
Json::Value Fault(int status) {
  Json::Value fault;
  fault["path"] = kReportPath;
  fault["status"] = status;
  return fault;
}

// The bool parameter picks the service: false is plain http and true is https, as the
// instantiation names show.
class HttpPostTest : public ::testing::TestWithParam<bool> {
 protected:
  // Both services are started once and shared by every test in the suite, so state left by one
  // test is visible to the next.
  static void SetUpTestSuite() { services_ = new HttpServices(); }
  static void TearDownTestSuite() {
    delete services_;
    services_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service().running()) << service().ServiceLog();
    // Faults left over from an earlier test would otherwise shape this test's answers.
    ASSERT_TRUE(service().ClearFaults());
  }
  LocalService& service() { return services_->Get(GetParam()); }
  std::string ReportUrl() { return service().Url(kReportPath); }

  static HttpServices* services_;
};

HttpServices* HttpPostTest::services_ = nullptr;

TEST_P(HttpPostTest, AcceptedReportGivesTheBody) {
  const size_t before = service().Reports().size();
  std::string response = "old", error = "old";
  EXPECT_EQ(Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error), 0);
  EXPECT_EQ(response, R"({"code":0,"msg":"ok"})");
  EXPECT_EQ(error, "");
  const Json::Value reports = service().Reports();
  // The count is compared with the value taken before the call, because the shared service keeps
  // reports from earlier tests.
  ASSERT_EQ(reports.size(), before + 1);
  const Json::Value& stored = reports[reports.size() - 1];
  EXPECT_EQ(stored["report"]["uuid"].asString(), "0123456789ABCDEF0123456789ABCDEF");
  // The stored user agent and content type come from the installer headers, which shows that the
  // caller's header string reaches the server.
  EXPECT_EQ(stored["userAgent"].asString(), "Velkora");
  EXPECT_EQ(stored["contentType"].asString(), "application/json");
}

// A 302 is returned as the result rather than followed. 499 is not in the text table, so it gets
// the fallback text.
TEST_P(HttpPostTest, OtherStatusesAreReturnedWithTheirTextAndTheBodyUntouched) {
  const std::pair<int, const char*> cases[] = {{204, "No Content"},
                                               {302, "Found"},
                                               {404, "Not Found"},
                                               {499, "HTTP_ERROR_UNDEFINE"},
                                               {500, "Internal Server Error"}};
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(service().AddFault(Fault(status)));
    std::string response = "untouched", error;
    EXPECT_EQ(Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error),
              status);
    EXPECT_EQ(error, text);
    // Any non-success status leaves the response as it was, even 204, which has no body.
    EXPECT_EQ(response, "untouched");
  }
}

// The check returns HTTP_ERROR_NEED_RETRY (1002) after the first 200, and the request is then sent
// a second time. That second attempt runs without the check, so checks stays 1 and the second 200
// gives result 0 with the body. The service sees two requests.
TEST_P(HttpPostTest, CheckAskingForRepeatSendsOnceMoreWithoutCheck) {
  LogCapture log;
  const int before = service().CountRequests(kReportPath);
  int checks = 0;
  std::string response, error;
  const int result = Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error,
                                     [&checks](int status, const std::string& body) {
                                       ++checks;
                                       EXPECT_EQ(status, 200);
                                       EXPECT_EQ(body, R"({"code":0,"msg":"ok"})");
                                       return int{HTTP_ERROR_NEED_RETRY};
                                     });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(response, R"({"code":0,"msg":"ok"})");
  EXPECT_EQ(service().CountRequests(kReportPath), before + 2);
  EXPECT_TRUE(log.Contains("OUT:INFO:Token has updated,retry the requset\n"));
}

// With count 2, both attempts get 503. The result is the second attempt's status and text, with no
// further repeats.
TEST_P(HttpPostTest, RepeatReturnsWhatTheSecondAttemptGives) {
  Json::Value fault = Fault(503);
  fault["count"] = 2;
  ASSERT_TRUE(service().AddFault(fault));
  std::string response = "untouched", error;
  const int result = Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error,
                                     [](int, const std::string&) { return 1002; });
  EXPECT_EQ(result, 503);
  EXPECT_EQ(error, "Service Unavailable");
  EXPECT_EQ(response, "untouched");
}

// A verdict of 1003 is returned as the result and no second request is sent. The error text is a
// sentence here, not the table's macro name.
TEST_P(HttpPostTest, CheckReportingTokenFailureEndsTheCall) {
  LogCapture log;
  const int before = service().CountRequests(kReportPath);
  std::string response = "untouched", error;
  EXPECT_EQ(Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error,
                            [](int, const std::string&) { return 1003; }),
            HTTP_ERROR_TOKEN_UPDATE);
  EXPECT_EQ(error, "Token update failed");
  EXPECT_EQ(response, "untouched");
  EXPECT_EQ(service().CountRequests(kReportPath), before + 1);
  EXPECT_TRUE(log.Contains("OUT:INFO:Token update failed\n"));
}

// The check is also called for non-200 statuses, here 404. A verdict other than 1002 or 1003 falls
// through to the normal status handling.
TEST_P(HttpPostTest, CheckWithAnyOtherVerdictLeavesTheOrdinaryEvaluation) {
  ASSERT_TRUE(service().AddFault(Fault(404)));
  int seenStatus = 0;
  std::string response, error;
  EXPECT_EQ(Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error,
                            [&seenStatus](int status, const std::string&) {
                              seenStatus = status;
                              return 0;
                            }),
            404);
  EXPECT_EQ(seenStatus, 404);
  EXPECT_EQ(error, "Not Found");
}

// The log order is: entry, timeout, URL, headers, then the body or its size, then one line for
// each helper in call order. A body of up to 1024 bytes is logged in full. At 1025 bytes only the
// length is logged.
TEST_P(HttpPostTest, LogsTheRequestAndOnlyBodiesUpTo1024Bytes) {
  const std::string headers = InstallerHeaders();
  for (size_t size : {size_t{1024}, size_t{1025}}) {
    SCOPED_TRACE(size);
    LogCapture log;
    const std::string body(size, 'x');
    std::string response, error;
    Utils::HttpPost(10, ReportUrl(), headers, body, response, error);
    const std::vector<std::string> expected = {
        "INFO:Utils::HttpPost",
        "INFO:10",
        "INFO:" + ReportUrl(),
        "INFO:" + headers,
        size == 1024 ? "INFO:" + body : "INFO:The request was too big:1025",
        "INFO:Utils::HttpPrepareInfo",
        "INFO:Utils::HttpParseUrl",
        "INFO:Utils::HttpParaseHeader",
        "INFO:Utils::SetHeader",
        "INFO:Utils::HttpHandleResult"};
    EXPECT_EQ(log.Messages(), expected);
    // The 1025-byte body must appear nowhere in the log, not even in part of a line.
    EXPECT_EQ(log.Contains(body), size == 1024);
  }
}

// The limits are exactly 1,048,576 body bytes and 65,536 header bytes. A body one byte over fails
// with 4 ("Read") and leaves the response untouched.
TEST_P(HttpPostTest, AnswerOfAtMost1MiBAndHeadersOfAtMost64KiBArriveWhole) {
  constexpr size_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    size_t bodyBytes;
    int headerLines;  // added header lines of about 1,000 bytes each (the library itself
                      // refuses a line of more than 8 KiB)
    int result;
  };
  const Case cases[] = {
      {"1 MiB body", kMiB, 0, 0},
      {"1 MiB + 1 body", kMiB + 1, 0, 4},
      {"header lines just under the limit", 10, 60, 0},
      {"header lines over the limit", 10, 66, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value fault = Fault(200);
    fault["body"] = std::string(c.bodyBytes, 'b');
    for (int i = 0; i < c.headerLines; ++i) {
      // Each line is roughly 994 bytes: the name, ": ", 980 bytes and CRLF. 60 lines stay near
      // 59,600 bytes, while 66 lines pass 65,536 even before the service's own headers.
      fault["headers"]["X-Large-" + std::to_string(i)] = std::string(980, 'h');
    }
    ASSERT_TRUE(service().AddFault(fault));
    std::string response = "untouched", error;
    EXPECT_EQ(Utils::HttpPost(10, ReportUrl(), InstallerHeaders(), kReport, response, error),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(response.size(), c.bodyBytes);
    } else {
      EXPECT_EQ(error, "Read");
      EXPECT_EQ(response, "untouched");
    }
  }
}

TEST_P(HttpPostTest, TimeoutEndsARequestThatGetsNoAnswer) {
  Json::Value fault;
  fault["path"] = kReportPath;
  // A 3,000 ms delay against the 1-second timeout passed below means the answer never arrives in
  // time.
  fault["delayMs"] = 3000;
  ASSERT_TRUE(service().AddFault(fault));
  std::string response = "untouched", error;
  const int result = Utils::HttpPost(1, ReportUrl(), InstallerHeaders(), kReport, response, error);
  // No answer: on plain http that is always reported as a verification failure.
  if (GetParam()) {
    // Over https the timeout surfaces as 4 with the text "Read".
    EXPECT_EQ(result, 4);
    EXPECT_EQ(error, "Read");
  } else {
    EXPECT_EQ(result, HTTP_ERROR_OPENSSL_VERIFY);
    EXPECT_EQ(error, "-1,unknown certificate verification error");
  }
  EXPECT_EQ(response, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpPostTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

// An empty URL returns HTTP_ERROR_URL_NULL (1000) with the table's text for it. The result handler
// never runs, so the call stops before any connection.
TEST(HttpPost, EmptyUrlFailsBeforeAnyConnection) {
  LogCapture log;
  std::string response = "untouched", error = "old";
  EXPECT_EQ(Utils::HttpPost(10, "", "", kReport, response, error), HTTP_ERROR_URL_NULL);
  EXPECT_EQ(error, "HTTP_ERROR_URL_NULL");
  EXPECT_EQ(response, "untouched");
  EXPECT_FALSE(log.Contains("Utils::HttpHandleResult"));
}

TEST(HttpPost, ConnectionRefused) {
  // ClosedPort supplies a local port with no listener, so each connection attempt is refused.
  ClosedPort closed;
  const std::string where = "127.0.0.1:" + std::to_string(closed.port()) + "/x";
  struct Case {
    std::string url;
    int result;
    const char* error;
  };
  const Case cases[] = {
      // A plain-http client has no verification result (-1), which reads as a failure.
      {"http://" + where, HTTP_ERROR_OPENSSL_VERIFY, "-1,unknown certificate verification error"},
      {"https://" + where, 2, "请求超时"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string response = "untouched", error;
    EXPECT_EQ(Utils::HttpPost(10, c.url, "", kReport, response, error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(response, "untouched");
  }
}

TEST(HttpPost, UnsupportedSchemeIsAnErrorNotAnException) {
  std::string response, error;
  // An unknown scheme yields 1 with "Unknown" through the ordinary result path, with no exception
  // escaping the call.
  EXPECT_EQ(Utils::HttpPost(10, "ftp://127.0.0.1/x", "", kReport, response, error), 1);
  EXPECT_EQ(error, "Unknown");
}

TEST(HttpPost, ServerCertificateMustChainToATrustedRootAndMatchTheHost) {
  TestCa ca;
  TestCa stranger("Untrusted Root");
  LocalServiceOptions right;
  right.tls = ca.IssueLocalhost();
  right.caFile = ca.caFile();
  LocalServiceOptions otherHost;
  otherHost.tls = ca.IssueServer("other", "DNS:other.invalid");
  otherHost.caFile = ca.caFile();
  LocalServiceOptions ipOnly;
  ipOnly.tls = ca.IssueServer("ip-only", "IP:127.0.0.1");
  ipOnly.caFile = ca.caFile();
  LocalService good(right), wrongHost(otherHost), noName(ipOnly);
  ASSERT_TRUE(good.running() && wrongHost.running() && noName.running());

  const std::string localhost = "https://localhost:";
  struct Case {
    const char* name;
    std::string trusted;
    std::string url;
    int result;
    std::string error;
  };
  const Case cases[] = {
      {"trusted", ca.caFile(), good.Url(kReportPath), 0, ""},
      {"trusted by name", ca.caFile(), localhost + std::to_string(good.port()) + kReportPath, 0,
       ""},
      {"untrusted root", stranger.caFile(), good.Url(kReportPath), HTTP_ERROR_OPENSSL_VERIFY,
       "20,unable to get local issuer certificate"},
      {"other host", ca.caFile(), wrongHost.Url(kReportPath), HTTP_ERROR_OPENSSL_VERIFY,
       "64,IP address mismatch"},
      {"other name", ca.caFile(), localhost + std::to_string(noName.port()) + kReportPath,
       HTTP_ERROR_OPENSSL_VERIFY, "62,hostname mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SSL_CERT_FILE chooses the trusted roots for this case only. ScopedEnv restores the variable
    // when the case ends.
    ScopedEnv trust("SSL_CERT_FILE", c.trusted);
    std::string response, error;
    EXPECT_EQ(Utils::HttpPost(10, c.url, InstallerHeaders(), kReport, response, error), c.result);
    EXPECT_EQ(error, c.error);
  }
  // The two trusted cases each sent one report to the good service, and every failed verification
  // stopped before a request was sent.
  EXPECT_EQ(good.Reports().size(), 2u);  // only the trusted requests reached the service
  EXPECT_EQ(wrongHost.CountRequests(kReportPath), 0);
}

// The test raises SIGPIPE while the guard exists. After the scope ends, the signal must be neither
// pending nor blocked, so the guard has to dispose of it before restoring the mask.
TEST(SigpipeGuard, SwallowsABrokenPipeRaisedWhileItLives) {
  {
    http_internal::SigpipeGuard guard;
    raise(SIGPIPE);  // would end the process if it were delivered
  }
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);  // unblocked again
}

}  // namespace
