/**
 * Mouse listeners: pointer events of the window toolkit turned into calls of trigger
 * functions with values in composition coordinates.
 *
 * A caller owns one listener context (`ZemMouse_make`, a heap value), starts one kind of
 * listening on it, optionally bound to one graphics window and filtered by a mouse button
 * and a modifier key, and stops it (`ZemMouse_stopListening`) before releasing it. A
 * process-wide status (position and pressed buttons, kept by one shared monitor with a use
 * count) answers polling queries.
 *
 * Composition coordinates of a window: the origin is the centre of the rendered area (the
 * view's viewport); x runs from -1 at the centre of the leftmost point to 1 at the centre of
 * the rightmost point; y grows upwards and runs from -h/w to h/w.
 *
 * Starting a kind on a started context replaces the earlier listening (its monitors are
 * removed first). Stopping waits for pending delayed clicks; on the main thread it cancels
 * them instead (waiting there would wait for itself).
 *
 * Touches, pinches and swipes go to the window's view, which converts them; X11 reports no
 * trackpad fingers, so here only callers of the view's firing functions reach them.
 *
 * Thread safety: any thread. Triggers of every kind but clicks run on the main thread;
 * click triggers run on the context's click queue.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "library/ZemGraphicsView.h"
#include "library/ZemMouseCoordinates.h"
#include "type/ZemBoolean.h"
#include "type/ZemModifierKey.h"
#include "type/ZemMouseButton.h"
#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"
#include "type/ZemWindowReference.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The module description of the mouse listeners.
extern const char *ZemMouse__moduleDetails;

typedef struct ZemMouse ZemMouse;

typedef void (*ZemMousePointTrigger)(ZemPoint2d point);
typedef void (*ZemMouseRealTrigger)(ZemReal value);
/// The callback forms: a function and the context it gets first.
typedef void (*ZemMousePointCallback)(void *context, ZemPoint2d point);

/// Starts the window toolkit (`ZemApp_init(true)`) and answers a new context (heap value).
/// Ownership: registered with the heap with no reference held; whoever keeps it retains it and
/// releases it after `ZemMouse_stopListening`.
ZemMouse *ZemMouse_make(void);

/// The listeners (each kind below): the triggers, callbacks and their `context` are kept, not
/// owned, until `ZemMouse_stopListening` or the next start on the same context returns; they
/// must stay valid until then. `window` is not retained: the caller keeps it alive meanwhile.
void ZemMouse_startListeningForMoves(ZemMouse *mouse, ZemMousePointTrigger movedTo, ZemWindowReference window,
                                     ZemModifierKey modifierKey);
void ZemMouse_startListeningForMovesWithCallback(ZemMouse *mouse, ZemMousePointCallback movedTo, void *context,
                                                 ZemWindowReference window, ZemModifierKey modifierKey);
void ZemMouse_startListeningForDeltas(ZemMouse *mouse, ZemMousePointTrigger movedBy, ZemWindowReference window,
                                      ZemModifierKey modifierKey);
void ZemMouse_startListeningForScrolls(ZemMouse *mouse, ZemMousePointTrigger scrolled, ZemWindowReference window,
                                       ZemModifierKey modifierKey);
void ZemMouse_startListeningForScrollsWithCallback(ZemMouse *mouse, ZemMousePointCallback scrolled, void *context,
                                                   ZemWindowReference window, ZemModifierKey modifierKey);
void ZemMouse_startListeningForDrags(ZemMouse *mouse, ZemMousePointTrigger dragged, ZemMouseButton button,
                                     ZemWindowReference window, ZemModifierKey modifierKey);
void ZemMouse_startListeningForDragsWithCallback(ZemMouse *mouse, ZemMousePointCallback dragged, void *context,
                                                 ZemMouseButton button, ZemWindowReference window,
                                                 ZemModifierKey modifierKey, bool fireRegardless);
void ZemMouse_startListeningForPresses(ZemMouse *mouse, ZemMousePointTrigger pressed, ZemMousePointTrigger forcePressed,
                                       ZemMouseButton button, ZemWindowReference window, ZemModifierKey modifierKey);
void ZemMouse_startListeningForPressesWithCallback(ZemMouse *mouse, ZemMousePointCallback pressed,
                                                   ZemMousePointCallback forcePressed, void *context,
                                                   ZemMouseButton button, ZemWindowReference window,
                                                   ZemModifierKey modifierKey);
void ZemMouse_startListeningForPressureChanges(ZemMouse *mouse, ZemMouseRealTrigger pressureChanged,
                                               ZemMouseButton button, ZemModifierKey modifierKey);
void ZemMouse_startListeningForReleases(ZemMouse *mouse, ZemMousePointTrigger released, ZemMouseButton button,
                                        ZemWindowReference window, ZemModifierKey modifierKey, bool fireRegardless);
void ZemMouse_startListeningForReleasesWithCallback(ZemMouse *mouse, ZemMousePointCallback released, void *context,
                                                    ZemMouseButton button, ZemWindowReference window,
                                                    ZemModifierKey modifierKey, bool fireRegardless);
void ZemMouse_startListeningForClicks(ZemMouse *mouse, ZemMousePointTrigger singleClick,
                                      ZemMousePointTrigger doubleClick, ZemMousePointTrigger tripleClick,
                                      ZemMouseButton button, ZemWindowReference window, ZemModifierKey modifierKey);
/// Hands the four triggers to the window's view (library/ZemGraphicsView.h); stopping takes
/// them back.
void ZemMouse_startListeningForTouches(ZemMouse *mouse, ZemGraphicsViewTouchesTrigger touchesMoved,
                                       ZemGraphicsViewZoomedTrigger zoomed, ZemGraphicsViewSwipedTrigger swipedLeft,
                                       ZemGraphicsViewSwipedTrigger swipedRight, ZemWindowReference window);
/// Removes the monitors and waits for pending clicks (cancels them on the main thread).
void ZemMouse_stopListening(ZemMouse *mouse);

void ZemMouseStatus_use(void);
void ZemMouseStatus_disuse(void);
/// Polled position and pressed state; answers whether the outputs were written.
bool ZemMouse_getStatus(ZemPoint2d *position, ZemBoolean *isPressed, ZemMouseButton button, ZemWindowReference window,
                        ZemModifierKey modifierKey, bool onlyWhenActive);

/// Always false here: the toolkit shows the application's cursor over its windows.
bool ZemMouse_isResizing(void);
/// The first screen's size in points (runs in place on the main thread).
void ZemMouse_GetScreenDimensions(int64_t *width, int64_t *height);

#ifdef __cplusplus
}
#endif
