#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "views/installer_view.h"
#include "views/progress_model.h"

namespace testing_support {

// A front end stand-in on the window thread: records every call in order as a short line
// ("status:<text>", "marquee:1", "pos:37", "error:<text>", "hide", "minimize", "confirm",
// "about", "exit:0") and keeps a progress bar model as a real bar would.
class RecordingView : public InstallerView {
 public:
  std::string GetStatusText() override { return statusText; }
  void SetStatusText(const std::string& text) override;
  void ShowErrorView(const std::string& text) override;
  void SetMarquee(bool on) override;
  void SetProgressPos(int position) override;
  void HideWindow() override;
  void MinimizeWindow() override;
  int RunExitConfirm() override;
  void ShowAbout() override;
  void ExitProcess(int code) override;

  // Lines whose text starts with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  std::vector<std::string> calls;
  std::string statusText;
  views::ProgressModel bar;
  bool hidden = false;
  int exitCode = -1000;  // -1000: ExitProcess not called
  int exitCalls = 0;
  // Answers of the confirmation, in order; IDCANCEL when none is left.
  std::deque<int> confirmAnswers;
  // Runs inside the confirmation before it answers (as the nested loop of a modal dialog would
  // run other handlers).
  std::function<void()> duringConfirm;
  // Runs when the process would end.
  std::function<void(int code)> onExit;
};

}  // namespace testing_support
