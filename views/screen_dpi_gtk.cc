#include "views/screen_dpi_gtk.h"

#include <gtk/gtk.h>

#include <cmath>

namespace views {

int GtkScreenDpi() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) {
    return 0;
  }
  // GTK reads the desktop's setting ("gtk-xft-dpi", in 1/1024 dots per inch, from XSETTINGS or
  // else the Xft.dpi resource) when the screen's settings object is created, and passes it to
  // the screen's resolution; make sure that has happened before asking.
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  const double resolution = gdk_screen_get_resolution(screen);
  if (resolution > 0) {
    return static_cast<int>(std::lround(resolution));
  }
  int xftDpi = -1;
  if (settings != nullptr) {
    g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
  }
  if (xftDpi > 0) {
    return static_cast<int>(std::lround(xftDpi / 1024.0));
  }
  return 0;
}

Utils::ScreenDpiSource& GtkScreenDpiSource() {
  class GdkScreenDpi : public Utils::ScreenDpiSource {
   public:
    int ScreenDpi() override { return GtkScreenDpi(); }
  };
  static GdkScreenDpi source;
  return source;
}

}  // namespace views
