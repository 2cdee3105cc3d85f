/**
 * The window toolkit (GTK 3 on X11): starting it once on the main thread and running its
 * main loop.
 *
 * Nothing here starts by itself: `ZemApp_init(true)` starts the toolkit on the main thread.
 * Without a display (no DISPLAY, or one that does not answer) the start fails once, is
 * logged once, and every later start answers false at once; nothing headless depends on it.
 * Once started, the event loop (platform/ZemEventLoop.h) runs the toolkit's main context,
 * and every main-queue enqueue wakes it.
 *
 * Thread safety: `ZemToolkit_start` and `ZemToolkit_iterate` on the main thread only; the
 * queries from any thread.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Starts the toolkit on the main thread; repeated calls are harmless. Answers whether it
/// runs. Called on another thread it starts nothing and answers whether it already runs.
bool ZemToolkit_start(void);

/// Whether the toolkit has been started.
bool ZemToolkit_isStarted(void);

/// Runs one iteration of the toolkit's main context on the main thread, waiting at most
/// `timeoutSeconds` for an event, a timer or a wake-up when nothing is pending.
void ZemToolkit_iterate(double timeoutSeconds);

/// The X display the toolkit talks to (for connections of one's own, such as a window's GL
/// context), or null before a successful start. Borrowed, valid for the life of the process.
const char *ZemToolkit_getDisplayName(void);

#ifdef __cplusplus
}
#endif
