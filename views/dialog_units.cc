#include "views/dialog_units.h"

#include <cmath>

namespace views {
namespace {

constexpr double kPixelsPerUnitX = 1.5;    // 6 px average character width / 4
constexpr double kPixelsPerUnitY = 1.625;  // 13 px character height / 8

}  // namespace

int DialogUnitsToPixelsX(int units, double scale) {
  return static_cast<int>(std::lround(units * kPixelsPerUnitX * scale));
}

int DialogUnitsToPixelsY(int units, double scale) {
  return static_cast<int>(std::lround(units * kPixelsPerUnitY * scale));
}

PixelRect DialogRectToPixels(const DialogRect& rect, double scale) {
  return PixelRect{DialogUnitsToPixelsX(rect.x, scale), DialogUnitsToPixelsY(rect.y, scale),
                   DialogUnitsToPixelsX(rect.width, scale),
                   DialogUnitsToPixelsY(rect.height, scale)};
}

int ScaledFontHeight(int height, double scale) {
  // A small epsilon keeps products such as 20 x 1.15 (22.999999...) at the intended whole part.
  return static_cast<int>(std::floor(height * scale + 1e-9));
}

}  // namespace views
