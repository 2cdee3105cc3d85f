/**
 * Bookkeeping around the trigger functions that the lifecycle and the published-port
 * interface share with the trigger workers, and the firing of the published inputs (all
 * defined with the event code, ZemCompositionEvents.cpp).
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/ZemRuntimeServices.h"

namespace zem::composition {

/// Counts trigger functions in progress, so that stopping the triggers can wait for a
/// firing that began before the trigger was removed (no event may reach instance data that
/// is about to be freed). While `audioAccepting` is false the audio trigger takes no event.
struct TriggerGate {
    std::atomic<int> inFlight{0};
    std::atomic<bool> audioAccepting{false};
    std::mutex mutex;
    std::condition_variable idle;

    void enter();
    void leave();
    void waitUntilIdle();
};
TriggerGate &triggerGate();

/// Orders published-input sets after published-input fires.
///
/// A fire locks PublishedInputs (with nodes 0 and 21) under its event and hands the locks to
/// its trigger worker on the published-input queue; a set runs on that same queue and locks
/// PublishedInputs too. Were a set queued between a fire's locking and its worker, it would
/// wait on the queue for a lock that only the worker behind it releases. So a fire counts
/// itself pending from before it locks until its worker has let go of PublishedInputs, and a
/// set waits (off the queue) until no fire is pending; `entry` keeps a new fire from
/// starting while a set waits or runs, and a set from starting while a fire locks.
struct PublishedInputGate {
    std::mutex entry;
    std::mutex mutex;
    std::condition_variable idle;
    int pendingFires = 0;

    void fireStarted();
    void fireLeftPublishedInputs();
    void waitForFires();
};
PublishedInputGate &publishedInputGate();

/// The serial queue of the published-input trigger: fires and sets of the published inputs
/// run on it, one at a time.
ZemDispatchQueue publishedInputQueue(ZemCompositionState *state);

/// Fires an event into the published inputs: the firing lock set (nodes 0, 1, 21) is taken
/// under a new event id, the event registered as executing, the named published inputs
/// marked (unknown names skipped) and the published-input trigger called, all as one step
/// on the published-input queue.
void firePublishedInputs(ZemCompositionState *state, const char *const *names, uint32_t count);

}  // namespace zem::composition
