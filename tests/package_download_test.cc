/*
 * Tests download progress reporting (Services::DoProgress), the free-space check and the clean-up
 * of download folders, and the DownloadVersion and DownloadConfig steps against a local HTTP
 * service. A FakeClock supplies tick counts and records waits, a RecordingWindow captures posted
 * notices, texts, the status code and stop requests, and LogCapture collects log entries.
 * ResetDownloadProgressForTesting must precede DoProgress: it sets the attempt's start tick,
 * whether notices are shown and how many bytes were kept. DownloadStepsTest points TMP at a folder
 * of its own, so the download folders it counts belong to one test.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/temp_folder.h"
#include "services/package_download_testing.h"
#include "services/services.h"
#include "support/fake_clock.h"
#include "support/fake_free_space.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/recording_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordingWindow;

class DoProgressTest : public ::testing::Test {
 protected:
  // The window is attached before the reset, and TearDown undoes both in reverse order; the reset
  // starts an attempt at the current tick with notices shown.
  void SetUp() override {
    Services::AttachWindow(&window);
    ResetDownloadProgressForTesting(clock.TickCount(), true);
  }
  void TearDown() override {
    ResetDownloadProgressForTesting(0, false);
    Services::AttachWindow(nullptr);
  }
  LogCapture log;
  FakeClock clock;
  RecordingWindow window;
};

TEST_F(DoProgressTest, TimeLeftInSecondsMinutesOrHoursWithThePercentage) {
  struct Case {
    uint64_t received;
    int32_t stage, amount, percent;
    uint64_t resumed = 0;  // of `received`, kept from an earlier attempt
  };
  const uint64_t total = 50000000;  // 50 MB
  // Each case measures 10 s, and the rate counts only bytes received in this attempt. For
  // 1,000,000 bytes that is 100,000 B/s; the 49,000,000 left take 490 s, shown as 8 minutes (490 /
  // 60, truncated) at 2%. For 100,000 bytes, 10,000 B/s leaves 4990 s, shown as 1 hour. The last
  // case divides 45,000,000 minus 40,000,000 kept by 10 s.
  const Case cases[] = {
      {10000000, STAGE_SECONDS_LEFT, 40, 20},  // 40 s left
      {1000000, STAGE_MINUTES_LEFT, 8, 2},     // 490 s left
      {100000, STAGE_HOURS_LEFT, 1, 0},        // 4990 s left; percent 0 leaves the bar
      {40000000, STAGE_SECONDS_LEFT, 2, 80},   // 2.5 s left: truncated to 2
      // 5 MB fetched in 10 s after 40 MB kept: 5 MB left at that rate is 10 s, 90% done.
      {45000000, STAGE_SECONDS_LEFT, 10, 90, 40000000},
  };
  for (const Case& c : cases) {
    // A window per case, so posted holds only that case's notice.
    RecordingWindow caseWindow;
    Services::AttachWindow(&caseWindow);
    // Restarts the attempt at the current tick with this case's kept bytes; the 10,000 ms advance
    // after it is the time the rate divides by.
    ResetDownloadProgressForTesting(clock.TickCount(), true, c.resumed);
    clock.Advance(10000);
    EXPECT_TRUE(Services::DoProgress(c.received, total));
    ASSERT_EQ(caseWindow.posted.size(), 1u) << c.received;
    const ProgressNotice& n = caseWindow.posted[0].notice;
    EXPECT_EQ(caseWindow.posted[0].message, WM_PROGRESS_STAGE);
    EXPECT_EQ(n.stage, c.stage) << c.received;
    EXPECT_EQ(n.amount, c.amount) << c.received;
    EXPECT_EQ(n.position, c.percent) << c.received;
  }
}

TEST_F(DoProgressTest, AtMostOneNoticePer300Milliseconds) {
  // The 300 ms gate counts from the attempt start, then from the last notice posted; a call
  // exactly 300 ms later passes.
  clock.Advance(299);
  EXPECT_TRUE(Services::DoProgress(1000, 100000000));
  EXPECT_TRUE(window.posted.empty()) << "no notice in the first 300 ms of an attempt";
  clock.Advance(1);
  EXPECT_TRUE(Services::DoProgress(2000, 100000000));
  EXPECT_EQ(window.posted.size(), 1u);
  clock.Advance(299);
  EXPECT_TRUE(Services::DoProgress(3000, 100000000));
  EXPECT_EQ(window.posted.size(), 1u) << "299 ms after the last notice";
  clock.Advance(1);
  EXPECT_TRUE(Services::DoProgress(4000, 100000000));
  EXPECT_EQ(window.posted.size(), 2u) << "300 ms after the last notice";
}

TEST_F(DoProgressTest, NoNoticeWithoutAnEstimate) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 1000},          // nothing received yet
      {1000, 0},          // total unknown
      {1000, 1000},       // complete: 0 s left
      {2000, 1000},       // more than announced
      {999999, 1000000},  // under a second left
  };
  for (const auto& [current, total] : cases) {
    // Each call comes 1000 ms after the last, past the gate, so only a missing estimate holds the
    // notice back. By the last case about 5 s have passed, about 200,000 B/s, so 1 byte left
    // truncates to 0 s.
    clock.Advance(1000);
    EXPECT_TRUE(Services::DoProgress(current, total));
  }
  EXPECT_TRUE(window.posted.empty());

  // Notices off: even a call with a clear estimate posts nothing.
  ResetDownloadProgressForTesting(clock.TickCount(), false);  // the configuration download
  clock.Advance(10000);
  EXPECT_TRUE(Services::DoProgress(1, 1000000));
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(DoProgressTest, StopRequestStopsTheTransferEvenWithoutProgressShown) {
  ResetDownloadProgressForTesting(clock.TickCount(), false);
  window.needExit = true;
  // A stop request makes DoProgress return false and log it whether or not notices are shown.
  EXPECT_FALSE(Services::DoProgress(1, 2));
  EXPECT_TRUE(log.Contains("-Services::DoProgress-("));
  EXPECT_TRUE(log.Contains("OUT:ERROR:exit thread\n"));
}

class CheckDiskSizeTest : public ::testing::Test {
 protected:
  LogCapture log;
};

TEST_F(CheckDiskSizeTest, CleansUpOnlyBelowTheThreshold) {
  struct Case {
    std::optional<uint64_t> free;
    bool cleans;
  };
  const Case cases[] = {
      {524288000, false}, {524287999, true}, {0, false}, {std::nullopt, false}, {1, true}};
  for (const Case& c : cases) {
    LogCapture caseLog;
    testing_support::FakeFreeSpace disk;
    disk.Set(c.free);
    CheckDiskSize();
    EXPECT_EQ(caseLog.Contains("CheckDiskSize will delete Temp directory"), c.cleans)
        << (c.free ? std::to_string(*c.free) : "unknown");
    EXPECT_EQ(disk.Folders(), std::vector<std::string>{platform::TempFolder()});
    EXPECT_TRUE(caseLog.Contains("OUT:INFO:Timestamp CheckDiskSize end consume "));
  }
}

TEST_F(CheckDiskSizeTest, CleanUpRemovesOnlyStaleDownloadFoldersOfThisInstaller) {
  testing_support::ScopedTempDir temp;
  const std::string root = temp.path() + "/";
  const std::string prefix = platform::DownloadFolderPrefix();
  // A pid that cannot be running: above the kernel's pid limit.
  const std::string stale = root + prefix + "4999999-abcdef";
  const std::string mine = root + prefix + std::to_string(getpid()) + "-abcdef";
  const std::string parent = root + prefix + std::to_string(getppid()) + "-abcdef";
  const std::string other = root + "someone-elses-folder";
  const std::string lookalike = root + prefix + "4999999-abc";  // not our pattern
  for (const std::string& dir : {stale, mine, parent, other, lookalike}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    testing_support::WriteFile(dir + "/file", "x");
  }
  const std::string staleLink = root + prefix + "4999998-abcdef";
  ASSERT_EQ(symlink(other.c_str(), staleLink.c_str()), 0);

  // Stale means the pid in the name is not running: this process's and its parent's folders stay,
  // and names without the full pattern are ignored.
  platform::RemoveStaleDownloadFolders(root);

  EXPECT_FALSE(testing_support::Exists(stale));
  EXPECT_TRUE(testing_support::Exists(mine + "/file"));
  EXPECT_TRUE(testing_support::Exists(parent + "/file"));
  EXPECT_TRUE(testing_support::Exists(other + "/file"));
  EXPECT_TRUE(testing_support::Exists(lookalike + "/file"));
  EXPECT_TRUE(testing_support::Exists(staleLink)) << "links are never followed or removed";

  // At the end of a run: this process's own folders, nothing else.
  const std::string mineLink = root + prefix + std::to_string(getpid()) + "-linked";
  ASSERT_EQ(symlink(other.c_str(), mineLink.c_str()), 0);
  // Removes the folders named with this process's pid; the link named for this pid does not take
  // the other folder's file with it.
  platform::RemoveOwnDownloadFolders(root);
  EXPECT_FALSE(testing_support::Exists(mine));
  EXPECT_TRUE(testing_support::Exists(parent + "/file"));
  EXPECT_TRUE(testing_support::Exists(other + "/file"));
  EXPECT_TRUE(testing_support::Exists(lookalike + "/file"));
}

}  // namespace

namespace {

// The download steps against the local service, with the clock seam for the waits.
class DownloadStepsTest : public ::testing::Test {
 protected:
  // files is declared before service, so it exists when Options(files) writes the served files
  // during member initialisation.
  DownloadStepsTest() : service(Options(files)) {}
  static testing_support::LocalServiceOptions Options(const testing_support::ScopedTempDir& dir) {
    testing_support::WriteFile(dir.Join("full.run"), std::string(300000, 'F'));
    testing_support::WriteFile(dir.Join("config.ini"), "{\"k\":1}");
    testing_support::LocalServiceOptions options;
    options.filesDir = dir.path();
    return options;
  }
  void SetUp() override {
    ASSERT_TRUE(service.running());
    Services::AttachWindow(&window);
  }
  void TearDown() override { Services::AttachWindow(nullptr); }

  // A count of 1 fails one request; the tests pass 0 where every request is to fail.
  void FailFiles(const std::string& name, int count) {
    Json::Value fault;
    fault["path"] = "/files/" + name;
    fault["status"] = 404;
    fault["count"] = count;
    ASSERT_TRUE(service.AddFault(fault));
  }
  // Download folders left in the temporary folder.
  static int LeftoverFolders() {
    int count = 0;
    const std::string temp = platform::TempFolder();
    if (DIR* dir = opendir(temp.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        // rfind at position 0 is a prefix test; the bool adds 1 for each matching entry.
        count += std::string(entry->d_name).rfind(platform::DownloadFolderPrefix(), 0) == 0;
      }
      closedir(dir);
    }
    return count;
  }

  testing_support::ScopedTempDir files;
  // A temporary folder of its own: ctest runs tests of this program side by side, and the
  // checks below count download folders.
  testing_support::ScopedTempDir temp;
  // Declared after temp, so its folder exists when TMP is set and the variable is restored before
  // that folder is removed.
  testing_support::ScopedEnv tmpVariable{"TMP", temp.path()};
  LogCapture log;
  FakeClock clock;
  RecordingWindow window;
  testing_support::LocalService service;
};

TEST_F(DownloadStepsTest, InstallerLandsInAPrivateFolder) {
  std::string path;
  ASSERT_TRUE(DownloadVersion(service.Url("/files/full.run"), path));
  EXPECT_EQ(testing_support::ReadFile(path), std::string(300000, 'F'));
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // Only the owner has any access to the installer's folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.rfind(platform::TempFolder() + platform::DownloadFolderPrefix(), 0), 0u);
  ASSERT_FALSE(window.posted.empty());
  EXPECT_EQ(window.posted.back().notice.stage, STAGE_DOWNLOAD_DONE);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_TRUE(log.Contains("OUT:INFO:DownloadVersion for begin 1000000 at 1 times.\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp DownloadVersion end "));
  std::filesystem::remove_all(folder);
}

TEST_F(DownloadStepsTest, OneFailedAttemptThenSuccess) {
  FailFiles("full.run", 1);
  std::string path;
  ASSERT_TRUE(DownloadVersion(service.Url("/files/full.run"), path));
  EXPECT_EQ(window.Texts(WM_STATUS_TEXT),
            std::vector<std::string>{"糟糕！下载失败。正在重试…[1/10]"});
  // One failure gives one retry text counting 1 of 10 and one 500 ms wait.
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{500});
  EXPECT_EQ(window.statusCode, STATUS_DOWNLOAD_FAILED) << "left for the final report";
  EXPECT_EQ(Services::downloadVersionTime, 500);
  EXPECT_TRUE(log.Contains("OUT:ERROR:HttpDownload failed ret:404,strErrMsg:Not Found\n"));
  EXPECT_EQ(LeftoverFolders(), 1) << "the failed attempt leaves no folder";
  std::filesystem::remove_all(path.substr(0, path.rfind('/')));
}

TEST_F(DownloadStepsTest, CutInstallerContinuesOnTheNextAttemptInTheSameFolder) {
  Json::Value cut;
  cut["path"] = "/files/full.run";
  cut["cutBody"] = 270000;  // 90%
  ASSERT_TRUE(service.AddFault(cut));
  std::string path;
  ASSERT_TRUE(DownloadVersion(service.Url("/files/full.run"), path));
  EXPECT_EQ(testing_support::ReadFile(path), std::string(300000, 'F'));
  EXPECT_EQ(window.Texts(WM_STATUS_TEXT),
            std::vector<std::string>{"糟糕！下载失败。正在重试…[1/10]"});
  EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{500});
  EXPECT_TRUE(log.Contains("OUT:ERROR:HttpDownload failed ret:4,strErrMsg:Read\n"));
  // 270,000 bytes of the cut first body plus 30,000 of the second make 300,000: nothing was
  // fetched twice.
  EXPECT_EQ(service.FileBytesSent(), 300000) << "the second attempt fetched only the rest";
  const Json::Value requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing_support::LocalService::RequestHeader(requests[1], "Range"), "bytes=270000-");
  EXPECT_EQ(LeftoverFolders(), 1) << "both attempts used one folder";
  std::filesystem::remove_all(path.substr(0, path.rfind('/')));
}

TEST_F(DownloadStepsTest, KeptBytesLastThroughFailedAttemptsAndGoWithTheStep) {
  Json::Value faults(Json::arrayValue);
  faults[0]["path"] = "/files/full.run";
  faults[0]["cutBody"] = 100000;
  faults[1]["path"] = "/files/full.run";
  faults[1]["status"] = 503;
  // The first request is cut at 100,000 bytes, then every later one gets 503.
  faults[1]["count"] = 0;
  ASSERT_TRUE(service.AddFault(faults));
  std::string path;
  EXPECT_FALSE(DownloadVersion(service.Url("/files/full.run"), path));
  const Json::Value requests = service.Requests();
  ASSERT_EQ(requests.size(), 10u);
  for (Json::ArrayIndex i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(testing_support::LocalService::RequestHeader(requests[i], "Range"), "bytes=100000-")
        << "attempt " << i + 1;
  }
  // The kept bytes last through nine failed attempts yet go when the step gives up.
  EXPECT_EQ(LeftoverFolders(), 0) << "neither the partial file nor its folder outlive the step";
}

TEST_F(DownloadStepsTest, TenFailedAttemptsEndTheRun) {
  FailFiles("full.run", 0);
  std::string path;
  EXPECT_FALSE(DownloadVersion(service.Url("/files/full.run"), path));
  // The waits grow by a step that itself grows by 500 ms: +500, +1000, +1500 up to +4500; a wait
  // follows the tenth failure too.
  EXPECT_EQ(clock.Sleeps(),
            (std::vector<uint32_t>{500, 1000, 2000, 3500, 5500, 8000, 11000, 14500, 18500, 23000}));
  const auto texts = window.Texts(WM_STATUS_TEXT);
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.back(), "糟糕！下载失败。正在重试…[10/10]");
  EXPECT_EQ(window.Texts(WM_ERROR_TEXT), std::vector<std::string>{"安装程序下载失败"});
  EXPECT_EQ(window.statusCode, STATUS_DOWNLOAD_FAILED);
  EXPECT_EQ(path, "");
  EXPECT_EQ(LeftoverFolders(), 0);
  EXPECT_TRUE(log.Contains("OUT:ERROR:http download failed.\n"));
}

TEST_F(DownloadStepsTest, StopRequestDuringTheTransferCancelsWithoutRetry) {
  // The first check is before the attempt; the next ones come from the progress callback.
  window.onNeedExitCheck = [&] {
    if (window.needExitChecks == 2) window.needExit = true;
  };
  std::string path;
  EXPECT_FALSE(DownloadVersion(service.Url("/files/full.run"), path));
  EXPECT_EQ(service.CountRequests("/files/full.run"), 1);
  EXPECT_TRUE(log.Contains("OUT:ERROR:HttpDownload failed ret:7,strErrMsg:Canceled\n"));
  EXPECT_TRUE(log.Contains("OUT:ERROR:http download canceled\n"));
  EXPECT_TRUE(window.posted.empty());
  // A cancel is not a failure: no notices, the status untouched and the folder removed.
  EXPECT_EQ(window.statusCode, 0);
  EXPECT_EQ(LeftoverFolders(), 0);
}

TEST_F(DownloadStepsTest, ConfigurationDownload) {
  std::string path = "stale";
  // An empty address skips the step and still succeeds, with no request made.
  EXPECT_TRUE(DownloadConfig("", path));
  EXPECT_EQ(service.Requests().size(), 0u);
  EXPECT_TRUE(window.posted.empty());
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp DownloadConfig begin "));
  EXPECT_TRUE(log.Contains("OUT:INFO:Timestamp DownloadConfig end "));

  ASSERT_TRUE(DownloadConfig(service.Url("/files/config.ini"), path));
  EXPECT_EQ(testing_support::ReadFile(path), "{\"k\":1}");
  std::filesystem::remove_all(path.substr(0, path.rfind('/')));

  FailFiles("config.ini", 0);
  // Cleared so the check below shows that a failed configuration download leaves the status alone.
  window.statusCode = 0;
  EXPECT_TRUE(DownloadConfig(service.Url("/files/config.ini"), path)) << "the run goes on";
  EXPECT_EQ(path, "");
  // The configuration step has three attempts, with the first three waits of the installer's
  // schedule.
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{500, 1000, 2000}));
  EXPECT_EQ(window.Texts(WM_STATUS_TEXT).back(), "糟糕！配置下载失败。正在重试…[3/3]");
  EXPECT_TRUE(window.Texts(WM_ERROR_TEXT).empty());
  EXPECT_EQ(window.statusCode, 0) << "status untouched";
  EXPECT_TRUE(log.Contains("OUT:ERROR:config 配置文件下载失败\n"));
}

}  // namespace
