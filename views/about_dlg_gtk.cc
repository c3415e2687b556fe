/*
 * Builds a modal GTK dialog with the application icon, the about line and an OK button. DoModal
 * can show it any number of times, and Close can end it from outside. The object holds its own
 * reference to the dialog from construction until the destructor, so the widget stays valid
 * between runs.
 */
#include "views/about_dlg_gtk.h"

#include "views/dialog_units.h"
#include "views/image_resources_gtk.h"
#include "views/installer_texts.h"

namespace views {
namespace {

// 170 x 62 dialog units at the standard scale; the box is an ordinary dialog with a caption,
// so it keeps the desktop's own font and scaling.
constexpr int kWidthUnits = 170;
constexpr int kHeightUnits = 62;

}  // namespace

CAboutDlg::CAboutDlg(GtkWindow* owner)
    : dialog_(gtk_dialog_new_with_buttons(
          installer_texts::kAboutCaption, owner,
          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
          installer_texts::kAboutOk, GTK_RESPONSE_OK, nullptr)) {
  // Adds a reference owned by this object, dropped by the unref in the destructor after
  // gtk_widget_destroy.
  g_object_ref_sink(dialog_);
  GtkWindow* window = GTK_WINDOW(dialog_);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_default_size(window, DialogUnitsToPixelsX(kWidthUnits, 1.0),
                              DialogUnitsToPixelsY(kHeightUnits, 1.0));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (GdkPixbuf* icon = ApplicationIcon(32)) {
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
    // The image took its own reference to the pixbuf; this drops the one ApplicationIcon handed
    // over.
    g_object_unref(icon);
  }
  GtkWidget* line = gtk_label_new(installer_texts::kAboutLine);
  gtk_label_set_xalign(GTK_LABEL(line), 0.0f);
  gtk_box_pack_start(GTK_BOX(row), line, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), row);
  gtk_widget_show_all(row);
}

CAboutDlg::~CAboutDlg() {
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
}

void CAboutDlg::DoModal() {
  gtk_dialog_run(GTK_DIALOG(dialog_));
  // gtk_dialog_run shows the dialog and returns on any response, including the one Close sends;
  // hiding keeps the widget for the next DoModal.
  gtk_widget_hide(dialog_);
}

void CAboutDlg::Close() { gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CLOSE); }

}  // namespace views
