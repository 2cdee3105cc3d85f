/**
 * Composition coordinates of a graphics window's content, as the mouse listeners
 * (node/zem.mouse/ZemMouse.h) and the window's drag events use them.
 *
 * The origin is the centre of the rendered area (the view's viewport); x runs from -1 at
 * the centre of the leftmost point to 1 at the centre of the rightmost point; y grows
 * upwards and runs from -h/w to h/w, w and h being the viewport's width and height in
 * points. A window point is rounded (halves away from zero) after y is lowered by one.
 *
 * Thread safety: any thread; the window's geometry is read on the main thread (in place
 * there, otherwise the caller waits).
 */
#pragma once

#include <stdbool.h>

#include "type/ZemPoint2d.h"
#include "type/ZemWindowReference.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A point in the window's base coordinates (points, y up from its bottom edge) in
/// composition coordinates; `isInside` (may be null) tells whether it lies in the content.
/// A null window converts against a zero viewport (IEEE results).
/// `window` is borrowed for the call.
ZemPoint2d ZemMouse_convertWindowToZemCoordinates(ZemWindowReference window, ZemPoint2d point, bool *isInside);

#ifdef __cplusplus
}
#endif
