/**
 * The process's runtime state: pause, and telemetry to the runner.
 *
 * One runtime state drives the composition of the process (runtime/ZemRuntime.h makes it).
 * Every call below takes a composition state, whose first field is the runtime state it
 * belongs to; a null composition state (or one whose runtime state is null) stands for the
 * process's runtime state, `zemRuntimeState`. Without any runtime state the telemetry calls
 * do nothing (a summary handed over is still freed), `zemIsPaused` answers false and
 * `zemShouldSendPortDataTelemetry` answers false.
 *
 * Telemetry leaves through the runner channel (platform/ZemRunnerChannel.h) when the process
 * was given a telemetry address; otherwise it is dropped.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemRuntimeState ZemRuntimeState;

/// The process's one runtime state, or null before start-up (and after a failed one).
extern ZemRuntimeState *zemRuntimeState;

// ---- pause ----

/// Whether the composition is paused (events are then reported finished without running).
bool zemIsPaused(const void *compositionState);

// ---- telemetry ----

/// A node began executing. `nodeIdentifier` is borrowed.
void zemSendNodeExecutionStarted(const void *compositionState, const char *nodeIdentifier);
/// A node finished executing.
void zemSendNodeExecutionFinished(const void *compositionState, const char *nodeIdentifier);
/// An input port received an event and/or data. `summary` is borrowed and may be null.
void zemSendInputPortsUpdated(const void *compositionState, const char *portIdentifier, bool receivedEvent,
                              bool receivedData, const char *summary);
/// An output port sent an event and/or data. `summary` is borrowed and may be null.
void zemSendOutputPortsUpdated(const void *compositionState, const char *portIdentifier, bool sentEvent, bool sentData,
                               const char *summary);
/// A published output port was updated. Takes ownership of `summary` (plain heap text, freed
/// with `free`; may be null).
void zemSendPublishedOutputPortsUpdated(const void *compositionState, const char *publishedPortName, bool sentData,
                                        char *summary);
/// An event has finished travelling through the composition.
void zemSendEventFinished(const void *compositionState, uint64_t eventId);
/// A trigger dropped an event (its previous event was still under way).
void zemSendEventDropped(const void *compositionState, const char *portIdentifier);
/// Whether the runner listens for the data of `portIdentifier` (so that summaries are worth
/// making).
bool zemShouldSendPortDataTelemetry(const void *compositionState, const char *portIdentifier);

#ifdef __cplusplus
}
#endif
