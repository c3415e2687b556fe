// The look shared by the installer's windows: background colour, fonts, placing controls by
// dialog units, and per-widget CSS. Window thread only.
#pragma once

#include <gtk/gtk.h>

#include "views/dialog_units.h"

namespace views {

// RGB(251, 251, 251): the background of the installer window, its dialogs and image buttons.
constexpr double kWindowBackground = 251.0 / 255.0;

// Family list of the window's fonts: the face the design names first, then CJK sans faces
// that Linux desktops have.
extern const char kWindowFontFamilies[];

// The window's font of the given height (already multiplied by the display scale): height in
// pixels, weight 100 (thin), no italic. Caller frees it with pango_font_description_free.
PangoFontDescription* CreateWindowFont(int pixelHeight);

// Gives `label` the window font of `pixelHeight` pixels (through its attribute list, so that
// neither the theme nor the screen resolution changes it).
void SetLabelFont(GtkWidget* label, int pixelHeight);

// RGB(160, 160, 160): the thin frame around the borderless windows, where a dialog frame
// would be; it lies outside their client area.
constexpr double kWindowFrame = 160.0 / 255.0;

// Gives a borderless toplevel the window background and a one-pixel frame around its child.
void StyleBorderlessWindow(GtkWidget* window);

// Applies `css` to `widget` alone, above the theme.
void ApplyWidgetCss(GtkWidget* widget, const char* css);

// Sets the widget's size to `rect` (dialog units x scale) and puts it into `layout` there.
void PlaceControl(GtkLayout* layout, GtkWidget* widget, const DialogRect& rect, double scale);

// A layout of the given size in dialog units that paints the window background; the
// container of every control of a window. Its size does not depend on its children, so a long
// text can never grow the window.
GtkWidget* CreateDialogLayout(int widthUnits, int heightUnits, double scale);

// A push button with the window font of `pixelHeight` pixels and a padding small enough for
// the button heights of the templates.
GtkWidget* CreateTextButton(const char* text, int pixelHeight);

// A text that wraps and is centred horizontally; `centreVertically` also centres it in its
// height, otherwise it starts at the top.
GtkWidget* CreateCentredLabel(int pixelHeight, bool centreVertically);

}  // namespace views
