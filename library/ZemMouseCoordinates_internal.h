// The conversions of library/ZemMouseCoordinates.h as plain functions of their inputs, and
// a window's geometry as they read it.
#pragma once

#include <cstdint>

#include "type/ZemPoint2d.h"

struct ZemGraphicsWindow;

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
// Deltas too small to count.
bool isNegligibleDelta(double dx, double dy);
// The scroll value of an event's scroll amounts; false when it is dropped.
bool scrollValue(double deltaX, double deltaY, ZemPoint2d *value);
// The pressure value of a pressure event.
double pressureValue(float pressure, int64_t stage);

// What the conversions read of a window, taken on the main thread.
struct WindowGeometry {
    bool valid = false;
    unsigned long xid = 0;  // the top-level X window
    Rect frame;             // the top-level window, points, y up from the first screen's bottom
    Rect viewFrame;         // the content, in the window's base coordinates
    Rect viewport;          // the rendered area, points, in the content's coordinates
    Rect screen;            // the window's screen, points, y up
    bool fullScreen = false;
    bool key = false;  // the window has the keyboard focus
};

// Any thread (the reading runs on the main thread); an invalid geometry for null or closed.
WindowGeometry geometryOf(ZemGraphicsWindow *window);
ZemPoint2d viewPointToZem(const WindowGeometry &g, double px, double py);
ZemPoint2d windowPointToZem(const WindowGeometry &g, double x, double y, bool *inside);
ZemPoint2d fullScreenPointToZem(const WindowGeometry &g, double x, double y, bool *inside);

}  // namespace zem::mouse
