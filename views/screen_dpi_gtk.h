// The screen resolution that the window's fonts and measures are scaled by. Window thread.
#pragma once

#include "utils/system/display.h"

namespace views {

// The resolution GDK reports for the default screen (set from the desktop's Xft/DPI setting,
// or from the Xft.dpi X resource when no settings service runs), rounded to whole dots per
// inch; 0 when there is no screen or no resolution is known.
int GtkScreenDpi();

// GtkScreenDpi as the display scale's source (Utils::SetScreenDpiSource), which then uses 96
// for 0.
Utils::ScreenDpiSource& GtkScreenDpiSource();

}  // namespace views
