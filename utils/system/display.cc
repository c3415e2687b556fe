/*
 * Computes the font scale from a screen DPI supplied by a swappable source, whose pointer is held
 * in an atomic so that installing and reading it can happen on different threads.
 */
#include "utils/system/display.h"

#include <atomic>

namespace Utils {

namespace {

constexpr int kDefaultDpi = 96;

class NoScreen : public ScreenDpiSource {
 public:
  int ScreenDpi() override { return 0; }
};

NoScreen g_noScreen;
std::atomic<ScreenDpiSource*> g_screenDpiSource{nullptr};

}  // namespace

double DpiScaleFor(int dpiX, int dpiY) {
  // Integer division (truncating), as the scale is defined; summed wide so no value overflows.
  const long long average = (static_cast<long long>(dpiX) + dpiY) / 2;
  // For 144 DPI: (144 - 96) / 24.0 * 0.25 = 0.5, so the scale is 1.5; 120 DPI gives 1.25.
  const double scale = 1.0 + ((average - 96) / 24.0) * 0.25;
  return scale < 1.0 ? 1.0 : scale;
}

ScreenDpiSource& CurrentScreenDpiSource() {
  ScreenDpiSource* source = g_screenDpiSource.load();
  return source != nullptr ? *source : g_noScreen;
}

void SetScreenDpiSource(ScreenDpiSource* source) { g_screenDpiSource.store(source); }

double GetDpiScale() {
  int dpi = CurrentScreenDpiSource().ScreenDpi();
  // The default source answers 0, so with no source installed the scale is 1.0.
  if (dpi <= 0) dpi = kDefaultDpi;
  return DpiScaleFor(dpi, dpi);
}

}  // namespace Utils
