// The screen resolution that the window's fonts and measures are scaled by. Window thread.
#pragma once

namespace views {

// The resolution GDK reports for the default screen (set from the desktop's Xft/DPI setting,
// or from the Xft.dpi X resource when no settings service runs), rounded to whole dots per
// inch; 0 when there is no screen or no resolution is known. Installed with
// Utils::SetScreenDpiSource, which then uses 96 for 0.
int GtkScreenDpi();

}  // namespace views
