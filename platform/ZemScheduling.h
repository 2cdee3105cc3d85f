/**
 * Trigger workers and chain workers: when the work of an event runs.
 *
 * A trigger function schedules its trigger worker with `zemScheduleTriggerWorker`; the
 * worker runs once, later, on the trigger's queue. The worker runs the event's chain 0
 * itself (between `zemGrantThreadsToChain` and `zemReturnThreadsForChainWorker` for
 * index 0) and schedules the event's other chains with `zemScheduleChainWorker`, each with
 * the list of chains it waits for. A chain worker runs exactly once, on the queue given
 * (the global concurrent queue), after every chain in its list has called
 * `zemReturnThreadsForChainWorker` for the event. A list may name chains that are not
 * scheduled yet (a chain scheduled later, by another chain): the worker waits for them too.
 *
 * The scheduler keeps one record per executing event, from its first scheduling call to
 * the end of its last chain (or to `zemReturnThreadsForTriggerWorker` for an event that
 * runs no chain). When the record goes, the event stops being executing (ZemEvents.h).
 *
 * Thread counts (minimum, maximum) are accepted and not used: the global queue grows as
 * its workers block. `zemGrantThreadsToChain` only marks the chain as running.
 *
 * The trigger-workers group (`zemGetTriggerWorkersScheduled`) is one dispatch group per
 * composition. Trigger functions enter it and their workers leave it; this module does
 * neither, it only keeps the group.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdint.h>

#include "platform/ZemCompositionState.h"
#include "platform/ZemDispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- worker contexts ----

/// What a trigger worker receives: read by the worker field by field.
typedef struct ZemTriggerWorkerContext {
    ZemCompositionState *compositionState;  ///< borrowed from the trigger function
    void *dataHolder;                       ///< malloc'ed cell with the trigger's data, or null
    uint64_t *eventIdHolder;                ///< malloc'ed cell with the event id
} ZemTriggerWorkerContext;

/// Makes a trigger worker context; takes ownership of both holders (malloc'ed; either may
/// be null). Returns a new context, freed by `zemFreeTriggerWorkerContext`.
ZemTriggerWorkerContext *zemCreateTriggerWorkerContext(ZemCompositionState *state, void *dataHolder,
                                                       uint64_t *eventIdHolder);

/// Frees the context and both holders (not the state nor the data in the holder). Null-tolerant.
void zemFreeTriggerWorkerContext(ZemTriggerWorkerContext *context);

/// What a published-input set worker receives. The worker frees the record with `free`.
typedef struct ZemPublishedInputWorkerContext {
    ZemCompositionState *compositionState;  ///< borrowed
    const char *portIdentifier;             ///< borrowed: must outlive the set
    const char *valueText;                  ///< borrowed: must outlive the set
    int32_t isRunning;                      ///< read as a boolean
} ZemPublishedInputWorkerContext;

/// Makes a published-input worker context (a malloc'ed record; the texts are not copied).
ZemPublishedInputWorkerContext *zemCreatePublishedInputWorkerContext(ZemCompositionState *state,
                                                                     const char *portIdentifier, const char *valueText,
                                                                     int32_t isRunning);

// ---- scheduling ----

/// Runs `worker(context)` once, later, on `queue` (a null queue is logged and the global
/// queue used). `chainCount` is the number of chains the event will run (0 for none).
/// `context` is not owned: the worker receives it and frees it (`zemFreeTriggerWorkerContext`).
void zemScheduleTriggerWorker(ZemCompositionState *state, ZemDispatchQueue queue, void *context,
                              ZemDispatchFunction worker, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                              uint64_t eventId, uint64_t chainCount);

/// Runs `worker(context)` exactly once on `queue` (null: the global queue), after every
/// chain listed in `upstreamChainIndices` has returned its threads for `eventId`; at once
/// (queued) when the list is empty or they all have. Takes ownership of the malloc'ed
/// array (freed with `free`; null when `upstreamCount` is 0).
void zemScheduleChainWorker(ZemCompositionState *state, ZemDispatchQueue queue, void *context,
                            ZemDispatchFunction worker, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex, uint64_t *upstreamChainIndices,
                            uint64_t upstreamCount);

/// Marks the chain the calling worker runs itself (chain 0 of a trigger worker) as running.
void zemGrantThreadsToChain(ZemCompositionState *state, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex);

/// Ends a chain: releases the chain workers that were waiting only for it and the chains
/// already ended. The last chain of an event to end removes the event's record. Called as
/// the worker's last step (it must not wait for what it releases afterwards): the first
/// chain released on the global queue then runs on the worker's thread when it returns.
void zemReturnThreadsForChainWorker(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex);

/// Ends a trigger worker that ran no chain (an event that reaches no node, or a paused
/// composition): removes the event's record.
void zemReturnThreadsForTriggerWorker(ZemCompositionState *state, uint64_t eventId);

/// The composition's group of scheduled trigger workers (borrowed, lives as long as the
/// process).
ZemDispatchGroup zemGetTriggerWorkersScheduled(const ZemCompositionState *state);

// ---- for tests ----

/// How many events of the composition have a scheduler record right now.
uint64_t zemGetScheduledEventCount(const ZemCompositionState *state);

/// Delays every worker this module queues by a random time up to `maxMicroseconds` before
/// it runs (0 turns it off). For tests that check the order the chain lists impose.
void zemSetSchedulingJitter(uint32_t maxMicroseconds);

#ifdef __cplusplus
}
#endif
