/**
 * Window facades: free functions through which node classes, on any thread, make, drive and
 * close graphics windows (library/ZemGraphicsWindow.h).
 *
 * A `ZemWindowOpenGl` is the window itself as an untyped pointer, registered with the heap
 * by its maker (destructor `ZemWindowOpenGl_destroy`): the caller receives it with the
 * heap's initial count, and `ZemRetain`/`ZemRelease` count further users.
 *
 * New windows start transparent, are ordered directly below the splash window when one is
 * set (`ZemApp_splashWindow`), else to the front, become key and fade in over
 * `ZemApp_windowFadeSeconds`; closing fades them out over the same time (at once in full
 * screen), then closes them.
 *
 * Thread safety: every function may be called from any thread, the main thread included:
 * work that must run there runs in place when the caller already is on it.
 */
#pragma once

#include "library/ZemGraphicsWindow.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *ZemWindowOpenGl;

/// Called when a close has finished, with the context given to the close.
typedef void (*ZemWindowCloseCompletion)(void *context);

extern const char *ZemWindow__moduleDetails;

/// Makes and shows a graphics window with the maker's four callbacks and user data (see
/// library/ZemGraphicsWindow.h); waits for the main thread. Returns the registered window
/// (no reference held), or null when no window can be made (no display: logged once).
ZemWindowOpenGl ZemWindowOpenGl_make(ZemGraphicsWindowInitCallback initCallback,
                                     ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                     ZemGraphicsWindowResizeCallback resizeCallback,
                                     ZemGraphicsWindowDrawCallback drawCallback, void *userData);

/// Stores the window-updated trigger, calls it at once with a rendered-layers value naming
/// the window and starts the frame requests (caller's thread). Null-tolerant.
/// The trigger is kept until `ZemWindowOpenGl_disableTriggers` returns.
void ZemWindowOpenGl_enableTriggers(ZemWindowOpenGl window, ZemGraphicsWindowUpdatedTrigger updatedWindow);

/// Stores the window-shown and frame-requested triggers, calls the first at once with the
/// window and starts the frame requests (caller's thread). Null-tolerant.
/// The triggers are kept until `ZemWindowOpenGl_disableTriggers` returns.
void ZemWindowOpenGl_enableTriggers_deprecated(ZemWindowOpenGl window, ZemGraphicsWindowShowedTrigger showedWindow,
                                               ZemGraphicsWindowRequestedFrameTrigger requestedFrame);

/// Stops the frame requests, returning once they have stopped, and clears the triggers
/// (caller's thread). Null-tolerant.
void ZemWindowOpenGl_disableTriggers(ZemWindowOpenGl window);

/// Asks the window's layer for a new frame (caller's thread). Null-tolerant.
void ZemWindowOpenGl_redraw(ZemWindowOpenGl window);

/// Applies the window properties in list order on the main thread and waits (in place on
/// the main thread). The list is borrowed. Null-tolerant.
void ZemWindowOpenGl_setProperties(ZemWindowOpenGl window, struct ZemList_ZemWindowProperty_struct *properties);

/// Keeps the content at `width` : `height`; queued on the main thread, returns at once (the
/// window is retained until it has run). Null-tolerant.
void ZemWindowOpenGl_setAspectRatio(ZemWindowOpenGl window, uint32_t width, uint32_t height);

/// Takes the aspect-ratio constraint away; queued on the main thread, returns at once.
void ZemWindowOpenGl_unlockAspectRatio(ZemWindowOpenGl window);

/// Closes the window: its triggers stop at once (before the fade), it fades out (unless full screen), then it closes
/// and `completion(context)` runs on the main thread when `completion` is not null. Waits
/// for the fade to start. The window stays alive until the close has finished, so the
/// caller may release its handle at once. Null-tolerant.
/// `context` is not owned; it must stay valid until `completion` has run.
void ZemWindowOpenGl_close(ZemWindowOpenGl window, ZemWindowCloseCompletion completion, void *context);

/// Calls `requested(context)` on the main thread when the window is asked to close (the
/// window manager's close); null removes it. The window stays open until
/// `ZemWindowOpenGl_close`. Waits for the main thread (in place on it). Null-tolerant.
/// `context` is not owned; it must stay valid until the function is removed or the window closed.
void ZemWindowOpenGl_setCloseRequestedFunction(ZemWindowOpenGl window, void (*requested)(void *context),
                                               void *context);

/// The heap destructor: frees the window on the main thread (closing it first if needed).
void ZemWindowOpenGl_destroy(ZemWindowOpenGl window);

#ifdef __cplusplus
}
#endif
