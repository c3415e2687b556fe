/*
 * Defines a GtkLabel subtype that caps the heights it requests at a per-widget limit and clips its
 * drawing to its allocation. Each size request first asks GtkLabel and then lets Cap lower the
 * result. The limit starts at G_MAXINT, so an unset label sizes like a plain GtkLabel.
 * SetClippedLabelHeight lowers the limit and queues a new size negotiation.
 */
#include "views/clipped_label_gtk.h"

#include <algorithm>

namespace {

// The GtkLabel instance must come first, so a widget pointer of this type can be cast to this
// struct.
struct VelkoraClippedLabel {
  GtkLabel parent;
  int height;
};

struct VelkoraClippedLabelClass {
  GtkLabelClass parent;
};

G_DEFINE_TYPE(VelkoraClippedLabel, velkora_clipped_label, GTK_TYPE_LABEL)

int MaxHeight(GtkWidget* widget) { return reinterpret_cast<VelkoraClippedLabel*>(widget)->height; }

// Caps both sizes; a baseline of a cut text would lie outside, so there is none then.
void Cap(GtkWidget* widget, int* minimum, int* natural, int* minimumBaseline = nullptr,
         int* naturalBaseline = nullptr) {
  const int most = MaxHeight(widget);
  // Example: with a limit of 26 and GtkLabel asking 18 and 40, minimum stays 18, natural becomes
  // 26 and both baselines become -1.
  if (*natural <= most && *minimum <= most) return;
  *minimum = std::min(*minimum, most);
  *natural = std::min(*natural, most);
  if (minimumBaseline != nullptr) *minimumBaseline = -1;
  if (naturalBaseline != nullptr) *naturalBaseline = -1;
}

GtkWidgetClass* Parent() { return GTK_WIDGET_CLASS(velkora_clipped_label_parent_class); }

void PreferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  Parent()->get_preferred_height(widget, minimum, natural);
  Cap(widget, minimum, natural);
}

void PreferredHeightForWidth(GtkWidget* widget, int width, int* minimum, int* natural) {
  Parent()->get_preferred_height_for_width(widget, width, minimum, natural);
  Cap(widget, minimum, natural);
}

void PreferredHeightAndBaselineForWidth(GtkWidget* widget, int width, int* minimum, int* natural,
                                        int* minimumBaseline, int* naturalBaseline) {
  Parent()->get_preferred_height_and_baseline_for_width(widget, width, minimum, natural,
                                                        minimumBaseline, naturalBaseline);
  Cap(widget, minimum, natural, minimumBaseline, naturalBaseline);
}

gboolean Draw(GtkWidget* widget, cairo_t* cr) {
  // Save and restore keep the clip from outlasting this label's drawing; coordinates are the
  // widget's own, so the rectangle is exactly its allocation.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_clip(cr);
  const gboolean handled = Parent()->draw(widget, cr);
  cairo_restore(cr);
  return handled;
}

void velkora_clipped_label_init(VelkoraClippedLabel* label) { label->height = G_MAXINT; }

void velkora_clipped_label_class_init(VelkoraClippedLabelClass* labelClass) {
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(labelClass);
  widgetClass->get_preferred_height = PreferredHeight;
  widgetClass->get_preferred_height_for_width = PreferredHeightForWidth;
  widgetClass->get_preferred_height_and_baseline_for_width = PreferredHeightAndBaselineForWidth;
  widgetClass->draw = Draw;
}

}  // namespace

namespace views {

GtkWidget* CreateClippedLabel() {
  return GTK_WIDGET(g_object_new(velkora_clipped_label_get_type(), nullptr));
}

void SetClippedLabelHeight(GtkWidget* label, int height) {
  g_return_if_fail(G_TYPE_CHECK_INSTANCE_TYPE(label, velkora_clipped_label_get_type()));
  // Negative heights become 0; the resize makes GTK ask the size again under the new limit.
  reinterpret_cast<VelkoraClippedLabel*>(label)->height = std::max(height, 0);
  gtk_widget_queue_resize(label);
}

}  // namespace views
