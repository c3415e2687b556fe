#include "views/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/fd_io.h"
#include "views/installer_dialog.h"
#include "views/installer_texts.h"
#include "views/progress_model.h"
#include "views/terminal_text.h"

namespace {

// Cells of the text bar; each stands for range / kBarCells units.
constexpr int kBarCells = 20;
// Longest wait of the loop without any event, so it never sleeps unbounded by mistake.
constexpr int kMaxWaitMs = 1000;
// Ticks caught up at most after a stall (a suspended terminal, a slow final redraw).
constexpr uint32_t kMaxCatchUpTicks = 200;

// Write end of the self-pipe that turns SIGINT into an event of the loop. The handler only
// writes one byte to it.
std::atomic<int> g_interruptPipe{-1};

void OnInterrupt(int) {
  const int saved = errno;
  const int fd = g_interruptPipe.load();
  if (fd >= 0) {
    const char byte = 'i';
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

// A closed or broken output is not worth stopping the installer for: write errors are dropped.
void WriteAll(int fd, const std::string& text) { platform::WriteAll(fd, text); }

void Drain(int fd) {
  char buffer[256];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// "[#####---------------]" from the model's filled part: a cell is filled when the filled part
// covers the middle of the cell.
std::string BarCells(const views::ProgressModel& bar) {
  const views::ProgressModel::Span span = bar.Filled();
  const double range = bar.upper() - bar.lower();
  std::string cells = "[";
  for (int i = 0; i < kBarCells; ++i) {
    const double middle = bar.lower() + (i + 0.5) * range / kBarCells;
    cells += (!span.empty() && span.begin <= middle && middle < span.end) ? '#' : '-';
  }
  return cells + "]";
}

class TerminalFrontEnd : public InstallerView {
 public:
  TerminalFrontEnd(CVelkoraInstallerDlg& dialog, const TerminalOptions& options)
      : dialog_(dialog), options_(options), tty_(isatty(options.outputFd) == 1) {
    bar_.SetRange(0, 100);
    bar_.SetPos(0);
    bar_.SetStep(1);
  }

  ~TerminalFrontEnd() override {
    if (options_.catchInterrupt && interruptCaught_) {
      sigaction(SIGINT, &oldInterrupt_, nullptr);
      g_interruptPipe.store(-1);
    }
    for (int fd : {wake_[0], wake_[1], interrupt_[0], interrupt_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  int Run() {
    if (!MakePipe(wake_) || !MakePipe(interrupt_)) {
      perror("pipe2");
      return 1;
    }
    if (options_.catchInterrupt) {
      g_interruptPipe.store(interrupt_[1]);
      struct sigaction action {};
      action.sa_handler = OnInterrupt;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      interruptCaught_ = sigaction(SIGINT, &action, &oldInterrupt_) == 0;
    }
    dialog_.Attach(this, [this](WindowMessage message) { Post(std::move(message)); });
    lastTick_ = GetTickCount();
    dialog_.OnInitDialog();
    Redraw();
    while (!exiting_) PumpOnce();
    return exitCode_;
  }

  // ---- InstallerView (main thread) ----
  std::string GetStatusText() override { return status_; }

  // The view's calls only change the state; the loop draws it after each message or event, so
  // one notice gives one line.
  void SetStatusText(const std::string& text) override { status_ = text; }

  void ShowErrorView(const std::string& text) override {
    errorView_ = true;
    if (hidden_) return;  // the error view of a hidden window is not seen
    ClearLine();
    WriteAll(options_.outputFd,
             views::EscapeForTerminal(text) + "\n" + installer_texts::kTerminalErrorPrompt + "\n");
    // End of input counts as Enter; the close runs from the loop, not inside this handler.
    if (inputEof_) closePending_ = true;
  }

  void SetMarquee(bool on) override {
    bar_.SetMarquee(on);
    lastTick_ = GetTickCount();
  }

  void SetProgressPos(int position) override { bar_.SetPos(position); }

  void HideWindow() override {
    ClearLine();
    hidden_ = true;
  }

  void MinimizeWindow() override {}  // a terminal has nothing to minimise

  int RunExitConfirm() override {
    ClearLine();
    WriteAll(options_.outputFd, views::EscapeForTerminal(installer_texts::kExitConfirmQuestion) +
                                    installer_texts::kTerminalConfirmChoices + (tty_ ? "" : "\n"));
    asking_ = true;
    answer_ = 0;
    if (inputEof_) answer_ = IDCANCEL;  // nobody can answer: as if the question were closed
    while (answer_ == 0 && !exiting_) PumpOnce();
    asking_ = false;
    const int answer = exiting_ ? IDCANCEL : answer_;
    if (!exiting_) {
      if (tty_ && answer == IDCANCEL) WriteAll(options_.outputFd, "\n");
      WriteAll(options_.outputFd, std::string(answer == IDYES ? installer_texts::kCancelInstall
                                                              : installer_texts::kContinueInstall) +
                                      "\n");
      // After "取消安装" the window hides at once; otherwise the status line comes back.
      lastDrawn_.clear();
      if (answer != IDYES) Redraw();
    }
    return answer;
  }

  void ShowAbout() override {
    ClearLine();
    WriteAll(options_.outputFd, std::string(installer_texts::kAboutCaption) + "\n" +
                                    installer_texts::kAboutLine + "\n");
    lastDrawn_.clear();
    Redraw();
  }

  void ExitProcess(int code) override {
    ClearLine();
    exiting_ = true;
    exitCode_ = code;
  }

 private:
  // Worker thread: queue the message and wake the loop.
  void Post(WindowMessage message) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queue_.push_back(std::move(message));
    }
    const char byte = 'm';
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);  // a full pipe is already awake
  }

  // One round of the loop: waits for the next event or tick and handles what is ready.
  void PumpOnce() {
    struct pollfd fds[3] = {{wake_[0], POLLIN, 0}, {interrupt_[0], POLLIN, 0}, {-1, POLLIN, 0}};
    if (!inputEof_) fds[2].fd = options_.inputFd;
    int timeout = kMaxWaitMs;
    if (bar_.stepping() && !hidden_ && !errorView_) {
      const uint32_t elapsed = GetTickCount() - lastTick_;
      const uint32_t interval = static_cast<uint32_t>(bar_.stepIntervalMs());
      timeout = elapsed >= interval ? 0 : static_cast<int>(interval - elapsed);
    }
    if (closePending_) timeout = 0;
    const int ready = poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) {
      perror("poll");
      exiting_ = true;
      exitCode_ = 1;
      return;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      Drain(interrupt_[0]);
      OnInterruptEvent();
    }
    if (exiting_) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      Drain(wake_[0]);
      DeliverMessages();
    }
    if (exiting_) return;
    if (ready > 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput();
    if (exiting_) return;
    if (closePending_ && !asking_) {
      closePending_ = false;
      dialog_.OnBnClickedButtonClose();
    }
    if (exiting_) return;
    AdvanceBlock();
    Redraw();
  }

  // Ctrl-C: the close command of the window. While the question is open it closes the question
  // (continue); a hidden window takes no commands.
  void OnInterruptEvent() {
    if (asking_) {
      answer_ = IDCANCEL;
      return;
    }
    if (hidden_) return;
    dialog_.PreTranslateMessage(INPUT_SYS_CLOSE);
  }

  void DeliverMessages() {
    std::deque<WindowMessage> ready;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      ready.swap(queue_);
    }
    while (!ready.empty() && !exiting_) {
      WindowMessage message = std::move(ready.front());
      ready.pop_front();
      dialog_.HandleWindowMessage(std::move(message));
      Redraw();
    }
    // After the exit the rest is dropped; its payloads go with `ready`.
  }

  void ReadInput() {
    char buffer[512];
    const ssize_t n = read(options_.inputFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      OnInputEnd();
      return;
    }
    if (n == 0) {
      OnInputEnd();
      return;
    }
    input_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while (!exiting_ && (newline = input_.find('\n')) != std::string::npos) {
      const std::string line = Trim(input_.substr(0, newline));
      input_.erase(0, newline + 1);
      OnLine(line);
    }
  }

  void OnInputEnd() {
    inputEof_ = true;
    if (asking_) {
      answer_ = IDCANCEL;
    } else if (errorView_ && !hidden_) {
      closePending_ = true;
    }
  }

  void OnLine(const std::string& line) {
    if (asking_) {
      answer_ = (line == "y" || line == "Y") ? IDYES : IDNO;
    } else if (errorView_ && !hidden_) {
      if (line == "h" || line == "H") {
        dialog_.OnBnClickedButtonHelp();
      } else {
        dialog_.OnBnClickedButtonClose();
      }
    } else {
      dialog_.PreTranslateMessage(INPUT_KEY_ENTER);  // swallowed, as in the window
    }
  }

  void AdvanceBlock() {
    if (!bar_.stepping()) return;
    const uint32_t interval = static_cast<uint32_t>(bar_.stepIntervalMs());
    const uint32_t now = GetTickCount();
    uint32_t due = (now - lastTick_) / interval;
    if (due == 0) return;
    if (due > kMaxCatchUpTicks) {
      due = kMaxCatchUpTicks;
      lastTick_ = now;
    } else {
      lastTick_ += due * interval;
    }
    for (uint32_t i = 0; i < due; ++i) bar_.Tick();
    Redraw();
  }

  // The status line: redrawn in place on a terminal; elsewhere one plain line per change of the
  // text or the percentage, without the running block's animation. The status text may come
  // from outside (the worker passes texts through), so it is shown escaped.
  void Redraw() {
    if (hidden_ || errorView_ || asking_ || exiting_) return;
    const bool determinate = !bar_.stepping();
    const std::string percent = determinate ? std::to_string(bar_.Percent()) + "%" : "";
    const std::string status = views::EscapeForTerminal(status_);
    if (tty_) {
      char padded[8];
      snprintf(padded, sizeof padded, "%4s", percent.c_str());
      const std::string line = BarCells(bar_) + " " + padded + " " + status;
      if (line == lastDrawn_) return;
      lastDrawn_ = line;
      WriteAll(options_.outputFd, "\r" + line + "\x1b[K");
      lineOpen_ = true;
    } else {
      const std::string line = percent.empty() ? status : status + " " + percent;
      if (line == lastDrawn_) return;
      lastDrawn_ = line;
      WriteAll(options_.outputFd, line + "\n");
    }
  }

  // Takes the status line off a terminal before other text or the end.
  void ClearLine() {
    if (tty_ && lineOpen_) WriteAll(options_.outputFd, "\r\x1b[K");
    lineOpen_ = false;
  }

  CVelkoraInstallerDlg& dialog_;
  const TerminalOptions options_;
  const bool tty_;

  int wake_[2] = {-1, -1};
  int interrupt_[2] = {-1, -1};
  struct sigaction oldInterrupt_ {};
  bool interruptCaught_ = false;

  std::mutex queueMutex_;
  std::deque<WindowMessage> queue_;  // guarded by queueMutex_

  views::ProgressModel bar_;
  uint32_t lastTick_ = 0;
  std::string status_;
  std::string lastDrawn_;
  bool lineOpen_ = false;
  std::string input_;
  bool inputEof_ = false;
  bool errorView_ = false;
  bool hidden_ = false;
  bool asking_ = false;
  int answer_ = 0;
  bool closePending_ = false;
  bool exiting_ = false;
  int exitCode_ = 0;
};

}  // namespace

int RunTerminalFrontEnd(CVelkoraInstallerDlg& dialog, const TerminalOptions& options) {
  TerminalFrontEnd frontEnd(dialog, options);
  return frontEnd.Run();
}

void ShowAlreadyRunningMessageTerminal(const std::string& title, const std::string& text) {
  // The title is the executable's file name, which whoever placed the file chose.
  WriteAll(STDERR_FILENO, views::EscapeForTerminal(title + ": " + text) + "\n");
}
