/**
 * Node locks: one lock per node of a composition, held by one event at a time.
 *
 * A lock is owned by an event id, not by a thread: an event takes a node on one worker
 * thread and may release it on another. A request by the event that already holds the
 * node returns at once, and one unlock frees the node however often its event asked for
 * it. A request by another event waits until the node is free.
 *
 * Lock order: whoever takes several nodes at once takes them in ascending node order
 * (`zemLockNodes` takes them in the order of the array it is given, which callers keep
 * ascending); single locks follow the path of an event through the graph. Kept to, this
 * order cannot deadlock.
 *
 * A wait that lasts long (30 s) is logged with the holder's event id, once per 30 s, and
 * goes on waiting.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdint.h>

#include "platform/ZemCompositionState.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Waits until `eventId` holds the node, then returns. Event id 0 is not an event: it is
/// logged and nothing is locked.
void zemLockNode(const ZemCompositionState *state, uint64_t nodeIndex, uint64_t eventId);

/// Locks each node of the array in its order (keep it ascending) under `eventId`. The array
/// stays the caller's.
void zemLockNodes(const ZemCompositionState *state, const uint64_t *nodeIndices, uint64_t count, uint64_t eventId);

/// Frees the node, whichever event holds it (a free node stays free).
void zemUnlockNode(const ZemCompositionState *state, uint64_t nodeIndex);

/// Frees each node of the array, in its order.
void zemUnlockNodes(const ZemCompositionState *state, const uint64_t *nodeIndices, uint64_t count);

/// The event id that holds the node right now, 0 when it is free. For tests and diagnostics.
uint64_t zemGetNodeLockHolder(const ZemCompositionState *state, uint64_t nodeIndex);

#ifdef __cplusplus
}
#endif
