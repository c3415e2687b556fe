// The report and the edition request against the local service on loopback, and the envelope
// check on its own.
#include <gtest/gtest.h>

#include "services/services.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "utils/json/jsonutils.h"
#include "utils/log/log.h"
#include "utils/system/module.h"

namespace {

using testing_support::LocalService;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Fields with a trailing space and non-ASCII text, so the tests can check they reach the wire
// unchanged.
DeviceInfo SampleDevice() {
  DeviceInfo info;
  info.mainboardId = "MB-1";
  info.cpuId = "BFEBFBFF000906EA";
  info.biosId = "BIOS-1";
  info.diskId = "DISK1";
  info.memoryId = "MEM 1 ";
  info.os = "Debian GNU/Linux 12 (书虫)";
  info.coreVer = "6.1";
  info.macAddr = "02-FC-00-00-00-01";
  info.ins = true;
  return info;
}

class ServerApiTest : public ::testing::Test {
 protected:
  // Points the server addresses at the loopback service in test mode; TearDown clears them so
  // later tests do not reach it.
  void SetUp() override {
    ASSERT_TRUE(service.running());
    InitServerUrls({"--test", service.baseUrl()});
  }
  void TearDown() override { InitServerUrls({}); }

  // The edition request is answered with `body` (status 200) from now on.
  bool AnswerEditionWith(const std::string& body) {
    Json::Value fault;
    fault["path"] = "/browser/c/boostrap/getEdition";
    fault["body"] = body;
    return service.AddFault(fault);
  }

  Json::Value LastReport() {
    // The service keeps every report it received, newest last; an empty Json::Value is returned
    // when none arrived.
    const Json::Value reports = service.Reports();
    return reports.empty() ? Json::Value() : reports[reports.size() - 1];
  }

  LogCapture log;
  LocalService service;
};

// Names of the top-level members in the order they stand in the text.
std::vector<std::string> MemberOrder(const std::string& body, const Json::Value& parsed) {
  // A member's position is where its quoted name followed by a colon first appears in the raw
  // text; sorting the (position, name) pairs gives the wire order.
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& name : parsed.getMemberNames()) {
    found.emplace_back(body.find("\"" + name + "\":"), name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& entry : found) names.push_back(entry.second);
  return names;
}

TEST_F(ServerApiTest, StartReportWireBodyCarriesThePreviousLogTailAndDeletesIt) {
  // A 200000-byte log of 100-byte lines, with the start of its last 51200 bytes overwritten by
  // TAIL: 200000 - 51200 = 148800 falls on a newline, so the tail is cut at that byte count and
  // begins with TAIL.
  std::string oldLog(200000, 'x');
  for (size_t i = 0; i < oldLog.size(); i += 100) oldLog[i] = '\n';
  oldLog.replace(oldLog.size() - 51200, 4, "TAIL");
  WriteFile(g_strOldLogFile, oldLog);

  ASSERT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_START,
                                      1014, "1.2.3.4"),
            0);

  const Json::Value stored = LastReport();
  const std::string raw = stored["raw"].asString();
  // The raw body is a single line and escapes non-ASCII, while the parsed os still equals the
  // original text.
  EXPECT_EQ(raw.find('\n'), std::string::npos) << "one line";
  EXPECT_NE(raw.find("\\u4e66\\u866b"), std::string::npos) << "non-ASCII as \\u escapes: " << raw;
  Json::Value report;
  ASSERT_EQ(Utils::JsonParse(raw, report), JSON_OK);
  // Members are sent in alphabetical order.
  const std::vector<std::string> expected = {
      "biosId",  "browserVersion", "channel",  "coreVer", "cpuId",
      "diskId",  "errLog",         "exeName",  "ins",     "installPath",
      "macAddr", "mainboardId",    "memoryId", "os",      "statusCode",
      "type",    "uuid",           "version"};
  EXPECT_EQ(MemberOrder(raw, report), expected);
  EXPECT_EQ(report["type"], "1");
  EXPECT_EQ(report["statusCode"], 0) << "the start report always sends 0";
  EXPECT_EQ(report["browserVersion"], "1.2.3.4") << "the caller's version, as given";
  EXPECT_EQ(report["channel"], "beta");
  EXPECT_EQ(report["ins"], "1");
  EXPECT_EQ(report["uuid"], "ABC");
  EXPECT_EQ(report["memoryId"], "MEM 1 ");
  EXPECT_EQ(report["os"], "Debian GNU/Linux 12 (书虫)");
  EXPECT_EQ(report["exeName"], Utils::GetModuleName(true));
  EXPECT_EQ(report["installPath"], GetInstallDir());
  EXPECT_EQ(report["errLog"].asString(), oldLog.substr(oldLog.size() - 51200));
  EXPECT_EQ(stored["userAgent"], "Velkora");
  EXPECT_NE(stored["contentType"].asString().find("application/json"), std::string::npos);
  EXPECT_FALSE(testing_support::Exists(g_strOldLogFile)) << "accepted: the old log goes";
}

TEST_F(ServerApiTest, FinalReportCarriesTimingsStatusAndTheCurrentLog) {
  // Timers kept as Services globals; the final report sends them as numbers, in this order.
  Services::doWorkTotalTime = 5000;
  Services::downloadVersionTime = 1200;
  Services::excuteVersionTime = 3000;
  LOG_INFO("a line of this run");
  ASSERT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_FINAL,
                                      1001, "120.0.1.5"),
            0);
  Json::Value report = LastReport()["report"];
  EXPECT_EQ(report["type"], "0");
  EXPECT_EQ(report["statusCode"], 1001);
  EXPECT_EQ(report["browserVersion"], "120.0.1.5");
  EXPECT_EQ(report["doWorkTotalTime"], 5000);
  EXPECT_EQ(report["downloadVersionTime"], 1200);
  EXPECT_EQ(report["excuteVersionTime"], 3000);
  // The final report's errLog comes from the current run's log.
  EXPECT_NE(report["errLog"].asString().find("a line of this run"), std::string::npos);
  const std::string raw = LastReport()["raw"].asString();
  EXPECT_LT(raw.find("\"doWorkTotalTime\""), raw.find("\"downloadVersionTime\""));
}

// A previous log shorter than the 51200-byte tail is sent whole. Once the report is accepted that
// log is deleted, so the second report finds none and leaves errLog out entirely.
TEST_F(ServerApiTest, SmallOrMissingOldLog) {
  WriteFile(g_strOldLogFile, std::string(1000, 'y'));
  ASSERT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_START,
                                      0, ""),
            0);
  EXPECT_EQ(LastReport()["report"]["errLog"].asString(), std::string(1000, 'y'));

  ASSERT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_START,
                                      0, ""),
            0);
  EXPECT_FALSE(LastReport()["report"].isMember("errLog"));
}

TEST_F(ServerApiTest, APlantedOldLogIsNeitherUploadedNorDeleted) {
  // Planted after the first entry (the log already rotated in the shared folder), so that the
  // report's reader meets the name itself; and before it, when the run logs privately.
  for (const bool afterFirstEntry : {true, false}) {
    for (const testing_support::PlantedCase& c : testing_support::PlantedCases()) {
      SCOPED_TRACE(std::string(c.label) + (afterFirstEntry ? ", after" : ", before"));
      // New shared and home folders each round, so nothing planted in one case carries over to the
      // next.
      testing_support::ScopedTempDir shared, home;
      const std::string victim = home.Join("victim");
      WriteFile(victim, "SECRET of the victim\n");
      ResetLogForTesting(shared.path());
      if (afterFirstEntry) LOG_INFO("first entry");
      const std::string planted = shared.Join("velkora_installer_old.log");
      if (!testing_support::Plant(c.kind, planted, victim)) continue;  // needs root
      // The planted path is described before the report and must match the description after it.
      const std::string before = testing_support::DescribePath(planted);

      ASSERT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC",
                                          REPORT_START, 0, ""),
                0);
      EXPECT_FALSE(LastReport()["report"].isMember("errLog"));
      EXPECT_EQ(LastReport()["raw"].asString().find("SECRET"), std::string::npos);
      EXPECT_EQ(testing_support::DescribePath(planted), before);
      EXPECT_EQ(ReadFile(victim), "SECRET of the victim\n");
      ResetLogForTesting(home.path());
    }
  }
}

// A service answer with a nonzero code gives STATUS_SERVER_ERROR and logs its msg. An HTTP 500
// gives STATUS_REPORT_POST_FAILED and logs the status text. In both cases the old log stays on
// disk.
TEST_F(ServerApiTest, RefusedOrFailedReportKeepsTheLog) {
  WriteFile(g_strOldLogFile, "previous run");
  const std::string path = "/browser/c/boostrap/report";
  Json::Value fault;
  fault["path"] = path;
  fault["code"] = 5;
  ASSERT_TRUE(service.AddFault(fault));
  EXPECT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_START,
                                      0, ""),
            STATUS_SERVER_ERROR);
  EXPECT_TRUE(log.Contains("OUT:ERROR:injected fault\n"));
  EXPECT_TRUE(testing_support::Exists(g_strOldLogFile));

  Json::Value status;
  status["path"] = path;
  status["status"] = 500;
  ASSERT_TRUE(service.AddFault(status));
  EXPECT_EQ(Services::UploadCountInfo(Services::ReportUrls[0], SampleDevice(), "ABC", REPORT_START,
                                      0, ""),
            STATUS_REPORT_POST_FAILED);
  EXPECT_TRUE(log.Contains("OUT:ERROR:Internal Server Error\n"));
  EXPECT_TRUE(testing_support::Exists(g_strOldLogFile));
}

// Checks the request body: its member order, ins sent as the number 1 (the report sends it as the
// text "1"), type 0 in test mode, and config holding a bare file name.
TEST_F(ServerApiTest, EditionRequestWireBodyAndAnswer) {
  Json::Value edition;
  edition["installDownpath"] = "{base}/files/full.run";
  edition["config"] = "{base}/files/config.ini";
  ASSERT_TRUE(service.SetEdition(edition));
  std::string installer, config, everything = "kept";
  ASSERT_EQ(Services::RequestDownloadUrl(Services::EditionUrls[0], SampleDevice(), installer,
                                         config, everything),
            0);
  EXPECT_EQ(installer, service.Url("/files/full.run"));
  EXPECT_EQ(config, service.Url("/files/config.ini"));
  EXPECT_EQ(everything, "kept") << "no \"Everything.exe\" in the answer";

  const Json::Value requests = service.EditionRequests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string raw = requests[0]["raw"].asString();
  Json::Value request;
  ASSERT_EQ(Utils::JsonParse(raw, request), JSON_OK);
  EXPECT_EQ(MemberOrder(raw, request),
            (std::vector<std::string>{"config", "coreVer", "exeName", "fileList", "ins", "system",
                                      "type", "version"}));
  EXPECT_EQ(request["config"], "config.ini");
  EXPECT_NE(raw.find("\"fileList\":[\"Everything.exe\"]"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\"ins\":1,"), std::string::npos) << "a number, not text";
  EXPECT_NE(raw.find("\"type\":0,"), std::string::npos) << "test mode";
  EXPECT_EQ(request["system"], "Debian GNU/Linux 12 (书虫)");
}

// Each case lacks data, lacks a text installDownpath inside data, or carries a nonzero code. Every
// one returns an error, logs a reason and leaves the caller's installer address as it was.
TEST_F(ServerApiTest, EditionAnswersThatLackWhatTheInstallerNeeds) {
  struct Case {
    const char* body;
    int32_t expected;
    const char* logged;
  };
  const Case cases[] = {
      {R"({"code":0})", STATUS_NO_DATA, "No <data> param"},
      {R"({"code":0,"data":{}})", STATUS_PARAM_MISSING, "No <data/installDownpath> param"},
      {R"({"code":0,"data":5})", STATUS_PARAM_MISSING, "No <data/installDownpath> param"},
      {R"({"code":0,"data":{"installDownpath":["http://x/i"]}})", STATUS_PARAM_MISSING,
       "No <data/installDownpath> param"},
      {R"({"code":0,"data":{"installDownpath":{"url":"http://x/i"}}})", STATUS_PARAM_MISSING,
       "No <data/installDownpath> param"},
      {R"({"code":3,"msg":"no edition"})", STATUS_SERVER_ERROR, "no edition"},
      {"", STATUS_NO_DATA, "Empty data"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(AnswerEditionWith(c.body));
    std::string installer = "i", config = "c", everything = "e";
    EXPECT_EQ(Services::RequestDownloadUrl(Services::EditionUrls[0], SampleDevice(), installer,
                                           config, everything),
              c.expected)
        << c.body;
    EXPECT_EQ(installer, "i") << c.body;
    EXPECT_TRUE(log.Contains(std::string("OUT:ERROR:") + c.logged + "\n")) << c.logged;
  }

  // A "config" inside "data" is not the configuration address.
  ASSERT_TRUE(AnswerEditionWith(
      R"({"code":0,"data":{"installDownpath":"http://x/i","config":"http://x/in"},"Everything.exe":"http://x/e"})"));
  // The config address and the third address are read only at the top level of the answer, next to
  // data, while installDownpath is read inside data.
  std::string installer, config = "unchanged", everything;
  ASSERT_EQ(Services::RequestDownloadUrl(Services::EditionUrls[0], SampleDevice(), installer,
                                         config, everything),
            0);
  EXPECT_EQ(installer, "http://x/i");
  EXPECT_EQ(config, "unchanged");
  EXPECT_EQ(everything, "http://x/e");
}

// The addresses are read as text whatever scalar the service sent, the way JSON values turn
// into text elsewhere; an array or an object in an optional member leaves the caller's text.
TEST_F(ServerApiTest, EditionAddressesThatAreOtherScalarsAreReadAsText) {
  struct Case {
    const char* body;
    const char* installer;
    const char* config;
    const char* everything;
  };
  // installDownpath 1.5 reads as "1.5" and true as "true"; null gives an empty string. An array or
  // object in config or the third address leaves "c" or "e", though the same in installDownpath is
  // refused.
  const Case cases[] = {
      {R"({"code":0,"data":{"installDownpath":7}})", "7", "c", "e"},
      {R"({"code":0,"data":{"installDownpath":-3}})", "-3", "c", "e"},
      {R"({"code":0,"data":{"installDownpath":1.5}})", "1.5", "c", "e"},
      {R"({"code":0,"data":{"installDownpath":true}})", "true", "c", "e"},
      {R"({"code":0,"data":{"installDownpath":null}})", "", "c", "e"},
      {R"({"code":0,"data":{"installDownpath":"http://x/i"},"config":false,"Everything.exe":12})",
       "http://x/i", "false", "12"},
      {R"({"code":0,"data":{"installDownpath":"http://x/i"},"config":null,"Everything.exe":[1]})",
       "http://x/i", "", "e"},
      {R"({"code":0,"data":{"installDownpath":"http://x/i"},"config":{"a":"b"}})", "http://x/i",
       "c", "e"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(AnswerEditionWith(c.body));
    std::string installer = "i", config = "c", everything = "e";
    EXPECT_EQ(Services::RequestDownloadUrl(Services::EditionUrls[0], SampleDevice(), installer,
                                           config, everything),
              0)
        << c.body;
    EXPECT_EQ(installer, c.installer) << c.body;
    EXPECT_EQ(config, c.config) << c.body;
    EXPECT_EQ(everything, c.everything) << c.body;
  }
}

// An HTTP 502 from the edition address counts as a failed post, and the logged line carries the
// status code and text.
TEST_F(ServerApiTest, EditionPostThatGetsNoAnswerIs1013) {
  Json::Value fault;
  fault["path"] = "/browser/c/boostrap/getEdition";
  fault["status"] = 502;
  ASSERT_TRUE(service.AddFault(fault));
  std::string a, b, c;
  EXPECT_EQ(Services::RequestDownloadUrl(Services::EditionUrls[0], SampleDevice(), a, b, c),
            STATUS_EDITION_POST_FAILED);
  EXPECT_TRUE(log.Contains("OUT:ERROR:HttpPost ret:502 Bad Gateway\n"));
}

// On each failure shown, HandleResult writes its own reason into envelope["msg"], replacing the
// server's msg when the code itself is missing. A nonzero code with a msg keeps the server's text.
TEST(HandleResult, EnvelopeChecks) {
  struct Case {
    std::string body;
    int32_t expected;
    std::string msg;  // "msg" afterwards ("" when not checked)
  };
  const Case cases[] = {
      {R"({"code":0})", 0, ""},
      {R"({"code":0,"msg":"whatever"})", 0, "whatever"},
      {R"({"code":5,"msg":"bad request"})", STATUS_SERVER_ERROR, "bad request"},
      {R"({"code":5})", STATUS_SERVER_ERROR,
       "The server response message is missing the <msg> parameter,and the error code is 5"},
      {R"({"msg":"x"})", STATUS_PARAM_MISSING,
       "The server response message is missing the <code> parameter"},
      {"", STATUS_NO_DATA, "Empty data"},
      {"abc", STATUS_RESPONSE_NOT_JSON, "Server response message error"},
      // Not an object, or a code that is not a number: refused, never a crash.
      {"[1,2]", STATUS_RESPONSE_NOT_JSON, "Server response message error"},
      {"5", STATUS_RESPONSE_NOT_JSON, "Server response message error"},
      {R"({"code":"0"})", STATUS_PARAM_MISSING,
       "The server response message is missing the <code> parameter"},
      {R"({"code":null})", STATUS_PARAM_MISSING,
       "The server response message is missing the <code> parameter"},
      {R"({"code":1e30,"msg":{"a":1}})", STATUS_SERVER_ERROR, ""},
      {std::string(2000, '['), STATUS_RESPONSE_NOT_JSON, "Server response message error"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case, so the entry line checked below must come from this call.
    LogCapture log;
    Json::Value envelope;
    EXPECT_EQ(Services::HandleResult(c.body, envelope), c.expected) << c.body.substr(0, 40);
    if (!c.msg.empty()) {
      EXPECT_EQ(envelope["msg"].asString(), c.msg) << c.body.substr(0, 40);
    }
    EXPECT_TRUE(log.Contains("OUT:INFO:Services::HandleResult\n"));
  }
  // The failure line is checked once, with its ERROR level, outside the loop.
  LogCapture log;
  Json::Value envelope;
  Services::HandleResult(R"({"code":5})", envelope);
  EXPECT_TRUE(log.Contains(
      "OUT:ERROR:The server response message is missing the <msg> parameter,and the error code "
      "is 5\n"));
}

}  // namespace
