// The front end for sessions without a display: the status line and a text progress bar on one
// line of the terminal, the error view as text, and Ctrl-C as the close command with the
// confirmation as a question. The window's logic is the same CVelkoraInstallerDlg.
#pragma once

#include <string>

class CVelkoraInstallerDlg;

struct TerminalOptions {
  int inputFd = 0;   // answers and Enter
  int outputFd = 1;  // status line, error view, questions
  // Catch SIGINT (Ctrl-C) as the close command while the front end runs; the previous
  // disposition is restored afterwards.
  bool catchInterrupt = true;
};

// Main thread: attaches to `dialog`, runs OnInitDialog and the event loop (worker messages, the
// running block's timer, input, Ctrl-C) until the dialog calls InstallerView::ExitProcess.
// Returns the code given to ExitProcess.
int RunTerminalFrontEnd(CVelkoraInstallerDlg& dialog, const TerminalOptions& options = {});

// "<title>: <text>" on standard error, for the second instance without a display.
void ShowAlreadyRunningMessageTerminal(const std::string& title, const std::string& text);
