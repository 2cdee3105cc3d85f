/**
 * The graphics window: a top-level window that shows the frames a composition renders.
 *
 * Its content view (library/ZemGraphicsView.h) hosts its layer (library/ZemGraphicsLayer.h),
 * which draws each frame that the maker's draw callback returns as a surface of the surface
 * pool. The window is made on the main thread (the facade of library/ZemWindow.h does it),
 * hidden, titled with the application's name, 1024 × 768 points at the main screen's
 * origin, resizable, with no close function and a minimum content size of 5 × 5.
 *
 * Ownership: the maker's caller owns the window; `ZemGraphicsWindow_close` stops its
 * drawing and takes it off the screen, `ZemGraphicsWindow_free` frees it (closing it first).
 *
 * Thread safety: making, closing, freeing and the geometry calls on the main thread; `draw`
 * and the trigger calls from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/ZemGlPool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemGraphicsWindow ZemGraphicsWindow;

/// The module descriptions of the window and of its delegate (the rules by which the window
/// follows resizes, moves, full-screen changes and its close; both are titled
/// "ZemGraphicsWindow").
extern const char *ZemGraphicsWindow__moduleDetails;
extern const char *ZemGraphicsWindowDelegate__moduleDetails;

// ---- the maker's callbacks (each receives the maker's user data first) ----

/// Called once when the window's layer is made, with the backing scale factor.
typedef void (*ZemGraphicsWindowInitCallback)(void *userData, float backingScaleFactor);
/// Called when the backing scale factor changes, with the new one.
typedef void (*ZemGraphicsWindowUpdateBackingCallback)(void *userData, float backingScaleFactor);
/// Called on the layer's draw queue when the viewport changes (and on the first frame),
/// with its width and height in pixels.
typedef void (*ZemGraphicsWindowResizeCallback)(void *userData, unsigned int width, unsigned int height);
/// Called on the layer's draw queue for every frame: a surface of the surface pool to show
/// (the layer gives it back to the pool when the next frame is drawn), or null for none.
typedef ZemIoSurface (*ZemGraphicsWindowDrawCallback)(void *userData);

/// Style-mask bits of a window, as the window keeps them for its windowed state.
enum {
    ZemGraphicsWindowStyleTitled = 1,
    ZemGraphicsWindowStyleClosable = 2,
    ZemGraphicsWindowStyleMiniaturizable = 4,
    ZemGraphicsWindowStyleResizable = 8,
};

// ---- making and closing ----

/// Makes a graphics window (main thread). Returns a new window owned by the caller, or null
/// when the window toolkit does not run (logged once by the toolkit) or the window cannot
/// be made (logged).
/// The callbacks and `userData` are kept, not owned, until `ZemGraphicsWindow_close` returns;
/// `userData` must stay valid until then.
ZemGraphicsWindow *ZemGraphicsWindow_make(ZemGraphicsWindowInitCallback initCallback,
                                          ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                          ZemGraphicsWindowResizeCallback resizeCallback,
                                          ZemGraphicsWindowDrawCallback drawCallback, void *userData);

/// Closes the window (main thread): its triggers are disabled first, its layer stops
/// drawing and gives back the surface it holds, and the window leaves the screen. No
/// callback or trigger runs once this returns. Repeated calls are harmless.
void ZemGraphicsWindow_close(ZemGraphicsWindow *window);

/// Frees the window (main thread), closing it first. Null-tolerant.
void ZemGraphicsWindow_free(ZemGraphicsWindow *window);

// ---- triggers ----

/// The window-shown trigger: called with the window (as a `ZemWindowReference`).
typedef void (*ZemGraphicsWindowShowedTrigger)(void *window);
/// The frame-requested trigger: called on the display refresh's thread with the seconds
/// since the first refresh the window's layer saw.
typedef void (*ZemGraphicsWindowRequestedFrameTrigger)(double seconds);

/// The window-updated trigger: called with a new empty rendered-layers value naming the
/// window (library/ZemRenderedLayers.h), held for the call; a trigger that keeps it retains it.
typedef void (*ZemGraphicsWindowUpdatedTrigger)(struct ZemRenderedLayersRecord *renderedLayers);

/// Stores the trigger, calls it at once on the calling thread, then starts the display
/// refresh as below (any thread). Later it is called, on the main thread, after a resize
/// the window did not make itself and after every move.
/// The trigger is kept until `ZemGraphicsWindow_disableTriggers` (or the close) returns.
void ZemGraphicsWindow_enableUpdatedWindowTrigger(ZemGraphicsWindow *window, ZemGraphicsWindowUpdatedTrigger updated);

/// Stores both triggers (either may be null), calls the window-shown trigger at once on the
/// calling thread with the window, then starts the display refresh that calls the
/// frame-requested trigger (any thread; not on the display refresh's own thread).
/// The triggers are kept until `ZemGraphicsWindow_disableTriggers` (or the close) returns.
void ZemGraphicsWindow_enableShowedWindowTrigger(ZemGraphicsWindow *window, ZemGraphicsWindowShowedTrigger showed,
                                                 ZemGraphicsWindowRequestedFrameTrigger requested);

/// Stops the display refresh (returning once it has stopped: no trigger runs after this
/// returns), then clears the three triggers. Any thread. A trigger must not wait for the main
/// thread while the main thread disables or closes the window.
void ZemGraphicsWindow_disableTriggers(ZemGraphicsWindow *window);

// ---- drawing ----

/// Asks the layer for a new frame (any thread); at most one redisplay is requested until
/// the previous one has been honoured or 0.4 seconds have passed.
void ZemGraphicsWindow_draw(ZemGraphicsWindow *window);

// ---- state ----

/// Sets the title (main thread); it is kept as the title to restore.
/// The title is copied.
void ZemGraphicsWindow_setTitle(ZemGraphicsWindow *window, const char *title);
/// The last title set, borrowed, valid until the next `setTitle` (main thread).
const char *ZemGraphicsWindow_getTitle(ZemGraphicsWindow *window);
/// The identifier of the composition that made the window.
void ZemGraphicsWindow_setCompositionUid(ZemGraphicsWindow *window, uint64_t compositionUid);
uint64_t ZemGraphicsWindow_getCompositionUid(ZemGraphicsWindow *window);
/// Whether the window is in full screen (either mode).
bool ZemGraphicsWindow_isFullScreen(ZemGraphicsWindow *window);
/// Whether the window has been closed.
bool ZemGraphicsWindow_isClosed(ZemGraphicsWindow *window);

/// The content rectangle as last cached (points; x and y of the lower-left corner, y up
/// from the bottom of the first screen) and the backing scale factor the layer last
/// adapted to. Main thread.
void ZemGraphicsWindow_getContentRectCached(ZemGraphicsWindow *window, double *x, double *y, double *width,
                                            double *height);
float ZemGraphicsWindow_getBackingScaleFactorCached(ZemGraphicsWindow *window);

/// The cursor shown over the content (`ZemCursor` values: 0 none, 1 pointer, 2 crosshair,
/// 3 open hand, 4 closed hand, 5 I-beam, 6 circle; any other value leaves the cursor as it
/// is). Main thread.
void ZemGraphicsWindow_setCursor(ZemGraphicsWindow *window, int cursor);
int ZemGraphicsWindow_getCursor(ZemGraphicsWindow *window);

// ---- sizing and properties (main thread) ----

/// The smallest content width and height in points, and the smallest side of an aspect ratio.
extern const int ZemGraphicsWindowMinSize;

/// Applies window properties in list order (type/ZemWindowProperty.h); the list is borrowed.
void ZemGraphicsWindow_setProperties(ZemGraphicsWindow *window, struct ZemList_ZemWindowProperty_struct *properties);
/// Keeps the content at `width` : `height` (each side at least the minimum size); in full
/// screen the frame keeps the screen and the layer letterboxes.
void ZemGraphicsWindow_setAspectRatio(ZemGraphicsWindow *window, uint32_t width, uint32_t height);
/// Takes the aspect-ratio constraint away.
void ZemGraphicsWindow_unlockAspectRatio(ZemGraphicsWindow *window);
/// Resizes the content to `width` × `height` points now, or, while the left mouse button is
/// down anywhere on the display, once it is released (a later request replaces an earlier).
void ZemGraphicsWindow_scheduleResize(ZemGraphicsWindow *window, double width, double height);

/// Calls `requested(context)` on the main thread when the window is asked to close (the
/// window manager's close); null removes it. The window stays open until its owner closes
/// it. Kept, not owned, until replaced or the window is closed (main thread).
void ZemGraphicsWindow_setCloseRequestedFunction(ZemGraphicsWindow *window, void (*requested)(void *context),
                                                 void *context);

/// The native window (platform/ZemNativeWindow.h), borrowed (main thread).
struct ZemNativeWindowImpl *ZemGraphicsWindow_getNativeWindow(ZemGraphicsWindow *window);

#ifdef __cplusplus
}
#endif
