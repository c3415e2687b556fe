#include "views/dialog_units.h"

#include <algorithm>
#include <cmath>

namespace views {
namespace {

constexpr double kPixelsPerUnitX = 1.5;    // 6 px average character width / 4
constexpr double kPixelsPerUnitY = 1.625;  // 13 px character height / 8

// Em size of the first measure: large, so that whole-pixel metrics give the face's proportion
// to better than half a percent.
constexpr double kReferenceEm = 256.0;
// Halvings of the search interval (4 cells wide): the em comes out to a few thousandths of a
// pixel.
constexpr int kSearchSteps = 12;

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

double EmSizeForCellHeight(int cellHeight, const std::function<double(double em)>& cellAt) {
  const double referenceCell = cellAt(kReferenceEm);
  if (!(referenceCell > 0.0) || cellHeight <= 0) return cellHeight;
  const double emPerCellPixel = kReferenceEm / referenceCell;
  const double estimate = cellHeight * emPerCellPixel;
  // Whole-pixel metrics round ascent and descent separately, so the cell is within a pixel of
  // its proportional value either way: two cells below and above bracket the answer.
  double low = std::max(estimate - 2 * emPerCellPixel, estimate / 4);
  double high = estimate + 2 * emPerCellPixel;
  if (cellAt(low) > cellHeight) return low;
  for (int step = 0; step < kSearchSteps; ++step) {
    const double middle = (low + high) / 2;
    if (cellAt(middle) <= cellHeight) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace views
