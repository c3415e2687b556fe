// Dialog units of the window's templates turned into pixels. With the dialog font of the
// templates one horizontal unit is 1.5 px and one vertical unit 1.625 px at 96 DPI; every
// measure is also multiplied by the display scale (Utils::GetDpiScale). Toolkit-free.
#pragma once

#include <functional>

namespace views {

// A control's place in dialog units: position and size, as the templates give them.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The same place in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Each measure is converted on its own and rounded to the nearest pixel (halves away from
// zero), as the dialog manager does.
int DialogUnitsToPixelsX(int units, double scale);
int DialogUnitsToPixelsY(int units, double scale);
PixelRect DialogRectToPixels(const DialogRect& rect, double scale);

// A font height of the window: the whole part of `height` x `scale`.
int ScaledFontHeight(int height, double scale);

// The window's font heights are cell heights (ascent + descent of the face, as a positive
// height asks of Windows), while toolkits size fonts by the em. Returns the largest em size, in
// pixels, at which `cellAt(em)`, the measured cell height of the face in use at that em, is at
// most `cellHeight`. The cell grows with the em, linearly or, with hinted metrics, in whole
// pixels; so the result is the em at which the cell is `cellHeight` whenever any em gives that.
// When nothing can be measured (`cellAt` gives 0) the height is taken as the em.
double EmSizeForCellHeight(int cellHeight, const std::function<double(double em)>& cellAt);

}  // namespace views
