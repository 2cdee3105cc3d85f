// The conversions and filters of the mouse listeners, as plain functions of their inputs.
#pragma once

#include <cstdint>

#include "type/ZemPoint2d.h"

namespace zem::mouse {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A point of the view (points, y up) in composition coordinates of the viewport `v` (points).
ZemPoint2d viewToZem(const Rect &v, double px, double py);
// Rounds half away from zero, truncated to 32 bits.
double roundCoordinate(double value);
// The rounding of a window point before it is converted: (round x, round (y - 1)).
void roundWindowPoint(double x, double y, double *xr, double *yr);
// The global point scaled into the screen `s`, rounded as above.
void scaleFullScreenPoint(const Rect &s, double x, double y, double *px, double *py);
bool pointInRect(double x, double y, const Rect &r);
// A movement delta in a view `viewWidth` points wide.
ZemPoint2d deltaToZem(double dx, double dy, double viewWidth);
// Deltas and scrolls too small to count.
bool isNegligibleDelta(double dx, double dy);
// The scroll value of an event's scroll amounts; false when it is dropped.
bool scrollValue(double deltaX, double deltaY, ZemPoint2d *value);
// The pressure value of a pressure event.
double pressureValue(float pressure, int64_t stage);

}  // namespace zem::mouse
