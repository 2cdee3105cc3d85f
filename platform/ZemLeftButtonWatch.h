/**
 * Watches the left mouse button across the whole X display: presses and releases anywhere,
 * on our windows, on other programs' windows and on the window manager's frames (a drag of
 * a window's frame included), through XInput 2 raw button events on the root window.
 *
 * The watch runs on an X connection and a thread of its own while at least one listener is
 * added; each change of the button's state reaches every listener on the main queue, in the
 * order the server reported them.
 *
 * Ownership: listeners are borrowed; a listener is removed before its context goes.
 * Thread safety: add, remove and `isDown` on the main thread only; listeners run there.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZemLeftButtonListener)(void *context, bool down);

/// Adds a listener (the same function and context at most once). Answers false, logged,
/// when the display or its XInput 2 extension cannot be used: nothing is then watched.
/// The listener and `context` are kept, not owned, until `ZemLeftButtonWatch_remove` returns.
bool ZemLeftButtonWatch_add(ZemLeftButtonListener listener, void *context);

/// Removes a listener; nothing reaches it once this returns. The watch stops with the last.
void ZemLeftButtonWatch_remove(ZemLeftButtonListener listener, void *context);

/// Whether the left button is down, as the last change delivered to the main queue has it.
bool ZemLeftButtonWatch_isDown(void);

#ifdef __cplusplus
}
#endif
