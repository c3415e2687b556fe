// The images compiled into the executable: PNG resources by number (GResource path
// "/<type>/<number>", e.g. "/PNG/137") and the application icon (resource 128).
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>

namespace views {

// Resource numbers of the window's images.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_PNG_CLOSE = 135;
constexpr int IDB_PNG_LOGO = 136;
constexpr int IDB_PNG_MINI = 137;
constexpr int IDB_PNG_ERROR = 138;

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// The executable's image bundle (registered with GIO's resource lookup as well).
GResource* ImageResources();

// Decodes the PNG resource `number` of type `type` into an image surface of its own, so
// nothing of the resource has to stay alive with it. True when the resource was found and
// decoded; on false `image` is left untouched.
bool LoadImageFromResource(int number, const char* type, CairoSurfacePtr& image);

// The application icon in the sizes 16, 32 and 48, for gtk_window_set_icon_list. The caller
// frees the list with g_list_free_full(list, g_object_unref). Empty when none is compiled in.
GList* ApplicationIconList();

// The application icon of one size (16, 32 or 48), or null. The caller owns the reference.
GdkPixbuf* ApplicationIcon(int size);

}  // namespace views
