/*
 * Records each view call as a short line in calls, in call order. Some calls also update
 * statusText, the progress model bar, hidden or the exit fields. The confirmation and exit hooks
 * let a test script answers and react at those moments.
 */
#include "support/recording_view.h"

namespace testing_support {

void RecordingView::SetStatusText(const std::string& text) {
  statusText = text;
  calls.push_back("status:" + text);
}

void RecordingView::ShowErrorView(const std::string& text) { calls.push_back("error:" + text); }

void RecordingView::SetMarquee(bool on) {
  bar.SetMarquee(on);
  calls.push_back(on ? "marquee:1" : "marquee:0");
}

void RecordingView::SetProgressPos(int position) {
  bar.SetPos(position);
  calls.push_back("pos:" + std::to_string(position));
}

void RecordingView::HideWindow() {
  hidden = true;
  calls.push_back("hide");
}

void RecordingView::MinimizeWindow() { calls.push_back("minimize"); }

int RecordingView::RunExitConfirm() {
  calls.push_back("confirm");
  // duringConfirm runs after "confirm" is recorded, so any calls it makes appear after that line.
  if (duringConfirm) duringConfirm();
  // The answers are consumed front first. Once they run out, every later confirmation returns
  // IDCANCEL.
  if (confirmAnswers.empty()) return IDCANCEL;
  const int answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

void RecordingView::ShowAbout() { calls.push_back("about"); }

void RecordingView::ExitProcess(int code) {
  exitCode = code;
  ++exitCalls;
  calls.push_back("exit:" + std::to_string(code));
  // exitCode and exitCalls are updated before onExit runs, so the hook sees them. A repeated exit
  // raises exitCalls past 1.
  if (onExit) onExit(code);
}

std::vector<std::string> RecordingView::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    // An empty prefix matches every call. A call shorter than the prefix never matches.
    if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
  }
  return out;
}

}  // namespace testing_support
