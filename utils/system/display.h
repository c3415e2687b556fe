// The display scale that every font height of the window is multiplied by.
#pragma once

namespace Utils {

// 1.0 + ((average DPI - 96) / 24.0) * 0.25, never below 1.0; the average truncates.
double DpiScaleFor(int dpiX, int dpiY);

// Where the screen's resolution comes from. The core never talks to the toolkit itself: the UI
// layer installs its source (window thread); without one no screen is known.
class ScreenDpiSource {
 public:
  virtual ~ScreenDpiSource() = default;
  // The screen's DPI, or <= 0 when unknown.
  virtual int ScreenDpi() = 0;
};

// The source in use: the installed one, else one that knows no screen.
ScreenDpiSource& CurrentScreenDpiSource();
// Installs `source` (nullptr restores the default). The source must outlive its use.
void SetScreenDpiSource(ScreenDpiSource* source);

// The scale of the current source's resolution; 96 DPI when it knows none.
double GetDpiScale();

}  // namespace Utils
