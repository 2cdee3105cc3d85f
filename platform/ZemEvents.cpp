/*
 * Hands out event ids and keeps two records of running events: ids in the composition context,
 * shared between threads under its mutex, and a thread-local list with the calling thread's latest
 * event per context. Starting an event writes both, spinning one off writes the shared ids alone,
 * and finishing erases from the shared ids alone. A lookup therefore takes its candidate from the
 * thread's list and confirms it against the shared ids.
 */
#include "platform/ZemEvents.h"

#include <algorithm>
#include <cinttypes>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

namespace {

std::atomic<uint64_t> lastEventId{0};

// The event each composition's latest `zemStartedExecutingEvent` on this thread named.
struct ThreadRegistration {
    ZemCompositionContext *context;
    uint64_t eventId;
};
thread_local std::vector<ThreadRegistration> threadRegistrations;

bool record(ZemCompositionContext *context, uint64_t eventId, const char *function)
{
    if (!context || eventId == 0) {
        ZemLog(__FILE__, __LINE__, function, "No composition context or no event id (%" PRIu64 "): nothing recorded.",
               eventId);
        return false;
    }
    std::lock_guard guard(context->executing.mutex);
    context->executing.ids.insert(eventId);
    return true;
}

}  // namespace

namespace zem::internal {

void finishExecutingEvent(ZemCompositionContext *context, uint64_t eventId)
{
    std::lock_guard guard(context->executing.mutex);
    context->executing.ids.erase(eventId);
}

}  // namespace zem::internal

extern "C" {

uint64_t zemGetNextEventId(const ZemCompositionState *)
{
    // `fetch_add` answers the value before the addition, so the first call gives 0 + 1 = 1.
    // Relaxed order suffices for uniqueness but orders no other memory.
    return lastEventId.fetch_add(1, std::memory_order_relaxed) + 1;
}

void zemStartedExecutingEvent(ZemCompositionContext *context, uint64_t eventId)
{
    if (!record(context, eventId, __func__))
        return;
    auto found = std::find_if(threadRegistrations.begin(), threadRegistrations.end(),
                              [context](const ThreadRegistration &r) { return r.context == context; });
    // Overwriting keeps one entry per context: after events 5 and 8 start here, only 8 can be
    // answered.
    if (found != threadRegistrations.end())
        found->eventId = eventId;
    else
        threadRegistrations.push_back({context, eventId});
}

void zemSpunOffExecutingEvent(ZemCompositionContext *context, uint64_t eventId)
{
    record(context, eventId, __func__);
}

uint64_t zemGetOneExecutingEvent(ZemCompositionContext *context)
{
    if (!context) {
        ZemUserLog("No composition context: no executing event.");
        return 0;
    }
    auto found = std::find_if(threadRegistrations.begin(), threadRegistrations.end(),
                              [context](const ThreadRegistration &r) { return r.context == context; });
    // The thread's entry outlives its event, since finishing leaves it in place. The check locks
    // the mutex itself, so it must not be held here.
    if (found != threadRegistrations.end() && zemIsExecutingEvent(context, found->eventId))
        return found->eventId;
    ZemUserLog("The calling thread has registered no executing event in \"%s\".", context->identifier.c_str());
    return 0;
}

bool zemIsExecutingEvent(ZemCompositionContext *context, uint64_t eventId)
{
    if (!context)
        return false;
    std::lock_guard guard(context->executing.mutex);
    return context->executing.ids.count(eventId) > 0;
}

}  // extern "C"
