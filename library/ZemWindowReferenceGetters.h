/**
 * What a window reference (type/ZemWindowReference.h) reads of its graphics window: the
 * content size in backing pixels, the position of the content's top-left corner, focus,
 * full screen and the screen it is on.
 *
 * A reference is the window's address; a null reference answers zeros ("no window"). The
 * caller keeps the window alive (a reference holds it through the heap).
 *
 * Thread safety: any thread. The content size and the position are read on the main thread
 * (the caller waits; on the main thread they are read in place); focus and full screen are
 * read on the caller's thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemPoint2d.h"
#include "type/ZemScreen.h"
#include "type/ZemWindowReference.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The content's size in backing pixels (truncated) and the backing scale factor the
/// window's layer last adapted to; 0, 0 and 0 for null. Outputs may be null.
void ZemWindowReference_getContentSize(ZemWindowReference window, int64_t *pixelsWide, int64_t *pixelsHigh,
                                       float *backingScaleFactor);

/// Width over height of the content size (0 when the height is 0).
double ZemWindowReference_getAspectRatio(ZemWindowReference window);

/// The content's top-left corner in points, y measured down from the top of the first
/// screen. A null window has a zero content rectangle: (0, the first screen's height).
ZemPoint2d ZemWindowReference_getPosition(ZemWindowReference window);

/// Whether the window is the application's main window; a null reference counts as focused
/// when there is no main window.
bool ZemWindowReference_isFocused(ZemWindowReference window);

/// Whether the window is in full screen (false for null).
bool ZemWindowReference_isFullscreen(ZemWindowReference window);

/// The screen the window is on (the screen showing most of it); a zero screen for null.
/// Ownership: the screen's name is a new text with no reference held; whoever keeps the screen
/// retains it (`ZemScreen_retain`).
ZemScreen ZemWindowReference_getScreen(ZemWindowReference window);

#ifdef __cplusplus
}
#endif
