/*
 * Builds the borderless installer window from dialog-unit rectangles scaled by `scale_`, carries
 * out the InstallerView calls by showing, hiding and filling its controls, and turns GTK signals
 * into calls on InstallerWindowHandlers. Escape, Enter and window-manager close requests go
 * through `preTranslateMessage`; button clicks are matched to their handler by widget; a right
 * click or the menu key opens a menu whose About entry sends IDM_ABOUTBOX. While a confirmation or
 * About box runs modally, `activeConfirm_` or `activeAbout_` points at it, so OnDelete ignores
 * close requests and ExitProcess can end the box before hiding the window.
 */
#include "views/installer_window_gtk.h"

#include "views/dialog_units.h"
#include "views/image_resources_gtk.h"
#include "views/installer_texts.h"
#include "views/window_style_gtk.h"

namespace views {
namespace {

// Dialog 102 and its controls, in dialog units.
constexpr int kWidthUnits = 431;
constexpr int kHeightUnits = 185;
// The trailing numbers are the control numbers that the header's field comments use for the same
// controls.
constexpr DialogRect kMiniRect{401, 16, 10, 10};          // 1000
constexpr DialogRect kExitRect{381, 16, 10, 10};          // 1001
constexpr DialogRect kStatusRect{15, 55, 403, 45};        // 1003
constexpr DialogRect kProgressRect{30, 100, 373, 10};     // 1002
constexpr DialogRect kLogoRect{173, 139, 88, 17};         // 1004
constexpr DialogRect kErrorRect{15, 113, 403, 43};        // 1006
constexpr DialogRect kHelpRect{321, 157, 46, 19};         // 1007
constexpr DialogRect kCloseRect{374, 157, 46, 19};        // 1008
constexpr DialogRect kErrorPictureRect{189, 53, 66, 40};  // 1009

constexpr int kStatusFont = 25;
constexpr int kErrorFont = 23;
constexpr int kButtonFont = 20;

constexpr char kImageType[] = "PNG";

// GTK colours take channels from 0 to 1, so each 0–255 value is divided by 255; for example 182 /
// 255 is about 0.714.
constexpr Rgb kBarBackground{182 / 255.0, 182 / 255.0, 182 / 255.0};
constexpr Rgb kBarColour{69 / 255.0, 146 / 255.0, 253 / 255.0};

}  // namespace

// Walks the text once; for example "A&&B_&C" becomes "A&B___C": "&&" gives "&", "_" gives "__",
// "&C" gives "_C".
std::string MnemonicFromAmpersand(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // A lone "&" as the last character has no partner to check and becomes "_".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Members are initialised in declaration order, so `window_` exists before the buttons, layout and
// menu are made and attached to it.
InstallerWindowGtk::InstallerWindowGtk(InstallerWindowHandlers handlers, double scale)
    : handlers_(std::move(handlers)),
      scale_(scale),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      mini_(installer_texts::kMinimizeButtonName),
      exit_(installer_texts::kExitButtonName),
      logo_(installer_texts::kLogoName),
      errorPicture_(installer_texts::kErrorPictureName) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, installer_texts::kWindowTitle);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // The window keeps its own references to the icons, so the list and this function's references
  // are dropped right after.
  if (GList* icons = ApplicationIconList()) {
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  }
  StyleBorderlessWindow(window_);
  // Every handler gets `this` as user data, so this object must outlive the window; the destructor
  // destroys `window_` first thing.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "popup-menu", G_CALLBACK(OnPopupMenu), this);

  layout_ = CreateDialogLayout(kWidthUnits, kHeightUnits, scale_);
  gtk_container_add(GTK_CONTAINER(window_), layout_);
  // Presses on the layout's background, not on a control, drive dragging and the context menu.
  g_signal_connect(layout_, "button-press-event", G_CALLBACK(OnBackgroundPress), this);
  BuildControls();
  BuildContextMenu();
}

InstallerWindowGtk::~InstallerWindowGtk() {
  // The handlers point at this object; the menu is attached to the window and goes with it.
  gtk_widget_destroy(window_);
}

void InstallerWindowGtk::BuildControls() {
  GtkLayout* layout = GTK_LAYOUT(layout_);
  // Template (tab) order.
  PlaceControl(layout, mini_.widget(), kMiniRect, scale_);
  PlaceControl(layout, exit_.widget(), kExitRect, scale_);
  status_ = CreateCentredLabel(ScaledFontHeight(kStatusFont, scale_), /*centreVertically=*/false);
  PlaceClippedText(layout, status_, kStatusRect, scale_);
  PlaceControl(layout, progress_.widget(), kProgressRect, scale_);
  PlaceControl(layout, logo_.widget(), kLogoRect, scale_);
  error_ = CreateCentredLabel(ScaledFontHeight(kErrorFont, scale_), /*centreVertically=*/false);
  PlaceClippedText(layout, error_, kErrorRect, scale_);
  help_ = CreateTextButton(installer_texts::kHelpButton, ScaledFontHeight(kButtonFont, scale_));
  PlaceControl(layout, help_, kHelpRect, scale_);
  close_ = CreateTextButton(installer_texts::kCloseButton, ScaledFontHeight(kButtonFont, scale_));
  PlaceControl(layout, close_, kCloseRect, scale_);
  PlaceControl(layout, errorPicture_.widget(), kErrorPictureRect, scale_);

  // A missing image leaves its button blank; the window does not look at the results.
  mini_.LoadPng(IDB_PNG_MINI, kImageType);
  exit_.LoadPng(IDB_PNG_CLOSE, kImageType);
  errorPicture_.LoadPng(IDB_PNG_ERROR, kImageType);
  logo_.LoadPng(IDB_PNG_LOGO, kImageType);

  // SetProgressPos positions are read against this 0 to 100 range.
  progress_.SetBkColor(kBarBackground);
  progress_.SetBarColor(kBarColour, kBarColour);
  progress_.SetRange(0, 100);
  progress_.SetPos(0);
  progress_.SetStep(1);

  g_signal_connect(mini_.widget(), "clicked", G_CALLBACK(OnClicked), this);
  g_signal_connect(exit_.widget(), "clicked", G_CALLBACK(OnClicked), this);
  g_signal_connect(help_, "clicked", G_CALLBACK(OnClicked), this);
  g_signal_connect(close_, "clicked", G_CALLBACK(OnClicked), this);

  // Shown at start: the progress view and the minimise button. The close button 1001 is
  // never shown; the error view waits for ShowErrorView.
  for (GtkWidget* shown : {mini_.widget(), status_, progress_.widget(), logo_.widget()}) {
    gtk_widget_show(shown);
  }
  // Only the layout is shown here; the window itself stays hidden until Show().
  gtk_widget_show(layout_);
}

void InstallerWindowGtk::BuildContextMenu() {
  menu_ = gtk_menu_new();
  // The About text uses "&" for its access key, while GTK's mnemonic label needs "_", so it is
  // converted first.
  const std::string label = MnemonicFromAmpersand(installer_texts::kAboutMenuItem);
  GtkWidget* about = gtk_menu_item_new_with_mnemonic(label.c_str());
  g_signal_connect(about, "activate", G_CALLBACK(OnAboutActivate), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), about);
  gtk_widget_show(about);
  gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
}

void InstallerWindowGtk::Show() { gtk_window_present(GTK_WINDOW(window_)); }

// The label owns the returned text; it is copied into the std::string that is returned.
std::string InstallerWindowGtk::GetStatusText() { return gtk_label_get_text(GTK_LABEL(status_)); }

void InstallerWindowGtk::SetStatusText(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

// Nothing in this file shows the progress view again, so the error view stays until the window
// goes.
void InstallerWindowGtk::ShowErrorView(const std::string& text) {
  for (GtkWidget* hidden : {status_, progress_.widget(), logo_.widget()}) {
    gtk_widget_hide(hidden);
  }
  for (GtkWidget* shown : {errorPicture_.widget(), error_, help_, close_}) {
    gtk_widget_show(shown);
  }
  gtk_label_set_text(GTK_LABEL(error_), text.c_str());
}

void InstallerWindowGtk::SetMarquee(bool on) { progress_.SetMarquee(on); }

void InstallerWindowGtk::SetProgressPos(int position) { progress_.SetPos(position); }

void InstallerWindowGtk::HideWindow() { gtk_widget_hide(window_); }

void InstallerWindowGtk::MinimizeWindow() { gtk_window_iconify(GTK_WINDOW(window_)); }

// The box lives on this stack frame; `activeConfirm_` points at it only while DoModal runs, and is
// null again before the result is returned.
int InstallerWindowGtk::RunExitConfirm() {
  ExitConfirmDlg confirm(GTK_WINDOW(window_), scale_);
  activeConfirm_ = &confirm;
  const int result = confirm.DoModal();
  activeConfirm_ = nullptr;
  return result;
}

void InstallerWindowGtk::ShowAbout() {
  CAboutDlg about(GTK_WINDOW(window_));
  activeAbout_ = &about;
  about.DoModal();
  activeAbout_ = nullptr;
}

// Ending an open box makes its DoModal return, after which RunExitConfirm or ShowAbout clears the
// pointer. The window is only hidden here; it is destroyed with this object.
void InstallerWindowGtk::ExitProcess(int code) {
  // The process ends here: a box that is still open closes as if the user had dismissed it.
  if (activeConfirm_ != nullptr) {
    activeConfirm_->End(IDCANCEL);
  }
  if (activeAbout_ != nullptr) {
    activeAbout_->Close();
  }
  gtk_widget_hide(window_);
  if (handlers_.onExitProcess) {
    handlers_.onExitProcess(code);
  }
}

// With no hook set, a close request does nothing.
void InstallerWindowGtk::ClosedByWindowManager() {
  // A close request that the hook does not take becomes the dialog's cancel command.
  if (handlers_.preTranslateMessage && !handlers_.preTranslateMessage(INPUT_SYS_CLOSE)) {
    handlers_.preTranslateMessage(INPUT_CANCEL_COMMAND);
  }
}

// Only Escape and the three Enter keys reach the hook; every other key returns FALSE, so GTK
// handles it normally.
gboolean InstallerWindowGtk::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  WindowInput input = INPUT_OTHER;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      input = INPUT_KEY_ESCAPE;
      break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      input = INPUT_KEY_ENTER;
      break;
    default:
      return FALSE;
  }
  // An empty hook, or a hook that returns false, leaves Escape and Enter to GTK's own handling.
  return window->handlers_.preTranslateMessage && window->handlers_.preTranslateMessage(input);
}

gboolean InstallerWindowGtk::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  // While a box runs modally the window takes no input, as a disabled owner would not.
  if (!window->ModalRunning()) {
    window->ClosedByWindowManager();
  }
  // Returning TRUE stops GTK's default handler, which would destroy the window.
  return TRUE;  // the window is never destroyed by a close request
}

gboolean InstallerWindowGtk::OnBackgroundPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  // Double and triple clicks arrive as other event types and return FALSE, so a second press of a
  // double click starts no second drag.
  if (event->type != GDK_BUTTON_PRESS) {
    return FALSE;
  }
  if (event->button == GDK_BUTTON_PRIMARY) {
    // The window has no caption bar: any point of its background drags it.
    gtk_window_begin_move_drag(GTK_WINDOW(window->window_), static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                               event->time);
    return TRUE;
  }
  if (event->button == GDK_BUTTON_SECONDARY) {
    // GdkEvent is a union whose members all start with the event type, so the button event can be
    // passed as a GdkEvent.
    gtk_menu_popup_at_pointer(GTK_MENU(window->menu_), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  // Other buttons, such as the middle one, are left to GTK.
  return FALSE;
}

// Emitted for the keyboard's menu key; with no pointer position to use, the menu opens at the
// layout's top-left corner.
gboolean InstallerWindowGtk::OnPopupMenu(GtkWidget*, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  gtk_menu_popup_at_widget(GTK_MENU(window->menu_), window->layout_, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  return TRUE;
}

void InstallerWindowGtk::OnAboutActivate(GtkMenuItem*, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  if (window->handlers_.onSysCommand) {
    window->handlers_.onSysCommand(IDM_ABOUTBOX);
  }
}

// A widget that matches none of the four buttons, or a button whose handler is empty, does
// nothing.
void InstallerWindowGtk::OnClicked(GtkButton* button, gpointer self) {
  auto* window = static_cast<InstallerWindowGtk*>(self);
  const InstallerWindowHandlers& handlers = window->handlers_;
  const GtkWidget* clicked = GTK_WIDGET(button);
  const std::function<void()>* handler = nullptr;
  if (clicked == window->mini_.widget()) {
    handler = &handlers.onButtonMini;
  } else if (clicked == window->exit_.widget()) {
    handler = &handlers.onButtonExit;
  } else if (clicked == window->help_) {
    handler = &handlers.onButtonHelp;
  } else if (clicked == window->close_) {
    handler = &handlers.onButtonClose;
  }
  if (handler != nullptr && *handler) {
    (*handler)();
  }
}

}  // namespace views
