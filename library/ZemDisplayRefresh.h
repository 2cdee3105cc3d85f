/**
 * Display refresh: frame requests at the primary display's refresh rate.
 *
 * Each enabled refresh object runs a pacing thread (its "link") that sleeps to absolute
 * deadlines on the monotonic clock, one period apart, at the rate of the primary display's
 * current mode (dot clock over total pixels; 60 Hz when the rate is 0 or unknown, as on a
 * virtual X server or without one). On every refresh it calls the requested-frame trigger
 * with the time in seconds since the first refresh the object ever saw, then the further
 * callback with the context and the same time. Times are whole multiples of the period; a
 * link that wakes late skips the refreshes it missed. Disabling and enabling again does not
 * reset the time origin.
 *
 * The object is a heap value (registered at making, unretained): the caller retains it for
 * as long as it keeps it; the last release stops a running link first.
 *
 * Thread safety: enable and disable may be called from any thread, the link's own (a
 * trigger) included. Once `ZemDisplayRefresh_disableTriggers` returns on any other thread,
 * no trigger or callback of the object runs again until the next enabling; called from the
 * link's own thread it returns at once and the link makes no further call.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemDisplayRefreshImpl *ZemDisplayRefresh;

extern const char *ZemDisplayRefresh__moduleDetails;

/// A new refresh object (no link yet) passing `context` to the further callback.
/// Ownership: registered with the heap with no reference held; whoever keeps it retains it and
/// releases it after `ZemDisplayRefresh_disableTriggers`. `context` is not owned and must stay
/// valid until then.
ZemDisplayRefresh ZemDisplayRefresh_make(void *context);

/// Stores both functions (either may be null) and starts the link; on an object that is
/// already enabled, only replaces the functions (no second link). With ZEM_DEBUG set, logs
/// "Refresh: %g Hz (%d/%lld)" and the latency ("Latency: unknown" on X).
/// The functions are kept until `ZemDisplayRefresh_disableTriggers` returns.
void ZemDisplayRefresh_enableTriggers(ZemDisplayRefresh refresh, void (*requestedFrame)(double timestamp),
                                      void (*callback)(void *context, double timestamp));

/// Stops the link and returns once it has stopped (see above); does nothing when there is
/// no link. Null-tolerant.
void ZemDisplayRefresh_disableTriggers(ZemDisplayRefresh refresh);

#ifdef __cplusplus
}
#endif
