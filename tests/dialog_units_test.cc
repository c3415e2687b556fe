#include "views/dialog_units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using views::DialogRect;
using views::DialogRectToPixels;
using views::DialogUnitsToPixelsX;
using views::DialogUnitsToPixelsY;
using views::EmSizeForCellHeight;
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

// Faces measured the two ways a toolkit reports metrics: proportional (unhinted), and with
// ascent and descent each rounded to whole pixels (hinted). Ascent and descent per em: a CJK
// face with a tall cell, one close to the em, and one whose halves round up together.
TEST(FontCellHeight, EmGivesTheCellHeightOfTheFace) {
  struct Face {
    double ascent;
    double descent;
  };
  for (const Face face : {Face{0.93, 0.245}, Face{1.16, 0.288}, Face{0.8, 0.2}, Face{0.76, 0.26}}) {
    const auto proportional = [face](double em) { return (face.ascent + face.descent) * em; };
    const auto hinted = [face](double em) {
      return std::round(face.ascent * em) + std::round(face.descent * em);
    };
    for (int cell : {20, 23, 25, 28, 30, 31, 34, 37, 40, 46, 50}) {
      SCOPED_TRACE(testing::Message() << face.ascent << "+" << face.descent << " cell " << cell);
      const double em = EmSizeForCellHeight(cell, proportional);
      EXPECT_NEAR(proportional(em), cell, 0.01);
      const double hintedEm = EmSizeForCellHeight(cell, hinted);
      EXPECT_EQ(hinted(hintedEm), cell);
      EXPECT_GT(hinted(hintedEm + 0.01), cell) << "the largest such em";
    }
  }
}

TEST(FontCellHeight, WithoutMetricsTheHeightIsTheEm) {
  EXPECT_EQ(EmSizeForCellHeight(25, [](double) { return 0.0; }), 25.0);
  EXPECT_EQ(EmSizeForCellHeight(25, [](double) { return std::nan(""); }), 25.0);
}

}  // namespace
