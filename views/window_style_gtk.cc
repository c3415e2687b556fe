/*
 * Gives the installer's GTK windows their shared look and places their controls. CreateWindowFont
 * finds the em size for a wanted cell height by passing WindowFontCellHeight as the measure to
 * EmSizeForCellHeight. SetLabelFont, CreateTextButton and CreateCentredLabel then apply that font
 * to their labels. Controls go into the fixed-size layout from CreateDialogLayout through
 * PlaceControl, and PlaceClippedText also caps a label's height. All calls belong on the window
 * thread.
 */
#include "views/window_style_gtk.h"

#include <string>

#include "views/clipped_label_gtk.h"

namespace views {

const char kWindowFontFamilies[] = "微软雅黑,Noto Sans CJK SC,WenQuanYi Micro Hei";

double WindowFontCellHeight(PangoContext* context, const PangoFontDescription* font, double em) {
  // Sizing a copy leaves the caller's const description and its size untouched; the copy is freed
  // before returning.
  PangoFontDescription* sized = pango_font_description_copy(font);
  // Pango sizes are in units of 1/PANGO_SCALE (1024) pixel, so an em of 12 px becomes 12288.
  pango_font_description_set_absolute_size(sized, em * PANGO_SCALE);
  double cell = 0.0;
  // Asking a zh-cn fontset for the sample character picks the family of the list that really draws
  // it, so the measurement is of the face in use.
  PangoFontset* fontset =
      pango_context_load_fontset(context, sized, pango_language_from_string("zh-cn"));
  if (fontset != nullptr) {
    PangoFont* face = pango_fontset_get_font(fontset, kWindowTextSample);
    if (face != nullptr) {
      PangoFontMetrics* metrics = pango_font_get_metrics(face, nullptr);
      // Metrics come in Pango units: ascent 11264 plus descent 3072 is 14336, which gives a cell
      // of 14.0 px.
      cell = static_cast<double>(pango_font_metrics_get_ascent(metrics) +
                                 pango_font_metrics_get_descent(metrics)) /
             PANGO_SCALE;
      pango_font_metrics_unref(metrics);
      // pango_fontset_get_font hands back a new reference, so it is dropped here.
      g_object_unref(face);
    }
    g_object_unref(fontset);
  }
  pango_font_description_free(sized);
  return cell;
}

PangoFontDescription* CreateWindowFont(PangoContext* context, int cellHeight) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kWindowFontFamilies);
  pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
  // The measure sees the family, weight and style set above. WindowFontCellHeight sizes its own
  // copy, so the search never changes `font` before the final size is set below.
  const double em = EmSizeForCellHeight(cellHeight, [context, font](double size) {
    return WindowFontCellHeight(context, font, size);
  });
  pango_font_description_set_absolute_size(font, em * PANGO_SCALE);
  return font;
}

void SetLabelFont(GtkWidget* label, int cellHeight) {
  // Measuring in the label's own Pango context matches the context that will draw it.
  PangoFontDescription* font = CreateWindowFont(gtk_widget_get_pango_context(label), cellHeight);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  // The attribute holds its own copy of the description, and the label keeps a reference to the
  // list, so both can be released here.
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  pango_font_description_free(font);
}

void ApplyWidgetCss(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so the CSS stays in effect after
  // this unref.
  g_object_unref(provider);
}

namespace {

gboolean DrawWindowFrame(GtkWidget* window, cairo_t* cr, gpointer) {
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  cairo_save(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgb(cr, kWindowFrame, kWindowFrame, kWindowFrame);
  // The half-pixel offsets put the line on pixel centres, so it covers exactly the outermost ring:
  // for a 400 px wide window it runs from 0.5 to 399.5.
  cairo_rectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0);
  cairo_stroke(cr);
  cairo_restore(cr);
  // FALSE lets any later draw handlers run too.
  return FALSE;
}

}  // namespace

void StyleBorderlessWindow(GtkWidget* window) {
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  ApplyWidgetCss(window, "window { background-color: rgb(251, 251, 251); }");
  // The one-pixel border keeps the child off the outer ring that DrawWindowFrame strokes.
  gtk_container_set_border_width(GTK_CONTAINER(window), 1);
  // After the window's own drawing, which has painted the background and the children.
  g_signal_connect_after(window, "draw", G_CALLBACK(DrawWindowFrame), nullptr);
}

void PlaceControl(GtkLayout* layout, GtkWidget* widget, const DialogRect& rect, double scale) {
  const PixelRect pixels = DialogRectToPixels(rect, scale);
  gtk_widget_set_size_request(widget, pixels.width, pixels.height);
  gtk_layout_put(layout, widget, pixels.x, pixels.y);
}

void PlaceClippedText(GtkLayout* layout, GtkWidget* label, const DialogRect& rect, double scale) {
  PlaceControl(layout, label, rect, scale);
  SetClippedLabelHeight(label, DialogRectToPixels(rect, scale).height);
}

GtkWidget* CreateDialogLayout(int widthUnits, int heightUnits, double scale) {
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  const int width = DialogUnitsToPixelsX(widthUnits, scale);
  const int height = DialogUnitsToPixelsY(heightUnits, scale);
  gtk_layout_set_size(GTK_LAYOUT(layout), width, height);
  // gtk_layout_set_size only sets the scrollable area; the size request makes the widget itself
  // ask for that size.
  gtk_widget_set_size_request(layout, width, height);
  ApplyWidgetCss(layout, "layout { background-color: rgb(251, 251, 251); }");
  // The background takes the clicks that drag the window and open its menu.
  gtk_widget_add_events(layout, GDK_BUTTON_PRESS_MASK);
  return layout;
}

GtkWidget* CreateTextButton(const char* text, int cellHeight) {
  GtkWidget* button = gtk_button_new_with_label(text);
  SetLabelFont(gtk_bin_get_child(GTK_BIN(button)), cellHeight);
  // The templates' buttons are flat: a plain face in a one-pixel frame, square corners, no
  // gradient or shadow of the theme; hover and press only tint the face.
  ApplyWidgetCss(button,
                 "button { padding: 0 4px; min-height: 0; min-width: 0; border-radius: 0;"
                 " border: 1px solid rgb(173, 173, 173); background-image: none;"
                 " background-color: rgb(225, 225, 225); box-shadow: none; text-shadow: none;"
                 " outline-offset: -3px; }"
                 " button:hover { background-color: rgb(229, 241, 251);"
                 " border-color: rgb(0, 120, 215); }"
                 " button:active { background-color: rgb(204, 228, 247);"
                 " border-color: rgb(0, 84, 153); }");
  // Clicking the button does not take keyboard focus from the control that holds it.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

GtkWidget* CreateCentredLabel(int cellHeight, bool centreVertically) {
  GtkWidget* label = CreateClippedLabel();
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // A word wider than the control breaks between characters instead of overflowing it.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_xalign(GTK_LABEL(label), 0.5f);
  gtk_label_set_yalign(GTK_LABEL(label), centreVertically ? 0.5f : 0.0f);
  SetLabelFont(label, cellHeight);
  return label;
}

}  // namespace views
