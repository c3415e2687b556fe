/*
 * Tests the DPI scale in two parts. DpiScaleFor turns horizontal and vertical DPI into a factor.
 * GetDpiScale asks an installed FakeScreenDpi source and falls back to 96 DPI when none is
 * installed or it reports no usable value.
 */
#include "utils/system/display.h"

#include <gtest/gtest.h>

#include "support/fake_screen_dpi.h"

namespace {

TEST(DpiScale, FormulaOverCommonResolutions) {
  struct Case {
    int dpiX, dpiY;
    double expected;
  };
  // Worked case: 96 and 144 average to 120, and 120 / 96 gives 1.25; 0 and 72 are below 96 and
  // give 1.0.
  const Case cases[] = {
      {72, 72, 1.0},  // below 96 is raised to 1.0
      {96, 96, 1.0},    {100, 100, 1.0 + 4.0 / 96.0},
      {120, 120, 1.25}, {144, 144, 1.5},
      {192, 192, 2.0},  {96, 144, 1.25},  // the average of both directions
      {120, 121, 1.25},                   // the average truncates: 120.5 counts as 120
      {0, 0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Utils::DpiScaleFor(c.dpiX, c.dpiY), c.expected) << c.dpiX << "x" << c.dpiY;
  }
  EXPECT_NEAR(Utils::DpiScaleFor(100, 100), 1.0417, 0.0001);
}

TEST(DpiScale, AsksTheInstalledSourceAndFallsBackTo96) {
  EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.0) << "no source installed";
  {
    testing_support::FakeScreenDpi screen;
    screen.Set(144);
    EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.5);
    screen.Set(192);
    EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 2.0);
    for (int unknown : {0, -1}) {
      screen.Set(unknown);
      EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.0) << unknown;
    }
    // Set back to 144, so the check after the scope shows that removing the source, not an unknown
    // reading, gives 1.0.
    screen.Set(144);
  }
  EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.0) << "the source is gone with its scope";
}

}  // namespace
