// The entry points of the GTK front end (views/gtk_front_end.h). Main thread only.
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "utils/system/display.h"
#include "views/gtk_front_end.h"
#include "views/image_resources_gtk.h"
#include "views/installer_dialog.h"
#include "views/installer_window_gtk.h"
#include "views/screen_dpi_gtk.h"
#include "views/window_message_queue_gtk.h"

namespace {

views::InstallerWindowHandlers HandlersFor(CVelkoraInstallerDlg& dialog) {
  views::InstallerWindowHandlers handlers;
  handlers.preTranslateMessage = [&dialog](WindowInput input) {
    return dialog.PreTranslateMessage(input);
  };
  handlers.onSysCommand = [&dialog](uint32_t command) { dialog.OnSysCommand(command); };
  handlers.onButtonExit = [&dialog] { dialog.OnBnClickedButtonExit(); };
  handlers.onButtonMini = [&dialog] { dialog.OnBnClickedButtonMini(); };
  handlers.onButtonClose = [&dialog] { dialog.OnBnClickedButtonClose(); };
  handlers.onButtonHelp = [&dialog] { dialog.OnBnClickedButtonHelp(); };
  return handlers;
}

}  // namespace

bool GtkFrontEndAvailable(int argc, char** argv) {
  // gtk_init_check removes the options it takes from the vector it is given.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int copyCount = argc;
  char** copyArgv = copy.data();
  return gtk_init_check(&copyCount, &copyArgv) != FALSE;
}

int RunGtkFrontEnd(CVelkoraInstallerDlg& dialog) {
  Utils::SetScreenDpiSource(&views::GtkScreenDpiSource());
  // Dialogs without an owner (and the taskbar) show the application icon too.
  if (GList* icons = views::ApplicationIconList()) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  bool exited = false;
  int exitCode = 0;
  views::InstallerWindowHandlers handlers = HandlersFor(dialog);
  handlers.onExitProcess = [&exited, &exitCode](int code) {
    exited = true;
    exitCode = code;
    if (gtk_main_level() > 0) {
      gtk_main_quit();
    }
  };
  views::InstallerWindowGtk window(std::move(handlers), Utils::GetDpiScale());

  std::shared_ptr<views::WindowMessageQueue> queue = views::WindowMessageQueue::Create(
      [&dialog](WindowMessage message) { dialog.HandleWindowMessage(std::move(message)); });
  dialog.Attach(&window, queue->Poster());
  dialog.OnInitDialog();
  if (!exited) {
    window.Show();
    gtk_main();
  }
  // Messages that arrive from now on (the worker may still be ending) are freed unhandled.
  queue->Close();
  return exitCode;
}

void ShowAlreadyRunningMessageGtk(const std::string& title, const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // GTK 3 message dialogs show no icon of their own; the warning sign goes before the text.
  GtkWidget* row =
      gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)));
  if (GTK_IS_BOX(row)) {
    GtkWidget* sign = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(sign, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), sign, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(row), sign, 0);
    gtk_widget_show(sign);
  }
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  if (GList* icons = views::ApplicationIconList()) {
    gtk_window_set_icon_list(GTK_WINDOW(box), icons);
    g_list_free_full(icons, g_object_unref);
  }
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}
