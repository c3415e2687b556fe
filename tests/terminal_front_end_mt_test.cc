// The terminal front end in-process: the loop runs on the test's main thread, a scripted worker
// on a real second thread, and pipes (or a pseudo-terminal) stand in for the user's terminal.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "services/services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/report_steps.h"
#include "views/installer_dialog.h"
#include "views/terminal_front_end.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::ReportSteps;

constexpr auto kPatience = std::chrono::seconds(20);

// Collects everything the front end writes, on a thread of its own so that the loop never
// blocks on a full pipe.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { Loop(); }) {}
  ~OutputReader() { thread_.join(); }

  // Waits until `text` appears at or after `from`; returns where it ends, or npos on timeout.
  size_t WaitFor(const std::string& text, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = std::string::npos;
    cv_.wait_for(lock, kPatience, [&] {
      at = text_.find(text, from);
      return at != std::string::npos || ended_;
    });
    at = text_.find(text, from);
    return at == std::string::npos ? at : at + text.size();
  }

  // Everything, once the writer's end is closed.
  std::string All() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return ended_; });
    return text_;
  }

 private:
  void Loop() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0) {
        ended_ = true;
        cv_.notify_all();
        return;
      }
      text_.append(buffer, static_cast<size_t>(n));
      cv_.notify_all();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  bool ended_ = false;
  std::thread thread_;
};

// Waits, as the worker does between steps, until the window asks it to stop.
bool AwaitStopRequest(WorkerLink& link) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!link.IsNeedExit()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class TerminalFrontEndTest : public testing::Test {
 protected:
  TerminalFrontEndTest() { OpenPipes(); }
  ~TerminalFrontEndTest() override { ClosePipes(); }

  void OpenPipes() {
    ClosePipes();
    EXPECT_EQ(pipe2(input_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(output_, O_CLOEXEC), 0);
  }
  void ClosePipes() {
    for (int* fd : {&input_[0], &input_[1], &output_[0], &output_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  void Type(const std::string& text) {
    ASSERT_EQ(write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (input_[1] >= 0) close(input_[1]);
    input_[1] = -1;
  }

  // Runs the front end on this thread with `script` as the worker's body and returns the exit
  // code. Output goes to the pipe read by an OutputReader, or to `outputFd`.
  int Run(std::function<void(WorkerLink&)> script, int outputFd = -1) {
    InstallerDlgHooks hooks;
    hooks.initServerUrls = [](const std::vector<std::string>&) {};
    hooks.reportUrls = [] { return std::vector<std::string>{"http://127.0.0.1:9/report"}; };
    hooks.steps = &steps;
    hooks.openHelpPage = [this] { ++helpOpened; };
    hooks.startWorker = [this, script](WorkerLink& link) {
      return std::thread([this, script, &link] {
        script(link);
        // A script that stopped on a failed assertion still lets the loop end: the worker's
        // last message, and end of input for a question or an error view.
        if (testing::Test::HasFailure()) {
          link.PostWindowMessage(MakeExitMessage());
          CloseInput();
        }
      });
    };
    CVelkoraInstallerDlg dialog({}, hooks);
    TerminalOptions options;
    options.inputFd = input_[0];
    options.outputFd = outputFd >= 0 ? outputFd : output_[1];
    const int code = RunTerminalFrontEnd(dialog, options);
    // The worker was joined before the exit; the output ends here.
    close(output_[1]);
    output_[1] = -1;
    return code;
  }

  LogCapture log;
  FakeClock clock;
  ReportSteps steps;
  int helpOpened = 0;
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
};

TEST_F(TerminalFrontEndTest, SuccessfulRunShowsEachStateAndReports) {
  OutputReader output(output_[0]);
  const int code = Run([](WorkerLink& link) {
    link.SetUUID("AAAABBBBCCCCDDDDEEEEFFFF00001111");
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_CONNECTING, 0, 0));
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_DOWNLOADING, 0, 0));
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 9, 37));
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 9, 37));  // no new line
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_DOWNLOAD_DONE, 0, 0));
    link.PostWindowMessage(MakeProgressModeMessage(true));
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_INSTALL_PREPARING, 0, 0));
    link.SetBrowserVersion("23.2.0.13");
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_INSTALL_DONE, 0, 0));
    link.PostWindowMessage(MakeExitMessage());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output.All(),
            "下载准备中…\n"
            "正在联网…\n"
            "正在下载…\n"
            "正在下载…，还需9秒 37%\n"
            "下载完毕。 37%\n"
            "下载完毕。\n"
            "安装准备中…\n"
            "安装完毕。\n");
  const auto reports = steps.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, 0);
  EXPECT_EQ(reports[0].uuid, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
  EXPECT_EQ(reports[0].version, "23.2.0.13");
}

TEST_F(TerminalFrontEndTest, InterruptAsksAndEachAnswerActsAsTheDialogsButton) {
  struct Case {
    const char* answer;
    bool cancels;
  };
  for (const Case c : {Case{"y\n", true}, Case{"n\n", false}, Case{"\n", false}}) {
    SCOPED_TRACE(c.answer);
    OpenPipes();
    OutputReader output(output_[0]);
    bool sawStop = false;
    const int code = Run([&](WorkerLink& link) {
      link.PostWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 30, 12));
      ASSERT_NE(output.WaitFor("正在下载…，还需30秒 12%\n"), std::string::npos);
      kill(getpid(), SIGINT);  // Ctrl-C
      const size_t asked = output.WaitFor("尚未完成安装，确定要取消吗？");
      ASSERT_NE(asked, std::string::npos);
      Type(c.answer);
      if (c.cancels) {
        sawStop = AwaitStopRequest(link);
        // The attempt that the stop interrupted failed; its text reaches a hidden window.
        link.PostWindowMessage(MakeErrorTextMessage("安装程序下载失败"));
      } else {
        // The answer is taken once the choice is echoed; the run goes on to its end.
        ASSERT_NE(output.WaitFor("\n继续安装\n", asked), std::string::npos);
        sawStop = link.IsNeedExit();
        link.PostWindowMessage(MakeProgressStageMessage(STAGE_INSTALL_DONE, 0, 0));
      }
      link.PostWindowMessage(MakeExitMessage());
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sawStop, c.cancels);
    const std::string all = output.All();
    if (c.cancels) {
      // Nothing more is shown once the window hides, not even the late error text.
      EXPECT_THAT(all, EndsWith("\n取消安装\n"));
    } else {
      EXPECT_THAT(all, HasSubstr("\n继续安装\n正在下载…，还需30秒 12%\n安装完毕。 12%\n"));
    }
    const auto reports = steps.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().statusCode, c.cancels ? STATUS_USER_CANCEL : STATUS_SUCCESS);
    EXPECT_TRUE(log.Contains("OUT:INFO:user trigger SC_CLOSE event\n"));
  }
}

TEST_F(TerminalFrontEndTest, FailureWaitsForEnterThenReports) {
  OutputReader output(output_[0]);
  const int code = Run([&](WorkerLink& link) {
    link.SetStatusCode(STATUS_DOWNLOAD_FAILED);
    link.PostWindowMessage(MakeErrorTextMessage("安装程序下载失败"));
    link.PostWindowMessage(MakeExitMessage());
    // The window stays: nothing is reported before the user closes it.
    ASSERT_NE(output.WaitFor("打开帮助页面。\n"), std::string::npos);
    EXPECT_TRUE(steps.Reports().empty());
    Type("h\n");  // the help button leaves the error view up
    Type("\n");   // the close button
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output.All(),
            "下载准备中…\n"
            "安装程序下载失败\n"
            "按回车键关闭，输入 h 并回车打开帮助页面。\n");
  EXPECT_EQ(helpOpened, 1);
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.Reports()[0].statusCode, STATUS_DOWNLOAD_FAILED);
}

// A status text and an error text from outside (a registry result text, say) carry escape
// sequences; they reach the output as visible text, never as control characters.
TEST_F(TerminalFrontEndTest, OutsideTextsAreShownEscaped) {
  CloseInput();
  OutputReader output(output_[0]);
  const int code = Run([&](WorkerLink& link) {
    link.PostWindowMessage(MakeStatusTextMessage("\x1b]0;owned\x07正在下载…"));
    link.SetStatusCode(42);
    link.PostWindowMessage(
        MakeErrorTextMessage("安装失败\x1b[2J\xC2\x9B"
                             "3J\r\n错误"));
    link.PostWindowMessage(MakeExitMessage());
  });
  EXPECT_EQ(code, 0);
  const std::string all = output.All();
  EXPECT_THAT(all, HasSubstr("\\x1b]0;owned\\x07正在下载…\n"));
  EXPECT_THAT(all, HasSubstr("安装失败\\x1b[2J\\u009b3J\\x0d\\x0a错误\n"));
  EXPECT_EQ(all.find('\x1b'), std::string::npos);
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_EQ(all.find("\xC2\x9B"), std::string::npos);
}

TEST_F(TerminalFrontEndTest, EndOfInputClosesTheErrorViewAndCannotConfirm) {
  CloseInput();
  OutputReader output(output_[0]);
  const int code = Run([&](WorkerLink& link) {
    // With no input, Ctrl-C's question cannot be answered: the installation goes on.
    link.PostWindowMessage(MakeProgressStageMessage(STAGE_DOWNLOADING, 0, 0));
    ASSERT_NE(output.WaitFor("正在下载…\n"), std::string::npos);
    kill(getpid(), SIGINT);
    ASSERT_NE(output.WaitFor("\n继续安装\n"), std::string::npos);
    EXPECT_FALSE(link.IsNeedExit());
    link.SetStatusCode(STATUS_EDITION_POST_FAILED);
    link.PostWindowMessage(MakeErrorTextMessage("连接服务器失败"));
    link.PostWindowMessage(MakeExitMessage());
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(output.All(), HasSubstr("连接服务器失败\n"));
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.Reports()[0].statusCode, STATUS_EDITION_POST_FAILED);
}

TEST_F(TerminalFrontEndTest, TerminalRedrawsOneLineInPlace) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios mode {};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  cfmakeraw(&mode);  // the bytes as written, without the line discipline's translations
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
  OutputReader output(master);
  const int code = Run(
      [&](WorkerLink& link) {
        link.PostWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 5, 50));
        ASSERT_NE(output.WaitFor("50% 正在下载…，还需5秒\x1b[K"), std::string::npos);
        link.PostWindowMessage(MakeExitMessage());
      },
      slave);
  close(slave);
  EXPECT_EQ(code, 0);
  const std::string all = output.All();
  close(master);
  EXPECT_THAT(all, HasSubstr("\r[--------------------]      下载准备中…\x1b[K"));
  EXPECT_THAT(all, HasSubstr("\r[##########----------]  50% 正在下载…，还需5秒\x1b[K"));
  EXPECT_EQ(all.find('\n'), std::string::npos) << "a terminal keeps one line";
  // The line is taken off before the window hides for the final report.
  EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K");
}

}  // namespace
