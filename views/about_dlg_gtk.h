// The About box: the application icon, the program's name and version, and an OK button.
// Window thread only.
#pragma once

#include <gtk/gtk.h>

namespace views {

class CAboutDlg {
 public:
  explicit CAboutDlg(GtkWindow* owner);
  ~CAboutDlg();
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  // Shows the box and waits until it is closed (OK, Escape, or the window manager's close).
  void DoModal();
  // Closes the box from outside (for example when the process is ending).
  void Close();

  GtkWidget* dialog() const { return dialog_; }

 private:
  GtkWidget* dialog_;
};

}  // namespace views
