/**
 * The main event loop, signal handling and the interactive dispatch attribute.
 *
 * The main thread calls `ZemEventLoop_processEvent` repeatedly; each call runs the work
 * queued on the main dispatch queue, waiting a short while when there is none. A call to
 * `ZemEventLoop_wake` from any thread ends that wait at once.
 */
#pragma once

#include <stdbool.h>

#include "platform/ZemDispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Runs pending main-queue work on the calling (main) thread, waiting up to 50 ms for some
/// when there is none or until `ZemEventLoop_wake` is called. Once the window toolkit runs
/// (platform/ZemToolkit.h), each call also runs one iteration of its main context (window
/// events, timers), and the wait ends early for those too. `flags` is reserved (pass 0).
void ZemEventLoop_processEvent(int flags);

/// Makes a waiting `ZemEventLoop_processEvent` return. Any thread (not from a signal handler).
void ZemEventLoop_wake(void);

/// Installs the handlers of SIGINT, SIGTERM and SIGHUP (each asks the runtime to stop the
/// composition) and ignores SIGPIPE. Repeated calls are harmless.
void ZemEventLoop_installSignalHandlers(void);

/// Whether a stop signal has arrived since the handlers were installed.
bool ZemEventLoop_wasStopSignalled(void);

/// A file descriptor that becomes readable when a stop signal arrives (-1 before the
/// handlers are installed). Borrowed; the runtime polls it.
int ZemEventLoop_getStopSignalFd(void);

/// Nothing to do on Linux (no application napping).
void ZemEventLoop_disableAppNap(void);

/// The attribute for serial queues that do interactive work.
ZemDispatchQueueAttribute ZemEventLoop_getDispatchInteractiveAttribute(void);

#ifdef __cplusplus
}
#endif
