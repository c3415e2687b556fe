// Helpers for the window tests (*_ui_test.cc, which link the GTK layer and run under Xvfb):
// pumping the main loop in bounded steps, synthesising input, and rendering widgets into
// images whose pixels the tests read and which are saved into the build folder.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace testing_support {

// Handles what the main loop has ready, up to a bound, without waiting.
inline void PumpEvents(int bound = 2000) {
  for (int i = 0; i < bound && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

// Runs the main loop until `done` holds or about `limitMs` milliseconds have passed (a guard
// for round trips to the X server, not a measure of anything). Returns `done()`.
template <typename Done>
bool PumpUntil(Done done, int limitMs = 5000) {
  for (int waited = 0; !done() && waited < limitMs; ++waited) {
    PumpEvents();
    if (!done()) {
      g_usleep(1000);
    }
  }
  PumpEvents();
  return done();
}

// Shows a toplevel and waits until it is mapped and laid out.
inline bool ShowAndWait(GtkWidget* toplevel) {
  gtk_widget_show(toplevel);
  return PumpUntil([toplevel] {
    return gtk_widget_get_mapped(toplevel) && gtk_widget_get_allocated_width(toplevel) > 1;
  });
}

// Lays out a toplevel now (as its next frame would), after controls were shown, hidden or
// given new texts. Handles nothing else of the main loop, so no timer fires.
inline void Settle(GtkWidget* toplevel) { gtk_container_check_resize(GTK_CONTAINER(toplevel)); }

struct Pixel {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Pixel& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "RGB(" << p.red << ", " << p.green << ", " << p.blue << ")";
}

// A widget rendered the way GTK paints it on screen (gtk_widget_draw into an image of the
// widget's allocated size).
class Snapshot {
 public:
  explicit Snapshot(GtkWidget* widget)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                            gtk_widget_get_allocated_width(widget),
                                            gtk_widget_get_allocated_height(widget))) {
    cairo_t* cr = cairo_create(surface_);
    // An unpainted pixel shows up as magenta, never as a plausible colour.
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~Snapshot() { cairo_surface_destroy(surface_); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

  Pixel At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const uint32_t value = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return Pixel{static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                 static_cast<int>(value & 0xFF)};
  }

  // Pixels in [x0, x1) x [y0, y1) that differ from `colour`.
  int CountOther(int x0, int y0, int x1, int y1, Pixel colour) const {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (!(At(x, y) == colour)) {
          ++count;
        }
      }
    }
    return count;
  }

  // Saves the image as <build>/screenshots/<name>.png; returns the path.
  std::string Save(const std::string& name) const {
    const std::string dir = std::string(VELKORA_BIN_DIR) + "/../screenshots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    const std::string path = dir + "/" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(surface_, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    return path;
  }

 private:
  cairo_surface_t* surface_;
};

// Height in pixels of one laid-out line of Chinese text in `label`'s font (from its attributes):
// the cell height, ascent + descent, of the face that draws it.
inline int TextCellHeight(GtkWidget* label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, "安装程序");
  pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(label)));
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height;
}

// A key press and release as the keyboard would deliver them to `toplevel`.
inline void SendKey(GtkWidget* toplevel, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(toplevel);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A press and release of `button` at (x, y) of `widget`'s own GDK window, as the mouse would
// deliver them.
inline void SendClick(GdkWindow* window, int x, int y, guint button = GDK_BUTTON_PRIMARY) {
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int rootX = 0;
  int rootY = 0;
  gdk_window_get_root_coords(window, x, y, &rootX, &rootY);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = rootX;
    event->button.y_root = rootY;
    event->button.button = button;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Initialises GTK once per test program; fails the test when no display is there (callers
// wrap it in ASSERT_NO_FATAL_FAILURE so that nothing of GTK runs then). A GTK
// warning or critical (a misused widget) ends the program, so no test passes over one.
inline void RequireGtk() {
  static const bool available = [] {
    // No accessibility bus in the test display: GTK's bridge to it is left out (accessible
    // objects and their names still exist).
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    // A display shared by many test programs at once now and then refuses a connection;
    // a few more attempts (about 5 s in all) tell that apart from a missing display.
    for (int attempt = 0; attempt < 25; ++attempt) {
      if (gtk_init_check(nullptr, nullptr)) return true;
      g_usleep(200 * 1000);
    }
    return false;
  }();
  static const int openErrno = available ? 0 : errno;  // from the failed connection attempt
  ASSERT_TRUE(available) << "the window tests need a display (DISPLAY, e.g. Xvfb); DISPLAY="
                         << (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(unset)") << ", errno "
                         << openErrno << " (" << g_strerror(openErrno) << ")";
}

}  // namespace testing_support
