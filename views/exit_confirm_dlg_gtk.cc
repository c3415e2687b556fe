/*
 * Builds the borderless modal exit question from fixed dialog-unit rectangles and maps its buttons
 * and keys to IDYES, IDNO or IDCANCEL. Every way out goes through End, which keeps only the first
 * result, hides the window and quits the nested main loop that DoModal runs. Show opens the dialog
 * without waiting, so a caller can end it later with End. The window lives as long as the object,
 * because the signal handlers receive this pointer.
 */
#include "views/exit_confirm_dlg_gtk.h"

#include "views/dialog_units.h"
#include "views/installer_texts.h"
#include "views/installer_view.h"
#include "views/window_style_gtk.h"

namespace views {
namespace {

constexpr int kWidthUnits = 260;
constexpr int kHeightUnits = 80;
// Positions and sizes in dialog units, scaled when placed; the trailing comment gives each
// control's template number.
constexpr DialogRect kCancelInstallRect{64, 53, 90, 19};     // 1010
constexpr DialogRect kContinueInstallRect{161, 53, 90, 19};  // 1011
constexpr DialogRect kQuestionRect{7, 17, 244, 34};          // 1012
constexpr int kFontHeight = 20;

}  // namespace

ExitConfirmDlg::ExitConfirmDlg(GtkWindow* owner, double scale)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, installer_texts::kExitConfirmQuestion);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  if (owner != nullptr) {
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  StyleBorderlessWindow(window_);

  GtkWidget* layout = CreateDialogLayout(kWidthUnits, kHeightUnits, scale);
  gtk_container_add(GTK_CONTAINER(window_), layout);

  // The font height scales with the display too, e.g. 20 at scale 1.25 gives 25.
  const int fontHeight = ScaledFontHeight(kFontHeight, scale);
  // Template (tab) order: 1010, 1011, 1012.
  cancelInstall_ = CreateTextButton(installer_texts::kCancelInstall, fontHeight);
  PlaceControl(GTK_LAYOUT(layout), cancelInstall_, kCancelInstallRect, scale);
  continueInstall_ = CreateTextButton(installer_texts::kContinueInstall, fontHeight);
  PlaceControl(GTK_LAYOUT(layout), continueInstall_, kContinueInstallRect, scale);
  question_ = CreateCentredLabel(fontHeight, /*centreVertically=*/true);
  gtk_label_set_text(GTK_LABEL(question_), installer_texts::kExitConfirmQuestion);
  PlaceClippedText(GTK_LAYOUT(layout), question_, kQuestionRect, scale);

  g_signal_connect(cancelInstall_, "clicked", G_CALLBACK(OnCancelInstall), this);
  g_signal_connect(continueInstall_, "clicked", G_CALLBACK(OnContinueInstall), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(layout, "button-press-event", G_CALLBACK(OnButtonPress), this);
  gtk_widget_show_all(layout);
}

ExitConfirmDlg::~ExitConfirmDlg() {
  // The handlers point at this object: the window goes with it.
  gtk_widget_destroy(window_);
}

void ExitConfirmDlg::Show() {
  // Clearing the result lets a dialog that ended before be shown and run again.
  result_ = 0;
  // The first tab stop has the focus when the dialog opens.
  gtk_window_set_focus(GTK_WINDOW(window_), cancelInstall_);
  gtk_window_present(GTK_WINDOW(window_));
}

int ExitConfirmDlg::DoModal() {
  Show();
  // Waits only while nothing has ended the dialog; End quits the loop, and afterwards the loop is
  // unreferenced and loop_ cleared so a later End finds no loop to quit.
  if (result_ == 0) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  return result_;
}

void ExitConfirmDlg::End(int result) {
  if (result_ != 0) {
    return;  // already ended; the first result stands
  }
  result_ = result;
  gtk_widget_hide(window_);
  // loop_ is null outside DoModal's wait, so after Show alone End only hides the window and
  // records the result.
  if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
  }
}

void ExitConfirmDlg::OnCancelInstall(GtkButton*, gpointer self) {
  static_cast<ExitConfirmDlg*>(self)->End(IDYES);
}

void ExitConfirmDlg::OnContinueInstall(GtkButton*, gpointer self) {
  static_cast<ExitConfirmDlg*>(self)->End(IDNO);
}

gboolean ExitConfirmDlg::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Escape counts as a cancel, the same result as the window manager's close.
  if (event->keyval == GDK_KEY_Escape) {
    static_cast<ExitConfirmDlg*>(self)->End(IDCANCEL);
    return TRUE;
  }
  return FALSE;  // Enter and Space press the focused button
}

gboolean ExitConfirmDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<ExitConfirmDlg*>(self)->End(IDCANCEL);
  return TRUE;  // the object destroys its window itself
}

gboolean ExitConfirmDlg::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  // Only a single press of the primary button starts a move; double presses and other buttons pass
  // on to GTK.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  // A press on the background moves the dialog, as a press on a caption bar would.
  gtk_window_begin_move_drag(GTK_WINDOW(static_cast<ExitConfirmDlg*>(self)->window_),
                             static_cast<int>(event->button), static_cast<int>(event->x_root),
                             static_cast<int>(event->y_root), event->time);
  return TRUE;
}

}  // namespace views
