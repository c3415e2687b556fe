// The GTK window: the front end used when a display can be opened. Implemented in the toolkit
// layer (velkora_gtk); the executable's entry only calls these three functions.
#pragma once

#include <string>

class CVelkoraInstallerDlg;

// Main thread, before anything else of GTK: initialises GTK (gtk_init_check) with a copy of the
// process's arguments. GTK takes its own options (--display, --g-fatal-warnings, ...) from the
// copy only; `argv` stays as the process received it, so the server choice, which reads the
// first argument, sees what the user typed. True when a display could be opened.
bool GtkFrontEndAvailable(int argc, char** argv);

// Main thread, after GtkFrontEndAvailable returned true: builds the window, attaches it to
// `dialog` (CVelkoraInstallerDlg::Attach with the view and a poster that hands each message to
// the main loop, e.g. through g_main_context_invoke_full, freeing it on every path), runs
// OnInitDialog, shows the window and runs the main loop until the dialog calls
// InstallerView::ExitProcess. Returns the code given to ExitProcess.
int RunGtkFrontEnd(CVelkoraInstallerDlg& dialog);

// Main thread, after GtkFrontEndAvailable returned true: a modal message dialog with the warning
// icon, one OK button, `title` as its title and `text` as its message; returns when it closes.
void ShowAlreadyRunningMessageGtk(const std::string& title, const std::string& text);
