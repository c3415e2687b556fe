// MyButton: a button that shows one PNG image from the executable's resources, scaled to the
// button over the window background. It looks the same in every state (normal, pressed,
// focused, disabled) and draws no focus ring, but still emits "clicked". Window thread only.
#pragma once

#include <gtk/gtk.h>

#include "views/image_resources_gtk.h"

namespace views {

class MyButton {
 public:
  // `accessibleName` is what assistive technologies read (the button's text in the template,
  // which is never drawn).
  explicit MyButton(const char* accessibleName);
  ~MyButton();
  MyButton(const MyButton&) = delete;
  MyButton& operator=(const MyButton&) = delete;

  // Loads the button's image from resource `number` of type `type` (e.g. 137, "PNG"). True
  // when found and decoded; otherwise the button keeps no image and draws only its fill.
  bool LoadPng(int number, const char* type);
  bool HasImage() const { return image_ != nullptr; }

  GtkWidget* widget() const { return widget_; }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void DrawItem(cairo_t* cr);

  GtkWidget* widget_;  // a GtkButton; one reference held here
  CairoSurfacePtr image_;
};

}  // namespace views
