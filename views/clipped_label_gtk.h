// A GtkLabel that keeps to the height of its control, as a static control does: it never asks
// for more than that height (so GtkLayout does not give a wrapped long text a taller place) and
// never draws outside its allocation (GtkLabel draws its whole text otherwise, past its
// allocation and over whatever lies below). Window thread only.
#pragma once

#include <gtk/gtk.h>

namespace views {

// A new, empty clipped label; until SetClippedLabelHeight it asks for what its text needs.
GtkWidget* CreateClippedLabel();

// The most the label asks for, in pixels: the height of its control.
void SetClippedLabelHeight(GtkWidget* label, int height);

}  // namespace views
