// The exit handshake between the window thread (this test's thread, pumping a message queue as
// a front end does) and a real worker thread that reports, polls the stop request and ends
// with WM_EXIT_MESSAGE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "services/services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_view.h"
#include "support/report_steps.h"
#include "views/installer_dialog.h"

namespace {

using testing::ElementsAre;
using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordingView;
using testing_support::ReportSteps;

constexpr auto kPatience = std::chrono::seconds(20);
// More download progress than any run below needs before the window closes.
constexpr int kMaxProgressNotices = 200000;

// The window thread's queue: the worker's posts wait here until the pump hands them over.
class MessageQueue {
 public:
  void Post(WindowMessage message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(message));
    cv_.notify_one();
  }
  // False when nothing arrived in time.
  bool Next(WindowMessage& message) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, kPatience, [&] { return !queue_.empty(); })) return false;
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WindowMessage> queue_;
};

WindowMessage Progress(int32_t percent) {
  return MakeProgressStageMessage(STAGE_SECONDS_LEFT, 5, percent);
}

class HandshakeTest : public testing::Test {
 protected:
  // Starts the dialog with `worker` as the worker thread's body and pumps messages on this
  // thread; `onMessage` runs after each handled message (the user acting on the window).
  void Run(std::function<void(WorkerLink&)> worker,
           std::function<void(CVelkoraInstallerDlg&, int handled)> onMessage) {
    InstallerDlgHooks hooks;
    hooks.initServerUrls = [](const std::vector<std::string>&) {};
    hooks.reportUrls = [] { return std::vector<std::string>{"http://127.0.0.1:9/report"}; };
    hooks.steps = &steps;
    hooks.startWorker = [this, worker](WorkerLink& link) {
      return std::thread([this, worker, &link] {
        worker(link);
        // Still running after its last post: the window must wait for this before it ends.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        workerReturned.store(true);
      });
    };
    CVelkoraInstallerDlg dialog({}, hooks);
    dialog.Attach(&view, [this](WindowMessage m) { queue.Post(std::move(m)); });
    view.onExit = [this](int) { workerReturnedAtExit = workerReturned.load(); };
    dialog.OnInitDialog();
    int handled = 0;
    while (view.exitCalls == 0) {
      WindowMessage message;
      ASSERT_TRUE(queue.Next(message)) << "the worker stopped posting";
      dialog.HandleWindowMessage(std::move(message));
      if (view.exitCalls == 0 && onMessage) onMessage(dialog, ++handled);
    }
  }

  // A download that reports progress until the window asks it to stop; returns whether it was
  // asked.
  static bool DownloadUntilStopped(WorkerLink& link) {
    for (int i = 0; i < kMaxProgressNotices; ++i) {
      if (link.IsNeedExit()) return true;
      link.PostWindowMessage(Progress(1 + i % 100));
      std::this_thread::yield();
    }
    return false;
  }

  LogCapture log;
  FakeClock clock;
  RecordingView view;
  ReportSteps steps;
  MessageQueue queue;
  std::atomic<bool> workerReturned{false};
  bool workerReturnedAtExit = false;
};

TEST_F(HandshakeTest, CancelDuringDownloadStopsWorkerThenReportsAndExits) {
  struct Case {
    const char* name;
    int32_t codeWrittenWhileStopping;  // 0: none
    int32_t reported;
  };
  for (const Case c : {Case{"cancel", 0, STATUS_USER_CANCEL},
                       Case{"worker's own code", STATUS_DOWNLOAD_FAILED, STATUS_DOWNLOAD_FAILED}}) {
    SCOPED_TRACE(c.name);
    view = RecordingView();
    view.confirmAnswers = {IDYES};
    workerReturned.store(false);
    std::atomic<bool> stopped{false};
    Run(
        [&](WorkerLink& link) {
          link.SetUUID("AAAABBBBCCCCDDDDEEEEFFFF00001111");
          stopped.store(DownloadUntilStopped(link));
          if (c.codeWrittenWhileStopping != 0) link.SetStatusCode(c.codeWrittenWhileStopping);
          link.PostWindowMessage(MakeExitMessage());
        },
        [](CVelkoraInstallerDlg& dialog, int handled) {
          if (handled == 20) dialog.PreTranslateMessage(INPUT_SYS_CLOSE);
        });
    EXPECT_TRUE(stopped.load());
    EXPECT_TRUE(view.hidden);
    EXPECT_EQ(view.exitCode, 0);
    EXPECT_TRUE(workerReturnedAtExit) << "the worker must be joined before the process ends";
    const auto reports = steps.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().statusCode, c.reported);
    EXPECT_EQ(reports.back().uuid, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
    EXPECT_THAT(view.CallsStartingWith("confirm"), ElementsAre("confirm"));
  }
}

TEST_F(HandshakeTest, ContinueLeavesWorkerRunningToItsEnd) {
  view.confirmAnswers = {IDNO};
  std::atomic<bool> closeAnswered{false};
  std::atomic<bool> stopSeen{false};
  Run(
      [&](WorkerLink& link) {
        // Keeps working until the window has answered the question, then ends on its own.
        for (int i = 0; i < kMaxProgressNotices && !closeAnswered.load(); ++i) {
          if (link.IsNeedExit()) stopSeen.store(true);
          link.PostWindowMessage(Progress(1 + i % 100));
          std::this_thread::yield();
        }
        if (link.IsNeedExit()) stopSeen.store(true);
        link.SetBrowserVersion("23.2.0.13");
        link.PostWindowMessage(MakeExitMessage());
      },
      [&](CVelkoraInstallerDlg& dialog, int handled) {
        if (handled == 10) {
          dialog.PreTranslateMessage(INPUT_SYS_CLOSE);
          closeAnswered.store(true);
        }
      });
  EXPECT_FALSE(stopSeen.load());
  EXPECT_EQ(view.exitCode, 0);
  EXPECT_TRUE(workerReturnedAtExit);
  const auto reports = steps.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, STATUS_SUCCESS);
  EXPECT_EQ(reports[0].version, "23.2.0.13");
}

TEST_F(HandshakeTest, FailureWaitsForCloseThenReportsAtOnce) {
  bool closed = false;
  Run(
      [](WorkerLink& link) {
        link.SetUUID("AAAABBBBCCCCDDDDEEEEFFFF00001111");
        link.SetStatusCode(STATUS_EDITION_POST_FAILED);
        link.PostWindowMessage(MakeErrorTextMessage("连接服务器失败"));
        link.PostWindowMessage(MakeExitMessage());
      },
      [&](CVelkoraInstallerDlg& dialog, int handled) {
        if (handled == 2) {
          // The worker has finished and the error view stays until the user closes it.
          EXPECT_FALSE(view.hidden);
          EXPECT_EQ(view.exitCalls, 0);
          EXPECT_TRUE(steps.Reports().empty());
          closed = true;
          dialog.OnBnClickedButtonClose();
        }
      });
  EXPECT_TRUE(closed);
  EXPECT_EQ(view.exitCode, 0);
  EXPECT_TRUE(workerReturnedAtExit);
  const auto reports = steps.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, STATUS_EDITION_POST_FAILED);
  EXPECT_TRUE(log.Contains("OUT:INFO:m_bHasExited:1,m_bNeedExit:1,m_iStatusCode:1013\n"));
}

// The workflow's steps for a whole run on the real driver: every service call succeeds, the
// download reports progress until it is asked to stop, and the installation succeeds.
class WholeRunSteps : public ReportSteps {
 public:
  int32_t RequestDownloadUrl(const std::string&, const DeviceInfo&, std::string& installerUrl,
                             std::string& configUrl, std::string&) override {
    installerUrl = "http://127.0.0.1:9/files/velkora-full-installer";
    configUrl = "http://127.0.0.1:9/files/config.ini";
    return 0;
  }
  void CheckDiskSize() override {}
  bool DownloadVersion(const std::string&, std::string& installerPath) override {
    for (int i = 0; i < kMaxProgressNotices; ++i) {
      if (Services::IsNeedExit()) return false;
      if (i == downloadNotices) break;
      Services::PostProgressStage(STAGE_SECONDS_LEFT, 3, 1 + i % 100);
      std::this_thread::yield();
    }
    installerPath.clear();
    Services::PostProgressStage(STAGE_DOWNLOAD_DONE, 0, 0);
    return true;
  }
  bool DownloadConfig(const std::string&, std::string& configPath) override {
    configPath.clear();
    return !Services::IsNeedExit();
  }
  void ExcuteVersion(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    Services::PostProgressStage(STAGE_INSTALLING, 0, 0);
    Services::SetStatusCode(STATUS_SUCCESS);
    Services::SetBrowserVersion("23.2.0.13");
    Services::PostProgressStage(STAGE_INSTALL_DONE, 0, 0);
  }

  // Progress notices before the download completes by itself; -1: only a stop ends it.
  int downloadNotices = -1;
};

// The window over the installer's own driver, Services::DoWork, on the worker thread.
TEST_F(HandshakeTest, RealDriverRunsToTheEndOrStopsOnCancel) {
  struct Case {
    const char* name;
    int downloadNotices;
    int closeAfter;  // handled messages before the user closes; 0: never
    int32_t reported;
    const char* version;
  };
  const Case cases[] = {
      {"whole run", 50, 0, STATUS_SUCCESS, "23.2.0.13"},
      {"cancelled download", -1, 30, STATUS_USER_CANCEL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WholeRunSteps run;
    run.downloadNotices = c.downloadNotices;
    RecordingView runView;
    runView.confirmAnswers = {IDYES};
    bool returnedAtExit = false;
    InstallerDlgHooks hooks;
    hooks.initServerUrls = InitServerUrls;
    hooks.reportUrls = [] { return Services::ReportUrls; };
    hooks.steps = &run;
    std::atomic<bool> driverReturned{false};
    hooks.startWorker = [&](WorkerLink& link) {
      return std::thread([&] {
        Services::AttachWindow(&link);
        Services::DoWork(run);
        driverReturned.store(true);
      });
    };
    runView.onExit = [&](int) { returnedAtExit = driverReturned.load(); };
    CVelkoraInstallerDlg dialog({"--test", "http://127.0.0.1:9"}, hooks);
    dialog.Attach(&runView, [this](WindowMessage m) { queue.Post(std::move(m)); });
    dialog.OnInitDialog();
    for (int handled = 1; runView.exitCalls == 0; ++handled) {
      WindowMessage message;
      ASSERT_TRUE(queue.Next(message)) << "the driver stopped posting";
      dialog.HandleWindowMessage(std::move(message));
      if (handled == c.closeAfter) dialog.PreTranslateMessage(INPUT_SYS_CLOSE);
    }
    EXPECT_EQ(runView.exitCode, 0);
    EXPECT_TRUE(returnedAtExit);
    const auto reports = run.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].reportType, REPORT_START);
    EXPECT_EQ(reports[1].reportType, REPORT_FINAL);
    EXPECT_EQ(reports[1].url, "http://127.0.0.1:9/browser/c/boostrap/report");
    EXPECT_EQ(reports[1].uuid, run.createdUUID);
    EXPECT_EQ(reports[1].statusCode, c.reported);
    EXPECT_EQ(reports[1].version, c.version);
    if (c.closeAfter == 0) {
      EXPECT_EQ(runView.statusText, "安装完毕。");
      EXPECT_THAT(runView.CallsStartingWith("confirm"), testing::IsEmpty());
    }
  }
}

}  // namespace
