// Full screen of graphics windows, as the window's other modules (properties, recording,
// the layer) call it.
//
// Two modes. Native: the window manager's own full screen (_NET_WM_STATE_FULLSCREEN),
// used when the window manager lists it in the root window's _NET_SUPPORTED; the request
// stands for "will enter/exit" and the toolkit's window-state event with the full-screen
// bit for "did". Native transitions that a window starts itself run one at a time across
// the process (a transition gate taken off the main thread, given back when the window
// manager confirms, or after 5 s when it never does). Borderless: no decorations, the
// frame moved and sized to the screen's frame, the menu bar hidden (the application's
// presentation options); finished at once.
//
// Threads: main thread only, except `isFullScreen`.
#pragma once

#include <functional>

#include "type/ZemScreen.h"

struct ZemGraphicsWindow;

namespace zem::internal {

/// Any thread: whether the window is in full screen (native, or borderless = style mask 0),
/// read on the main thread. False for null or a closed window.
bool isFullScreen(ZemGraphicsWindow *window);

/// Enters full screen on `screen` (a realised or describing screen; null = the window's own
/// screen), or leaves it (`screen` unused). Nothing happens when the window already has the
/// state asked for. Returns at once: a native transition ends later.
void setFullScreen(ZemGraphicsWindow *window, bool fullScreen, const ZemScreen *screen);

/// The View menu's action and Escape's: toggle, and leave (nothing when windowed).
void toggleFullScreen(ZemGraphicsWindow *window);
void cancelOperation(ZemGraphicsWindow *window);

/// Hides (true) or shows (false) the menu bar: the application's presentation options
/// become 10 or 0.
void setFullScreenPresentation(bool fullScreen);

/// Ends every transition: the resize counts as done (triggers fire, the cached content
/// rectangle is refreshed), the window takes the focus, and a full screen wanted on another
/// screen (`shouldGoFullscreen`) is entered next, from the main queue.
void finishFullScreenTransition(ZemGraphicsWindow *window);

/// The full-screen window property: `wantFullScreen` on `screen`. Full screen on a screen
/// that is not found is ignored; windowed on a screen centres the window on that screen's
/// visible frame; full screen on another screen leaves, then enters there once windowed.
void applyFullScreenProperty(ZemGraphicsWindow *window, bool wantFullScreen, const ZemScreen &screen);

/// Leaves full screen, then runs `then` on the main thread once the window is windowed (at
/// once, in place, when it is not in full screen; also after a native exit the window
/// manager never confirmed). `then` does not run when the window is freed first.
void leaveFullScreenThen(ZemGraphicsWindow *window, std::function<void()> then);

/// The window manager's full-screen state changed (the toolkit's window-state event).
void windowFullScreenStateChanged(ZemGraphicsWindow *window, bool fullScreenNow);

/// Main thread, at close: forgets pending transitions and gives back the gate the window
/// holds.
void closeFullScreen(ZemGraphicsWindow *window);

}  // namespace zem::internal
