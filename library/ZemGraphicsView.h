/**
 * The content view of a graphics window (library/ZemGraphicsWindow.h): the viewport in
 * which its layer shows frames, and trackpad touches, pinches and swipes delivered to
 * trigger functions that the mouse listeners register.
 *
 * X servers report no trackpad fingers, pinches or swipes, so on Linux nothing calls the
 * three event functions below by itself; they take the events' plain values.
 *
 * Thread safety: the viewport from any thread (read and written whole, under a lock);
 * everything else on the main thread. Triggers are added, removed and called through work
 * items on the main queue, so they never overlap.
 */
#pragma once

#include <stddef.h>

#include "library/ZemGraphicsWindow.h"
#include "type/list/ZemList_ZemPoint2d.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemGraphicsView__moduleDetails;

typedef void (*ZemGraphicsViewTouchesTrigger)(ZemList_ZemPoint2d touches);
typedef void (*ZemGraphicsViewZoomedTrigger)(double magnification);
typedef void (*ZemGraphicsViewSwipedTrigger)(void);

/// One touch: its position normalised to the trackpad (0 to 1 each way, y up) and the
/// trackpad's size.
typedef struct ZemGraphicsViewTouch {
    float normalizedX, normalizedY;
    float deviceWidth, deviceHeight;
} ZemGraphicsViewTouch;

/// Orders two touches (`const ZemGraphicsViewTouch *`) by their normalised x as 32-bit
/// floats, smaller first: −1, 0 or 1.
int ZemGraphicsView_touchComparator(const void *a, const void *b);

/// The viewport in backing pixels, origin at the lower left (zeros for null).
void ZemGraphicsView_getViewport(ZemGraphicsWindow *window, double *x, double *y, double *width, double *height);

/// Adds each function (null ones are skipped) to its set, at most once each; queued on the
/// main queue.
/// The functions are kept until they are removed; `window` is borrowed.
void ZemGraphicsView_addTouchesMovedTrigger(ZemGraphicsWindow *window, ZemGraphicsViewTouchesTrigger touches,
                                            ZemGraphicsViewZoomedTrigger zoomed,
                                            ZemGraphicsViewSwipedTrigger swipedLeft,
                                            ZemGraphicsViewSwipedTrigger swipedRight);
/// Removes each function from its set; queued on the main queue.
void ZemGraphicsView_removeTouchesMovedTrigger(ZemGraphicsWindow *window, ZemGraphicsViewTouchesTrigger touches,
                                               ZemGraphicsViewZoomedTrigger zoomed,
                                               ZemGraphicsViewSwipedTrigger swipedLeft,
                                               ZemGraphicsViewSwipedTrigger swipedRight);

/// Touches in any phase: sorted by x and mapped to (2·nx − 1, (2·ny − 1)·dh ÷ dw), then a
/// work item on the main queue calls every touch trigger with the list (which is freed
/// afterwards unless a trigger retained it).
/// The touches are read during the call only.
void ZemGraphicsView_fireTouches(ZemGraphicsWindow *window, const ZemGraphicsViewTouch *touches, size_t count);
/// A pinch: unless `magnification` is 0, a work item calls every zoomed trigger with it.
void ZemGraphicsView_magnify(ZemGraphicsWindow *window, double magnification);
/// A swipe: a horizontal delta above 0 calls the swiped-left triggers, below 0 the
/// swiped-right ones (through a work item), 0 nothing.
void ZemGraphicsView_swipe(ZemGraphicsWindow *window, double deltaX);

#ifdef __cplusplus
}
#endif
