// What the window's logic asks of a front end (the GTK window, the terminal, or a test double).
// Every call comes on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/window_link.h"

// Results of the exit confirmation, as the dialog's buttons give them.
enum ConfirmResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class InstallerView {
 public:
  virtual ~InstallerView() = default;

  // Status line (control 1003).
  virtual std::string GetStatusText() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Hides status line, bar and logo; shows the error picture, error text, help and close.
  virtual void ShowErrorView(const std::string& text) = 0;
  // Running block on (length 20, 10 ms steps) or off (length = upper bound, stepping stopped).
  virtual void SetMarquee(bool on) = 0;
  virtual void SetProgressPos(int position) = 0;
  virtual void HideWindow() = 0;
  virtual void MinimizeWindow() = 0;
  // Runs the cancel confirmation modally: IDYES for "取消安装", IDNO for "继续安装", IDCANCEL
  // for any other way of ending it.
  virtual int RunExitConfirm() = 0;
  // Opens the About box ("关于 VelkoraInstaller").
  virtual void ShowAbout() = 0;
  // Ends the process with `code` after the final report. Tests record it instead.
  virtual void ExitProcess(int code) = 0;
};

// Hands a notification to the window thread; the front end runs `deliver` there later. The
// message (and its payload) is owned by the queue until then and freed on every path.
using WindowMessagePoster = std::function<void(WindowMessage message)>;
