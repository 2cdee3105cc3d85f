/**
 * Event ids and the events a composition is executing.
 *
 * Every event carries one id from its trigger to its end. Ids are unique in the process,
 * start at 1 and are never 0.
 *
 * An event that begins outside a trigger function (a published-input event fired by a
 * caller that first locks nodes under a new id) is registered with
 * `zemStartedExecutingEvent`; the trigger function then finds it with
 * `zemGetOneExecutingEvent`, which answers the event the calling thread registered last, so
 * two callers firing at once on two threads each get their own event. An event is no
 * longer executing once the scheduler has seen its last worker end (ZemScheduling.h).
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/ZemCompositionState.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A new event id (process-wide atomic counter, from 1). The state may be null.
uint64_t zemGetNextEventId(const ZemCompositionState *state);

/// Records `eventId` as executing in the composition and as the calling thread's latest
/// registration. Null context or id 0: logged and ignored.
void zemStartedExecutingEvent(ZemCompositionContext *context, uint64_t eventId);

/// Records `eventId` as executing, spun off from the events already executing (it does not
/// become the calling thread's latest registration).
void zemSpunOffExecutingEvent(ZemCompositionContext *context, uint64_t eventId);

/// The event the calling thread registered last with `zemStartedExecutingEvent` in this
/// composition, if it is still executing; otherwise 0 (logged): an event of another thread
/// is never answered, so a worker never takes over locks its caller does not hold.
uint64_t zemGetOneExecutingEvent(ZemCompositionContext *context);

/// Whether `eventId` is recorded as executing in the composition. For tests and diagnostics.
bool zemIsExecutingEvent(ZemCompositionContext *context, uint64_t eventId);

#ifdef __cplusplus
}
#endif
