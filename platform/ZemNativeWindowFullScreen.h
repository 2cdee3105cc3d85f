/**
 * Full screen of native windows (platform/ZemNativeWindow.h): the window manager's own
 * full-screen state (EWMH _NET_WM_STATE_FULLSCREEN) and what a borderless full screen needs
 * (decorations off, the window moved and sized to a screen), plus the screens' rectangles.
 *
 * Coordinates are the toolkit's: points on the root window, y down from its top-left.
 *
 * Thread safety: main thread only, with the toolkit started; every function answers false,
 * zero or nothing otherwise.
 */
#pragma once

#include <stdbool.h>

#include "platform/ZemNativeWindow.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Whether the running window manager performs full screen: the root window's
/// _NET_SUPPORTED lists _NET_WM_STATE_FULLSCREEN (false without a window manager).
bool ZemNativeWindow_windowManagerSupportsFullScreen(void);

/// Asks the window manager to put the window in its full-screen state (on the monitor that
/// shows most of the window), or to take it out of it.
void ZemNativeWindow_requestFullScreen(ZemNativeWindow *window, bool fullScreen);

/// Whether the window manager reports the window in its full-screen state.
bool ZemNativeWindow_isInWindowManagerFullScreen(ZemNativeWindow *window);

/// Calls `changed(context, fullScreen)` on the main thread each time the window manager's
/// full-screen state of the window changes (the toolkit's window-state event); null removes
/// it. Removed by itself when the window is destroyed.
/// The function and `context` are kept, not owned, until replaced or the window is destroyed.
void ZemNativeWindow_setFullScreenFunction(ZemNativeWindow *window, void (*changed)(void *context, bool fullScreen),
                                           void *context);

/// Shows (true) or hides (false) the window manager's decorations of the window.
void ZemNativeWindow_setDecorated(ZemNativeWindow *window, bool decorated);

/// Moves the window so that its frame's top-left corner is at (`x`, `y`) and gives its
/// content `width` × `height` points (the frame is the content without decorations).
void ZemNativeWindow_setFrame(ZemNativeWindow *window, int x, int y, int width, int height);

/// The window's frame (decorations included) on the root window, in points.
void ZemNativeWindow_getFrameRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height);

/// The part of the monitor that shows the root point (`x`, `y`) that panels leave free (the
/// window manager's work area; the whole monitor without one), in points. False when no
/// monitor shows that point.
bool ZemNativeWindow_getVisibleScreenRect(int x, int y, int *visibleX, int *visibleY, int *width, int *height);

/// The root position of the first screen's top-left corner (the toolkit's primary monitor,
/// else its first), in points; zeros when unknown.
void ZemNativeWindow_getFirstScreenOrigin(int *x, int *y);

#ifdef __cplusplus
}
#endif
