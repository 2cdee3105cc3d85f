/**
 * The process entry's runtime operations: start-up from the command line, the runtime
 * state's life, and the queries and requests that compositions and libraries make of it.
 *
 * Every operation that takes a composition state reads only its first field, the runtime
 * state; a null composition state stands for the process's runtime state. Without a runtime
 * state each one answers its "none" value as documented.
 *
 * Thread safety: `zemInit`, `zemInitInProcess`, `zemFini` and `zemFiniRuntimeState` run on
 * the main thread; the others may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <sys/types.h>

#include "platform/ZemRuntimeState.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Parses the command line (`argv` is borrowed for the call). "--help" and "--zem-licenses" print their texts and end the
/// process with status 0. Otherwise starts the composition; when start-up fails (a bad
/// address, pipe or pid, a missing entry point) it logs why and ends the process with
/// status 1.
void zemInit(int argc, char **argv);

/// Creates (when `runtimeState` is null) or adopts a runtime state, publishes it in
/// `zemRuntimeState`, initialises it with the settings and starts the composition. When
/// initialisation fails the reason is logged, no runtime state remains published (one made
/// here is destroyed) and the composition is not started. `runnerPid` 0 or less means no
/// runner; `runnerPipe` -1 means no pipe. `executableHandle` is borrowed and must stay open
/// while the runtime state lives (the process's own handle, `dlopen(NULL, ...)`, does).
void zemInitInProcess(void *transportContext, const char *controlAddress, const char *telemetryAddress, bool paused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *executableHandle, ZemRuntimeState *runtimeState, bool launchedBySystem);

/// Finalises the process's runtime state (stopping the composition if it still runs) and
/// returns it, still allocated and published; null when there is none. Ownership: the caller
/// may free it with `zemFiniRuntimeState` (a process about to exit need not).
ZemRuntimeState *zemFini(void);

/// Destroys and frees a runtime state (finalising it first if needed). Null-tolerant.
void zemFiniRuntimeState(ZemRuntimeState *runtimeState);

/// The working directory as a new heap text that the caller frees: the runtime state's, or
/// the process's current directory without one.
char *zemGetWorkingDirectory(const void *compositionState);

/// The runner's process id as given at start-up (0 when none); -1 without a runtime state.
pid_t zemGetRunnerPid(const void *compositionState);

/// Asks for the composition to be stopped; returns at once. Nothing without a runtime state.
void zemStopComposition(const void *compositionState);

/// Registers a callback to run once after the composition's clean-up. Null is ignored.
/// The callback is kept until it has run.
void zemAddCompositionFiniCallback(const void *compositionState, void (*callback)(void));

/// Counted: each disable needs one enable.
void zemDisableTermination(const void *compositionState);
void zemEnableTermination(const void *compositionState);

/// Whether the process's composition has stopped; true without a runtime state.
bool zemIsCurrentCompositionStopped(void);

#ifdef __cplusplus
}
#endif
