#include "views/dialog_units.h"

#include <gtest/gtest.h>

namespace {

using views::DialogRect;
using views::DialogRectToPixels;
using views::DialogUnitsToPixelsX;
using views::DialogUnitsToPixelsY;
using views::PixelRect;
using views::ScaledFontHeight;

TEST(DialogUnits, ConvertEachMeasureAndRoundHalvesUp) {
  struct Case {
    int units;
    double scale;
    int x;
    int y;
  };
  const Case cases[] = {
      {431, 1.0, 647, 700},                           // 646.5 and 700.375
      {185, 1.0, 278, 301},                           // 277.5 and 300.625
      {401, 1.0, 602, 652},                           // 601.5 rounds up
      {10, 1.0, 15, 16},                              // the image buttons: 15 and 16.25
      {45, 1.0, 68, 73},                              // 67.5 and 73.125
      {0, 1.5, 0, 0},         {431, 1.5, 970, 1051},  // 969.75 and 1050.5625
      {185, 1.5, 416, 451},                           // 416.25 and 450.9375
      {185, 1.25, 347, 376},                          // 346.875 and 375.78125
      {373, 2.0, 1119, 1212},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DialogUnitsToPixelsX(c.units, c.scale), c.x) << c.units << " x " << c.scale;
    EXPECT_EQ(DialogUnitsToPixelsY(c.units, c.scale), c.y) << c.units << " x " << c.scale;
  }
}

TEST(DialogUnits, RectConvertsPositionAndSizeSeparately) {
  // The progress bar: 30,100; 373 x 10.
  const PixelRect bar = DialogRectToPixels(DialogRect{30, 100, 373, 10}, 1.0);
  EXPECT_EQ(bar.x, 45);
  EXPECT_EQ(bar.y, 163);  // 162.5
  EXPECT_EQ(bar.width, 560);
  EXPECT_EQ(bar.height, 16);
}

TEST(DialogUnits, FontHeightsTruncate) {
  struct Case {
    int height;
    double scale;
    int pixels;
  };
  const Case cases[] = {
      {25, 1.0, 25},  {23, 1.0, 23},  {20, 1.0, 20},   // 96 DPI
      {25, 1.5, 37},  {23, 1.5, 34},  {20, 1.5, 30},   // 144 DPI: 37.5, 34.5, 30
      {25, 1.25, 31}, {23, 1.25, 28}, {20, 1.25, 25},  // 120 DPI: 31.25, 28.75, 25
      {23, 1.75, 40}, {25, 2.0, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledFontHeight(c.height, c.scale), c.pixels) << c.height << " x " << c.scale;
  }
}

}  // namespace
