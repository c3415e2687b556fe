// The installer window in GTK: a borderless window with the status line, the progress bar,
// the logo and the minimise button, and the hidden error view (error picture, error text, help
// and close buttons). It draws what the window's logic asks through InstallerView and hands the
// user's input to the logic through InstallerWindowHandlers. Window thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "views/about_dlg_gtk.h"
#include "views/exit_confirm_dlg_gtk.h"
#include "views/installer_dialog.h"
#include "views/installer_view.h"
#include "views/my_button_gtk.h"
#include "views/progress_bar_gtk.h"

namespace views {

// Where the window's input goes: the logic's handlers (CVelkoraInstallerDlg), or a test's.
struct InstallerWindowHandlers {
  // Keys and close commands before the window handles them; true means handled.
  std::function<bool(WindowInput)> preTranslateMessage;
  std::function<void(uint32_t command)> onSysCommand;
  std::function<void()> onButtonExit;   // 1001
  std::function<void()> onButtonMini;   // 1000
  std::function<void()> onButtonClose;  // 1008
  std::function<void()> onButtonHelp;   // 1007
  // The logic has finished: the front end leaves its main loop with `code`.
  std::function<void(int code)> onExitProcess;
};

class InstallerWindowGtk : public InstallerView {
 public:
  // Builds the window and its controls (not shown), fonts and measures scaled by `scale`.
  InstallerWindowGtk(InstallerWindowHandlers handlers, double scale);
  ~InstallerWindowGtk() override;
  InstallerWindowGtk(const InstallerWindowGtk&) = delete;
  InstallerWindowGtk& operator=(const InstallerWindowGtk&) = delete;

  // Shows the window centred on the screen.
  void Show();

  // ---- InstallerView ----
  std::string GetStatusText() override;
  void SetStatusText(const std::string& text) override;
  void ShowErrorView(const std::string& text) override;
  void SetMarquee(bool on) override;
  void SetProgressPos(int position) override;
  void HideWindow() override;
  void MinimizeWindow() override;
  int RunExitConfirm() override;
  void ShowAbout() override;
  void ExitProcess(int code) override;

  // ---- The controls, for the front end and for tests ----
  GtkWidget* window() const { return window_; }
  GtkWidget* statusText() const { return status_; }
  GtkWidget* errorText() const { return error_; }
  GtkWidget* helpButton() const { return help_; }
  GtkWidget* closeButton() const { return close_; }
  GtkWidget* contextMenu() const { return menu_; }
  MyButton& miniButton() { return mini_; }
  MyButton& exitButton() { return exit_; }
  MyButton& logoButton() { return logo_; }
  MyButton& errorPicture() { return errorPicture_; }
  ProgressBarGtk& progressBar() { return progress_; }
  // The confirmation or About box while it runs modally, else null.
  ExitConfirmDlg* activeConfirm() const { return activeConfirm_; }
  CAboutDlg* activeAbout() const { return activeAbout_; }
  double scale() const { return scale_; }

 private:
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnBackgroundPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnPopupMenu(GtkWidget*, gpointer self);
  static void OnAboutActivate(GtkMenuItem*, gpointer self);
  static void OnClicked(GtkButton* button, gpointer self);

  void BuildControls();
  void BuildContextMenu();
  bool ModalRunning() const { return activeConfirm_ != nullptr || activeAbout_ != nullptr; }
  void ClosedByWindowManager();

  InstallerWindowHandlers handlers_;
  const double scale_;
  GtkWidget* window_;
  GtkWidget* layout_ = nullptr;
  GtkWidget* status_ = nullptr;  // 1003
  GtkWidget* error_ = nullptr;   // 1006
  GtkWidget* help_ = nullptr;    // 1007
  GtkWidget* close_ = nullptr;   // 1008
  GtkWidget* menu_ = nullptr;    // the right-click menu with the About entry
  MyButton mini_;                // 1000
  MyButton exit_;                // 1001
  MyButton logo_;                // 1004
  MyButton errorPicture_;        // 1009
  ProgressBarGtk progress_;      // 1002
  ExitConfirmDlg* activeConfirm_ = nullptr;
  CAboutDlg* activeAbout_ = nullptr;
};

// "关于 VelkoraInstaller(&A)..." with GTK's mnemonic mark: "&" becomes "_", "&&" a plain "&",
// and a plain "_" is doubled so that it stays a character.
std::string MnemonicFromAmpersand(const std::string& text);

}  // namespace views
