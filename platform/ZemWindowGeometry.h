/**
 * Window geometry in one place: the X root window's pixels and the toolkit's coordinates,
 * to and from the global points the window code works in.
 *
 * - Root pixels: X's own, origin at the root window's top-left corner, y growing downwards.
 * - Toolkit points: GTK's window positions and sizes, root pixels divided by the backing
 *   scale factor, same origin, y down.
 * - Global points: root pixels divided by the backing scale factor, origin at the lower-left
 *   corner of the first screen, y growing upwards. A rectangle's (x, y) is its lower-left
 *   corner.
 *
 * The first screen is the toolkit's primary monitor, else the monitor at the root origin,
 * else its first monitor. The backing scale factor is the toolkit's (GDK_SCALE, else the
 * XSETTINGS "Gdk/WindowScalingFactor", else 1); it may change while the program runs, so a
 * space is read again for every conversion that matters.
 *
 * Screens are named by their RandR output (as platform/ZemNativeWindow.h and the screen
 * library name them); output 0 stands for the first screen.
 *
 * Ownership: everything is passed by value. Thread safety: `ZemWindowGeometry_getSpace` and
 * the screen queries on the main thread with the toolkit started (they answer an empty space
 * with scale 1, or false, otherwise); the conversions are pure and may run anywhere.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemWindowGeometryRect {
    double x, y, width, height;
} ZemWindowGeometryRect;

typedef struct ZemWindowGeometryPoint {
    double x, y;
} ZemWindowGeometryPoint;

/// What the conversions need: the first screen's rectangle in root pixels and the backing
/// scale factor (backing pixels per point).
typedef struct ZemWindowGeometrySpace {
    ZemWindowGeometryRect firstScreen;
    double scale;
} ZemWindowGeometrySpace;

/// The space as the toolkit has it now.
ZemWindowGeometrySpace ZemWindowGeometry_getSpace(void);

/// The first screen's height in points (the H of "y measured down from the first screen's top").
double ZemWindowGeometry_getFirstScreenHeight(ZemWindowGeometrySpace space);

ZemWindowGeometryRect ZemWindowGeometry_rootToGlobal(ZemWindowGeometrySpace space, ZemWindowGeometryRect rootPixels);
ZemWindowGeometryRect ZemWindowGeometry_globalToRoot(ZemWindowGeometrySpace space, ZemWindowGeometryRect points);
ZemWindowGeometryRect ZemWindowGeometry_toolkitToGlobal(ZemWindowGeometrySpace space,
                                                        ZemWindowGeometryRect toolkitPoints);
ZemWindowGeometryRect ZemWindowGeometry_globalToToolkit(ZemWindowGeometrySpace space, ZemWindowGeometryRect points);

/// Points (no size) convert like rectangles of zero size.
ZemWindowGeometryPoint ZemWindowGeometry_rootPointToGlobal(ZemWindowGeometrySpace space, ZemWindowGeometryPoint root);
ZemWindowGeometryPoint ZemWindowGeometry_globalPointToRoot(ZemWindowGeometrySpace space, ZemWindowGeometryPoint point);

/// The screen's frame (`visibleOnly` false) or the part of it that windows may use, without
/// panels and docks (`visibleOnly` true, the window manager's work area; the whole frame
/// without one), in global points. False, with a zero rectangle, when no such screen exists.
bool ZemWindowGeometry_getScreenFrame(unsigned long output, bool visibleOnly, ZemWindowGeometryRect *frame);

/// The RandR output of the monitor that contains the global point, else of the nearest one
/// (0 when the toolkit does not run or has no monitor).
unsigned long ZemWindowGeometry_getScreenAt(ZemWindowGeometryPoint point);

#ifdef __cplusplus
}
#endif
