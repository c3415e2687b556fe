// ExitConfirmDlg: the question asked before a running installation is cancelled. A small
// borderless dialog centred over its owner, with the window background, the question and two
// buttons; it is dragged by its background. Window thread only.
#pragma once

#include <gtk/gtk.h>

namespace views {

class ExitConfirmDlg {
 public:
  // Builds the dialog (hidden) for `owner`, fonts scaled by `scale`.
  ExitConfirmDlg(GtkWindow* owner, double scale);
  ~ExitConfirmDlg();
  ExitConfirmDlg(const ExitConfirmDlg&) = delete;
  ExitConfirmDlg& operator=(const ExitConfirmDlg&) = delete;

  // Shows the dialog and waits in a nested main loop until it ends: IDYES for "取消安装",
  // IDNO for "继续安装", IDCANCEL for Escape, the window manager's close, or End(IDCANCEL).
  int DoModal();
  // Shows the dialog with the focus on "取消安装" without waiting (DoModal's first half).
  void Show();
  // Ends the dialog with `result` (hides it and leaves DoModal's loop).
  void End(int result);
  // The result so far; 0 while the dialog has not ended.
  int result() const { return result_; }

  GtkWidget* window() const { return window_; }
  GtkWidget* cancelInstallButton() const { return cancelInstall_; }
  GtkWidget* continueInstallButton() const { return continueInstall_; }
  GtkWidget* questionLabel() const { return question_; }

 private:
  static void OnCancelInstall(GtkButton*, gpointer self);
  static void OnContinueInstall(GtkButton*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);

  GtkWidget* window_;
  GtkWidget* question_;
  GtkWidget* cancelInstall_;
  GtkWidget* continueInstall_;
  GMainLoop* loop_ = nullptr;  // set while DoModal waits
  int result_ = 0;
};

}  // namespace views
