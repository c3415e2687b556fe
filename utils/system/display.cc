#include "utils/system/display.h"

#include <atomic>

namespace Utils {

namespace {

constexpr int kDefaultDpi = 96;

// The one piece of state: where the screen's DPI comes from. The UI layer installs it; the core
// never talks to the toolkit itself.
std::atomic<int (*)()> g_screenDpiSource{nullptr};

}  // namespace

double DpiScaleFor(int dpiX, int dpiY) {
  // Integer division (truncating), as the scale is defined; summed wide so no value overflows.
  const long long average = (static_cast<long long>(dpiX) + dpiY) / 2;
  const double scale = 1.0 + ((average - 96) / 24.0) * 0.25;
  return scale < 1.0 ? 1.0 : scale;
}

double GetDpiScale() {
  int (*source)() = g_screenDpiSource.load();
  int dpi = source != nullptr ? source() : 0;
  if (dpi <= 0) dpi = kDefaultDpi;
  return DpiScaleFor(dpi, dpi);
}

void SetScreenDpiSource(int (*source)()) { g_screenDpiSource.store(source); }

}  // namespace Utils
