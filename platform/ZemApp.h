/**
 * Application services: the main thread, running work there, the application's name,
 * framework folders, the working directory, window defaults, menus and the splash window.
 *
 * Linux has no application object, menu bar or splash window; those are kept as plain
 * values so that window code can store and restore them. Work for the main thread goes to
 * the main dispatch queue, which the event loop drains (platform/ZemEventLoop.h).
 *
 * Thread safety: every function may be called from any thread unless it says otherwise.
 */
#pragma once

#include <pthread.h>
#include <stdbool.h>

#include "platform/ZemDispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The process's main thread, recorded by the runtime's module initialiser before `main`.
extern pthread_t ZemApp_mainThread;

/// Initialises the application layer; repeated calls are harmless. `isApplication` is true
/// when the caller needs a full application (windows, mouse input): on the main thread that
/// starts the window toolkit (platform/ZemToolkit.h) when a display answers. Without one,
/// nothing changes and window makers answer null.
void ZemApp_init(bool isApplication);

/// Runs `work(context)` on the main thread and returns after it has run. On the main thread
/// it runs at once. The main thread must be draining its queue (the event loop) for a call
/// from another thread to return.
/// `context` is borrowed for the call.
void ZemApp_executeOnMainThread(void *context, ZemDispatchFunction work);

/// The application's name (the executable's file name) as a new C string; the caller frees it.
char *ZemApp_getName(void);

/// Installs `items` as the menu bar and returns the one that was installed before (null at
/// first). The values are opaque to this layer; the window code owns them.
void *ZemApp_setMenuItems(void *items);
/// Installs `menu` as the menu bar.
/// Not owned: the caller keeps `menu` alive while it is installed.
void ZemApp_setMenu(void *menu);

/// The application's presentation options: 0 by default, 10 (hide the dock 2 + hide the
/// menu bar 8) while a window is in borderless full screen. Linux shows no application-wide
/// menu bar or dock, so the options are kept as a value that window code sets and reads.
void ZemApp_setPresentationOptions(unsigned long options);
unsigned long ZemApp_getPresentationOptions(void);

/// The splash window (a `ZemNativeWindow *`, platform/ZemNativeWindow.h), or null. The
/// system shows none itself; window makers order new windows just below one that is set.
/// Main thread only.
extern void *ZemApp_splashWindow;
/// Duration of the fade-in and fade-out of windows, in seconds (0.25).
extern double ZemApp_windowFadeSeconds;
/// Default content width of a graphics window, in points (1024; the window is 768 high).
extern int ZemGraphicsWindowDefaultWidth;

/// The folder that holds the runtime's framework folder, from the environment variable
/// ZEM_FRAMEWORK_PATH, or "" when unset. Borrowed, valid for the life of the process.
const char *ZemGetFrameworkPath(void);
/// Likewise for the runner's framework folder, from ZEM_RUNNER_FRAMEWORK_PATH.
const char *ZemGetRunnerFrameworkPath(void);

/// The working directory for resolving relative paths: the runtime's working directory
/// when one was given, else the process's current directory. A new heap text that the
/// caller frees (null only when memory runs out).
char *ZemGetWorkingDirectory(void);

/// Registers `callback` to run once when the composition is finalised (after its clean-up).
/// Nothing happens without a runtime.
/// The callback is kept until it has run.
void ZemAddCompositionFiniCallback(void (*callback)(void));

#ifdef __cplusplus
}
#endif
