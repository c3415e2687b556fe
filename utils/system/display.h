// The display scale that every font height of the window is multiplied by.
#pragma once

namespace Utils {

// 1.0 + ((average DPI - 96) / 24.0) * 0.25, never below 1.0; the average truncates.
double DpiScaleFor(int dpiX, int dpiY);
// The scale of the screen's resolution as the UI layer reports it; 96 DPI when there is none.
double GetDpiScale();
// Installed by the UI layer (window thread): returns the screen's DPI, or <= 0 when unknown.
void SetScreenDpiSource(int (*source)());

}  // namespace Utils
