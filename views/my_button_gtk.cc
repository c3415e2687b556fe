#include "views/my_button_gtk.h"

#include "views/window_style_gtk.h"

namespace views {

MyButton::MyButton(const char* accessibleName) : widget_(gtk_button_new()) {
  g_object_ref_sink(widget_);
  // The image fills the whole button: no padding, border or theme minimum size.
  ApplyWidgetCss(widget_,
                 "button { min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 0;"
                 " box-shadow: none; background: none; outline-width: 0; }");
  gtk_button_set_relief(GTK_BUTTON(widget_), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(widget_, FALSE);
  atk_object_set_name(gtk_widget_get_accessible(widget_), accessibleName);
  // Connected before the class handler: returning TRUE from it replaces all of the theme's
  // drawing (frame, state colours, focus ring) with ours.
  g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
}

MyButton::~MyButton() {
  // By data: destroying the widget has removed its handlers already when it left a window.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
}

bool MyButton::LoadPng(int number, const char* type) {
  return LoadImageFromResource(number, type, image_);
}

gboolean MyButton::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<MyButton*>(self)->DrawItem(cr);
  return TRUE;
}

void MyButton::DrawItem(cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(widget_);
  const int height = gtk_widget_get_allocated_height(widget_);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source_rgb(cr, kWindowBackground, kWindowBackground, kWindowBackground);
  cairo_fill(cr);
  if (image_ != nullptr && width > 0 && height > 0) {
    const int imageWidth = cairo_image_surface_get_width(image_.get());
    const int imageHeight = cairo_image_surface_get_height(image_.get());
    if (imageWidth > 0 && imageHeight > 0) {
      // The whole image into the whole button, without keeping its aspect ratio.
      cairo_scale(cr, static_cast<double>(width) / imageWidth,
                  static_cast<double>(height) / imageHeight);
      cairo_set_source_surface(cr, image_.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
      cairo_paint(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace views
