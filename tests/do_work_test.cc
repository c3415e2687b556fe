/*
 * Drives Services::DoWork through a ScriptedSteps object that records each step call and returns
 * scripted codes. A RecordingWindow captures posted messages, status codes and stop checks, a
 * FakeClock records sleeps instead of waiting, and a LogCapture collects the log. The fixture
 * attaches the window and sets two report URLs and two edition URLs before each test, and detaches
 * the window after. Tests check the call order, the notices posted, the retry passes and their
 * waits, how a stop request cuts a run short, and the cleanup of download folders in TMP.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <numeric>

#include "platform/temp_folder.h"
#include "services/services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::Posted;
using testing_support::RecordingWindow;

// Scripted steps: each service call takes the next code of its script (0 once it runs out).
class ScriptedSteps : public WorkflowSteps {
 public:
  // Names of the step methods, in the order DoWork called them.
  std::vector<std::string> calls;
  // Codes for successive report and edition attempts, taken from the front; an empty queue answers
  // 0.
  std::deque<int32_t> reportCodes, editionCodes;
  int32_t uuidCode = 0;
  bool downloadVersionResult = true, downloadConfigResult = true;
  std::string installerPath = "";
  std::vector<std::string> reportUrlsSeen, editionUrlsSeen;
  std::string executedInstaller, executedUuid, executedConfig, executedEverything;
  // Whether the installer file still existed when ExcuteVersion was called.
  bool installerThereAtLaunch = false;

  int32_t GetDeviceInfo(DeviceInfo& info) override {
    calls.push_back("GetDeviceInfo");
    info.mainboardId = "MB";
    return 0;
  }
  int32_t CreateUUID(std::string& uuid) override {
    calls.push_back("CreateUUID");
    // The identifier is only set on success, so a failure leaves the caller's string as it was.
    if (uuidCode == 0) uuid = "0123456789ABCDEF0123456789ABCDEF";
    return uuidCode;
  }
  int32_t UploadCountInfo(const std::string& url, const DeviceInfo& info, const std::string& uuid,
                          int reportType, int32_t statusCode,
                          const std::string& browserVersion) override {
    calls.push_back("UploadCountInfo");
    reportUrlsSeen.push_back(url);
    // Checks that the record and the identifier from the earlier steps reach the report unchanged.
    EXPECT_EQ(info.mainboardId, "MB");
    EXPECT_EQ(uuid, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(reportType, REPORT_START);
    EXPECT_EQ(statusCode, 0);
    EXPECT_EQ(browserVersion, "");
    return Next(reportCodes);
  }
  int32_t RequestDownloadUrl(const std::string& url, const DeviceInfo&, std::string& installer,
                             std::string& config, std::string& everything) override {
    calls.push_back("RequestDownloadUrl");
    editionUrlsSeen.push_back(url);
    const int32_t code = Next(editionCodes);
    // Download addresses are filled only on code 0, and the download steps check that they arrive.
    if (code == 0) {
      installer = "http://files/installer";
      config = "http://files/config.ini";
      everything = "http://files/Everything.exe";
    }
    return code;
  }
  void CheckDiskSize() override { calls.push_back("CheckDiskSize"); }
  bool DownloadVersion(const std::string& url, std::string& path) override {
    calls.push_back("DownloadVersion");
    EXPECT_EQ(url, "http://files/installer");
    // On failure, path is left untouched.
    if (downloadVersionResult) path = installerPath;
    return downloadVersionResult;
  }
  bool DownloadConfig(const std::string& url, std::string& path) override {
    calls.push_back("DownloadConfig");
    EXPECT_EQ(url, "http://files/config.ini");
    // The path is set even on a false result, so only the return value can end the run.
    path = "/tmp/x/config.ini";
    return downloadConfigResult;
  }
  void ExcuteVersion(const std::string& installer, const std::string& uuid,
                     const std::string& config, const std::string& everything) override {
    calls.push_back("ExcuteVersion");
    executedInstaller = installer;
    // Recorded at launch, so a test can tell that the installer was removed only after this call.
    installerThereAtLaunch = access(installer.c_str(), F_OK) == 0;
    executedUuid = uuid;
    executedConfig = config;
    executedEverything = everything;
  }

 private:
  // Pops the next scripted code, or returns 0 once the script is used up, so unscripted attempts
  // succeed.
  static int32_t Next(std::deque<int32_t>& codes) {
    if (codes.empty()) return 0;
    const int32_t code = codes.front();
    codes.pop_front();
    return code;
  }
};

class DoWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Services::AttachWindow(&window);
    Services::ReportUrls = {"http://r1/browser/c/boostrap/report",
                            "http://r2/browser/c/boostrap/report"};
    Services::EditionUrls = {"http://r1/browser/c/boostrap/getEdition",
                             "http://r2/browser/c/boostrap/getEdition"};
    // Reset because DoWork records its run time in this static field, which would otherwise carry
    // over between tests.
    Services::doWorkTotalTime = 0;
  }
  // Detaching leaves later tests in the same process without this fixture's window.
  void TearDown() override { Services::AttachWindow(nullptr); }

  std::vector<uint32_t> MessageIds() const {
    std::vector<uint32_t> ids;
    for (const Posted& p : window.posted) ids.push_back(p.message);
    return ids;
  }
  // Stages are taken from the notice payload of progress-stage messages only.
  std::vector<int32_t> Stages() const {
    std::vector<int32_t> stages;
    for (const Posted& p : window.posted) {
      if (p.message == WM_PROGRESS_STAGE) stages.push_back(p.notice.stage);
    }
    return stages;
  }

  LogCapture log;
  FakeClock clock;
  RecordingWindow window;
  ScriptedSteps steps;
};

TEST_F(DoWorkTest, FullRunCallsStepsInOrderAndPostsTheNoticesOfARun) {
  testing_support::ScopedTempDir dir;
  // A real file, so the test can see that DoWork deletes it at the end.
  steps.installerPath = dir.Join("installer.run");
  testing_support::WriteFile(steps.installerPath, "x");

  Services::DoWork(steps);

  EXPECT_EQ(steps.calls,
            (std::vector<std::string>{"GetDeviceInfo", "CreateUUID", "UploadCountInfo",
                                      "RequestDownloadUrl", "CheckDiskSize", "DownloadVersion",
                                      "DownloadConfig", "ExcuteVersion"}));
  EXPECT_EQ(MessageIds(),
            (std::vector<uint32_t>{WM_PROGRESS_STAGE, WM_PROGRESS_STAGE, WM_PROGRESS_MODE,
                                   WM_PROGRESS_STAGE, WM_EXIT_MESSAGE}));
  EXPECT_EQ(Stages(),
            (std::vector<int32_t>{STAGE_CONNECTING, STAGE_DOWNLOADING, STAGE_INSTALL_PREPARING}));
  for (const Posted& p : window.posted) {
    if (p.message == WM_PROGRESS_MODE) {
      EXPECT_EQ(p.mode, 1);
    }
    if (p.message == WM_PROGRESS_STAGE) {
      EXPECT_EQ(p.notice.amount, 0);
      EXPECT_EQ(p.notice.position, 0);
    }
    if (p.message == WM_EXIT_MESSAGE) {
      EXPECT_FALSE(p.hasPayload);
    }
  }
  EXPECT_EQ(window.uuid, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(steps.executedInstaller, steps.installerPath);
  EXPECT_EQ(steps.executedUuid, window.uuid);
  EXPECT_EQ(steps.executedConfig, "/tmp/x/config.ini");
  EXPECT_EQ(steps.executedEverything, "http://files/Everything.exe");
  EXPECT_EQ(window.statusCode, 0);
  // No step failed, so no retry wait was taken.
  EXPECT_TRUE(clock.Sleeps().empty());
  // The downloaded installer is removed at the end of the run.
  EXPECT_FALSE(testing_support::Exists(steps.installerPath));

  // Timing lines in their forms and order.
  const auto messages = log.Messages();
  std::vector<std::string> labels = {"INFO:Services::DoWork",
                                     "INFO:Timestamp doWork begin ",
                                     "INFO:Timestamp GetDeviceInfo begin ",
                                     "INFO:Timestamp GetDeviceInfo end ",
                                     "INFO:Timestamp CreateUUID begin ",
                                     "INFO:Timestamp CreateUUID end ",
                                     "INFO:Timestamp tickUploadCountInfo begin ",
                                     "INFO:UploadCountInfo for begin ",
                                     "INFO:UploadCountInfo for end ",
                                     "INFO:Timestamp UploadCountInfo end ",
                                     "INFO:Timestamp RequestDownloadUrl begin ",
                                     "INFO:RequestDownloadUrl for begin ",
                                     "INFO:RequestDownloadUrl for end ",
                                     "INFO:Timestamp RequestDownloadUrl end ",
                                     "INFO:Timestamp doWork end "};
  // Walks the log once and advances through labels on prefix matches, so the labels must appear in
  // this order, with any other lines allowed between them.
  size_t next = 0;
  for (const std::string& m : messages) {
    if (next < labels.size() && m.rfind(labels[next], 0) == 0) ++next;
  }
  EXPECT_EQ(next, labels.size()) << "missing from the log: "
                                 << labels[std::min(next, labels.size() - 1)];
  // The fake clock reads 1000000 and never advances without a sleep, so both timestamps match and
  // the consumed time is 0.
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp doWork begin 1000000\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:UploadCountInfo for begin 1000000 at 1 times.\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp doWork end 1000000 consume:0\n"));
  EXPECT_TRUE(log.Contains("FILE:do_work.cc-Services::DoWork-("));
  // Timing lines name the step's own source file, not the helper that formats them.
  EXPECT_FALSE(log.Contains("FILE:timing_lines.cc"));
}

TEST_F(DoWorkTest, StopRequestAtStartPostsOnlyTheExitMessage) {
  // A stop is requested before the first check: no step runs and the window's status code stays at
  // 7.
  window.needExit = true;
  window.statusCode = 7;
  Services::DoWork(steps);
  EXPECT_TRUE(steps.calls.empty());
  EXPECT_EQ(MessageIds(), std::vector<uint32_t>{WM_EXIT_MESSAGE});
  EXPECT_EQ(window.statusCode, 7);
  EXPECT_TRUE(window.statusHistory.empty());
  EXPECT_TRUE(log.Contains("OUT:ERROR:exit thread\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp doWork end "));
}

TEST_F(DoWorkTest, StopRequestIsCheckedBetweenStepsBeforeEveryAttemptAndAfterAFailedOne) {
  // A failed attempt is followed by a check of its own: a stop request that cut the request
  // short leaves the status as the window set it instead of storing the request's failure.
  struct Case {
    int stopAtCheck;  // the stop request appears at this IsNeedExit check (1-based)
    std::vector<std::string> expectedCalls;
    const char* expectedLine;
    std::vector<int32_t> expectedHistory;
  };
  // The calls made up to and including the first failed report.
  const std::vector<std::string> start = {"GetDeviceInfo", "CreateUUID", "UploadCountInfo"};
  const std::vector<std::string> reports = {"GetDeviceInfo", "CreateUUID", "UploadCountInfo",
                                            "UploadCountInfo"};
  std::vector<std::string> edition = reports;
  edition.push_back("RequestDownloadUrl");
  const char* const reportStop = "ERROR:UploadCountInfo cancel, IsNeedExit=true, exit thread";
  const char* const editionStop = "ERROR:RequestDownloadUrl cancel, IsNeedExit=true, exit thread";
  // Check 1 comes at the start and check 2 after GetDeviceInfo. From check 3 on, one check comes
  // before each request attempt and another after each failed one. So check 5 precedes the second
  // report attempt, after 1008 was stored, and check 8 precedes the second edition attempt, after
  // 1013 was stored.
  const Case cases[] = {
      {2, {"GetDeviceInfo"}, "ERROR:exit thread", {}},
      {3, {"GetDeviceInfo", "CreateUUID"}, reportStop, {}},
      {4, start, reportStop, {}},  // right after the failed first report
      {5, start, reportStop, {1008}},
      {6, reports, editionStop, {1008}},
      {7, edition, editionStop, {1008}},  // right after the failed first edition request
      {8, edition, editionStop, {1008, 1013}},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    RecordingWindow caseWindow;
    ScriptedSteps caseSteps;
    caseSteps.reportCodes = {1008};   // first report server fails, second succeeds
    caseSteps.editionCodes = {1013};  // first edition server fails
    Services::AttachWindow(&caseWindow);
    // Runs on each IsNeedExit check and raises the stop flag once the window's counter reaches
    // this case's check.
    caseWindow.onNeedExitCheck = [&] {
      if (caseWindow.needExitChecks == c.stopAtCheck) caseWindow.needExit = true;
    };
    Services::DoWork(caseSteps);
    EXPECT_EQ(caseSteps.calls, c.expectedCalls) << "stop at check " << c.stopAtCheck;
    EXPECT_EQ(caseWindow.statusHistory, c.expectedHistory) << "stop at check " << c.stopAtCheck;
    EXPECT_EQ(caseWindow.posted.back().message, WM_EXIT_MESSAGE);
    // A stop never posts status or error text, whatever step it interrupts.
    EXPECT_TRUE(caseWindow.Texts(WM_STATUS_TEXT).empty());
    EXPECT_TRUE(caseWindow.Texts(WM_ERROR_TEXT).empty());
    bool found = false;
    for (const std::string& m : caseLog.Messages()) found |= m.rfind(c.expectedLine, 0) == 0;
    EXPECT_TRUE(found) << c.expectedLine;
  }
}

TEST_F(DoWorkTest, FailingReportServersRetryThreePassesAndTheRunGoesOn) {
  // Six failures over two URLs fill the three passes the report step allows; after them the run
  // goes on to the installer.
  steps.reportCodes = {1008, 1007, 1008, 1007, 1008, 1003};
  Services::DoWork(steps);
  EXPECT_EQ(steps.reportUrlsSeen.size(), 6u);
  EXPECT_EQ(steps.reportUrlsSeen[0], Services::ReportUrls[0]);
  EXPECT_EQ(steps.reportUrlsSeen[1], Services::ReportUrls[1]);
  // One wait after each failed pass, growing by 500 each time: 500, 1000, 1500.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{500, 1000, 1500}));
  EXPECT_TRUE(window.Texts(WM_STATUS_TEXT).empty());
  EXPECT_TRUE(window.Texts(WM_ERROR_TEXT).empty());
  EXPECT_EQ(window.statusHistory, (std::vector<int32_t>{1008, 1007, 1008, 1007, 1008, 1003}));
  EXPECT_EQ(steps.calls.back(), "ExcuteVersion");
  EXPECT_TRUE(log.Contains("OUT:ERROR:UploadCountInfo failed, will retry. Sleep 1500\n"));
  // The third pass starts at 1000000 + 500 + 1000 = 1001500, after the first two waits.
  EXPECT_TRUE(log.Contains("OUT:INFO:UploadCountInfo for begin 1001500 at 3 times.\n"));
}

TEST_F(DoWorkTest, SecondEditionServerSucceedingInTheFirstPassPostsNoText) {
  // The first edition server fails and the second succeeds, so no pass fails and no wait or retry
  // text follows.
  steps.editionCodes = {1013, 0};
  Services::DoWork(steps);
  EXPECT_EQ(steps.editionUrlsSeen.size(), 2u);
  EXPECT_TRUE(window.Texts(WM_STATUS_TEXT).empty());
  EXPECT_EQ(window.statusCode, 1013);  // kept until a later step changes it
  EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(DoWorkTest, EveryEditionPassFailingEndsTheRunAfterTenPasses) {
  // One edition URL, so each pass is a single attempt and the ten codes give ten failed passes.
  Services::EditionUrls.resize(1);
  for (int i = 0; i < 9; ++i) steps.editionCodes.push_back(1013);
  steps.editionCodes.push_back(1007);
  Services::DoWork(steps);

  // Each wait grows by 500 more than the growth before it: gaps of 500, 1000, 1500 and so on,
  // 87500 in total.
  const std::vector<uint32_t> waits = {500,  1000,  2000,  3500,  5500,
                                       8000, 11000, 14500, 18500, 23000};
  EXPECT_EQ(clock.Sleeps(), waits);
  EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0u), 87500u);
  const auto texts = window.Texts(WM_STATUS_TEXT);
  ASSERT_EQ(texts.size(), 10u);
  // One status text per failed pass, numbered out of ten.
  EXPECT_EQ(texts.front(), "糟糕！联网失败。正在重试…[1/10]");
  EXPECT_EQ(texts.back(), "糟糕！联网失败。正在重试…[10/10]");
  EXPECT_EQ(window.Texts(WM_ERROR_TEXT), std::vector<std::string>{"连接服务器失败"});
  // The last failure's code, 1007, is what stays in the status.
  EXPECT_EQ(window.statusCode, 1007);
  EXPECT_EQ(steps.calls.back(), "RequestDownloadUrl");  // no download attempted
  EXPECT_EQ(window.posted.back().message, WM_EXIT_MESSAGE);
  EXPECT_TRUE(log.Contains("OUT:ERROR:RequestDownloadUrl failed, will retry. Sleep 23000\n"));
}

TEST_F(DoWorkTest, CreateUuidFailureEndsTheRunWithItsFormattedText) {
  steps.uuidCode = STATUS_CREATE_UUID_FAILED;
  Services::DoWork(steps);
  // With no text, the error shows the code in hex with the top bit set: 1002 is 0x3EA, so it shows
  // as 0x800003EA.
  EXPECT_EQ(window.Texts(WM_ERROR_TEXT), std::vector<std::string>{"安装过程遇到错误 0x800003EA"});
  EXPECT_EQ(window.statusCode, 1002);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"GetDeviceInfo", "CreateUUID"}));
  EXPECT_EQ(window.uuid, "");
  EXPECT_TRUE(log.Contains("OUT:ERROR:CreateUUID error:1002\n"));
}

TEST_F(DoWorkTest, FailedDownloadStepsEndTheRun) {
  steps.downloadVersionResult = false;
  Services::DoWork(steps);
  EXPECT_EQ(steps.calls.back(), "DownloadVersion");
  EXPECT_EQ(MessageIds(),
            (std::vector<uint32_t>{WM_PROGRESS_STAGE, WM_PROGRESS_STAGE, WM_EXIT_MESSAGE}));

  // A fresh steps object and window for the second run, so its messages are checked on their own.
  ScriptedSteps configCancelled;
  configCancelled.downloadConfigResult = false;
  RecordingWindow other;
  Services::AttachWindow(&other);
  Services::DoWork(configCancelled);
  EXPECT_EQ(configCancelled.calls.back(), "DownloadConfig");
  EXPECT_EQ(other.posted.back().message, WM_EXIT_MESSAGE);
  // A failed configuration download ends the run before the progress mode is switched.
  for (const Posted& p : other.posted) EXPECT_NE(p.message, WM_PROGRESS_MODE);
}

// Download folders: a killed run's go at the start of the next run, whatever the free space;
// the run's own go at its end, after the full installer ran, on every way the run ends.
TEST_F(DoWorkTest, DownloadFoldersOfDeadRunsGoAtTheStartAndTheRunsOwnAtTheEnd) {
  struct Case {
    const char* end;
    bool versionDownloaded, configDownloaded;
  };
  const Case cases[] = {{"installed", true, true},
                        {"installer download failed", false, true},
                        {"stopped in the configuration download", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    testing_support::ScopedTempDir temp;
    testing_support::ScopedEnv tmp("TMP", temp.path());
    const std::string prefix = temp.path() + "/" + platform::DownloadFolderPrefix();
    const std::string killed = prefix + "4999999-abcdef";  // a pid that cannot be running
    // The parent's pid is running, so its folder counts as a live run's and must survive.
    const std::string live = prefix + std::to_string(getppid()) + "-abcdef";
    // The folder of the current process holds this run's downloads and is removed at the end.
    const std::string own = prefix + std::to_string(getpid()) + "-abcdef";
    for (const std::string& dir : {killed, live, own}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    testing_support::WriteFile(killed + "/.partial-Ab12Cd", "half a file");
    testing_support::WriteFile(live + "/.partial-Ab12Cd", "still being written");
    ScriptedSteps run;
    run.installerPath = own + "/installer.run";
    testing_support::WriteFile(run.installerPath, "x");
    run.downloadVersionResult = c.versionDownloaded;
    run.downloadConfigResult = c.configDownloaded;

    Services::DoWork(run);

    EXPECT_FALSE(testing_support::Exists(killed));
    EXPECT_TRUE(testing_support::Exists(live + "/.partial-Ab12Cd")) << "a running installer's";
    EXPECT_FALSE(testing_support::Exists(own));
    if (c.versionDownloaded && c.configDownloaded) {
      EXPECT_TRUE(run.installerThereAtLaunch) << "kept until the full installer ran";
    }
  }
}

TEST_F(DoWorkTest, RunTimeIsRecordedWhateverTheEnd) {
  // Both URLs fail in all ten passes, so the run waits the full 87500 and then ends.
  steps.editionCodes = std::deque<int32_t>(20, 1013);
  Services::DoWork(steps);
  EXPECT_EQ(Services::doWorkTotalTime, 87500 * 1);
}

TEST(PostStatusOrError, TextOrFormattedCode) {
  struct Case {
    std::string text;
    int32_t code;
    uint32_t message;
    std::string shown;
  };
  // An empty text shows the code formatted instead, so 0x1234567 becomes 0x81234567. A code of 0
  // posts a status text, and any other code posts an error text.
  const Case cases[] = {
      {"正在重试", 0, WM_STATUS_TEXT, "正在重试"},
      {"", 0, WM_STATUS_TEXT, ""},
      {"安装程序下载失败", 1014, WM_ERROR_TEXT, "安装程序下载失败"},
      {"", 1002, WM_ERROR_TEXT, "安装过程遇到错误 0x800003EA"},
      {"", 1014, WM_ERROR_TEXT, "安装过程遇到错误 0x800003F6"},
      {"", 0x1234567, WM_ERROR_TEXT, "安装过程遇到错误 0x81234567"},
  };
  for (const Case& c : cases) {
    RecordingWindow window;
    Services::AttachWindow(&window);
    Services::PostStatusOrError(c.text, c.code);
    ASSERT_EQ(window.posted.size(), 1u);
    EXPECT_EQ(window.posted[0].message, c.message) << c.code;
    EXPECT_EQ(window.posted[0].text, c.shown);
    // Unlike a run's exit message, these posts carry a text payload.
    EXPECT_TRUE(window.posted[0].hasPayload);
  }
  Services::AttachWindow(nullptr);
}

}  // namespace
