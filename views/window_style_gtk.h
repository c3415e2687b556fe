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

// A character of the window's texts (U+5B89, of "安装"): the face that draws it is the face in
// use, since the families of the list are chosen per character.
constexpr gunichar kWindowTextSample = 0x5B89;

// Ascent + descent in pixels of the face that draws kWindowTextSample with `font` at an em size
// of `em` pixels in `context`; 0 when no face can be loaded.
double WindowFontCellHeight(PangoContext* context, const PangoFontDescription* font, double em);

// The window's font whose cell height (ascent + descent of the face in use) is `cellHeight`
// pixels (already multiplied by the display scale), as a positive height asks of Windows; the
// em size that gives it is measured in `context`. Normal weight: the templates ask for 100,
// which Windows draws in the face's regular weight. No italic. Caller frees it with
// pango_font_description_free.
PangoFontDescription* CreateWindowFont(PangoContext* context, int cellHeight);

// Gives `label` the window font of `cellHeight` pixels (through its attribute list, so that
// neither the theme nor the screen resolution changes it).
void SetLabelFont(GtkWidget* label, int cellHeight);

// RGB(160, 160, 160): the thin frame around the borderless windows, where a dialog frame
// would be; it lies outside their client area.
constexpr double kWindowFrame = 160.0 / 255.0;

// Gives a borderless toplevel the window background and a one-pixel frame around its child.
void StyleBorderlessWindow(GtkWidget* window);

// Applies `css` to `widget` alone, above the theme.
void ApplyWidgetCss(GtkWidget* widget, const char* css);

// Sets the widget's size to `rect` (dialog units x scale) and puts it into `layout` there.
void PlaceControl(GtkLayout* layout, GtkWidget* widget, const DialogRect& rect, double scale);

// PlaceControl for a text: a long text wraps inside the control's width and what does not fit
// its height is cut off, as a static control clips; it never draws over the controls below.
void PlaceClippedText(GtkLayout* layout, GtkWidget* label, const DialogRect& rect, double scale);

// A layout of the given size in dialog units that paints the window background; the
// container of every control of a window. Its size does not depend on its children, so a long
// text can never grow the window.
GtkWidget* CreateDialogLayout(int widthUnits, int heightUnits, double scale);

// A flat push button (one-pixel frame, plain face, square corners, no theme relief) with the
// window font of `cellHeight` pixels and a padding small enough for the button heights of the
// templates.
GtkWidget* CreateTextButton(const char* text, int cellHeight);

// A text that wraps and is centred horizontally; `centreVertically` also centres it in its
// height, otherwise it starts at the top. Placed with PlaceClippedText, it keeps to its control.
GtkWidget* CreateCentredLabel(int cellHeight, bool centreVertically);

}  // namespace views
