/*
 * Queues the workers of an event and holds chain workers back until the chains they wait for have
 * ended. A record per event, guarded by the scheduler's mutex, keeps the chain statuses, the count
 * of chains not yet ended and the parked workers. Scheduling a chain either queues its worker or
 * parks it there, and a returning chain looks through the parked ones for those it releases. When
 * the count is 0 and nothing is parked, the record goes and finishExecutingEvent is called,
 * outside the mutex. A trigger worker therefore schedules the other chains before it returns chain
 * 0's threads, as otherwise the event could end first.
 */
#include "platform/ZemScheduling.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

namespace {

using zem::internal::ChainStatus;
using zem::internal::EventRecord;
using zem::internal::ParkedChain;

// Chain indices are small numbers given by the generated code; a larger one is a fault.
constexpr uint64_t maxChainIndex = 1 << 16;

// Upper limit of the random delay, 0 for none. Relaxed order is enough, since no other data is
// published through it.
std::atomic<uint32_t> jitterMicroseconds{0};

// Made on the heap by queueWork, which sends it through the queue in place of the worker's own
// context; runJittered deletes it once the work has returned.
struct JitteredWork {
    void *context;
    ZemDispatchFunction work;
    uint32_t delay;
};

void runJittered(void *item)
{
    auto *jittered = static_cast<JitteredWork *>(item);
    // The sleep holds the thread that took the item for the whole delay.
    std::this_thread::sleep_for(std::chrono::microseconds(jittered->delay));
    jittered->work(jittered->context);
    delete jittered;
}

uint32_t randomDelay(uint32_t maximum)
{
    // One generator per thread, seeded at its first use, so concurrent callers share no state and
    // need no lock. Both ends are included: a maximum of 500 gives 0 to 500.
    thread_local std::minstd_rand generator{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, maximum)(generator);
}

// `continues`: the work is what the calling worker leaves to run when it returns (see
// ZemDispatch_asyncContinuation).
void queueWork(ZemDispatchQueue queue, void *context, ZemDispatchFunction worker, bool continues = false)
{
    // Callers may pass a null queue down to here; this is where it becomes the global one.
    if (!queue)
        queue = ZemDispatchQueue_getGlobal();
    uint32_t jitter = jitterMicroseconds.load(std::memory_order_relaxed);
    if (jitter == 0) {
        if (continues)
            ZemDispatch_asyncContinuation(queue, context, worker);
        else
            ZemDispatch_async(queue, context, worker);
        return;
    }
    // With jitter on, `continues` has no effect: even the first chain released by a returning
    // worker goes through the ordinary asynchronous call, with its own delay.
    ZemDispatch_async(queue, new JitteredWork{context, worker, randomDelay(jitter)}, runJittered);
}

// Status of one chain, growing the table as needed. Null for an index out of range.
ChainStatus *statusOf(EventRecord &record, uint64_t chainIndex)
{
    // The largest index accepted is 65535. Growing fills the gap with Unknown, so index 5 in an
    // empty table makes entries 0 to 5. Growth may also move the table: don't use a pointer from
    // an earlier call once another call for the same record may have grown it.
    if (chainIndex >= maxChainIndex)
        return nullptr;
    if (chainIndex >= record.chains.size())
        record.chains.resize(chainIndex + 1, ChainStatus::Unknown);
    return &record.chains[chainIndex];
}

// Moves a chain to Awaited or Scheduled, keeping the count of chains that have not ended.
void advance(EventRecord &record, ChainStatus &status, ChainStatus to)
{
    // Only the step out of Unknown counts. A chain first awaited and later scheduled adds 1 in
    // all, matching the single decrement when it returns its threads.
    if (status == ChainStatus::Unknown)
        ++record.unended;
    status = to;
}

bool allEnded(EventRecord &record, const uint64_t *chains, uint64_t count)
{
    // An empty list gives true, which is how a chain that waits for nothing becomes ready at once.
    for (uint64_t i = 0; i < count; ++i) {
        ChainStatus *status = statusOf(record, chains[i]);
        if (!status || *status != ChainStatus::Ended)
            return false;
    }
    return true;
}

// Removes the event's record when nothing of it is left to run, and with it the event's
// place among the executing events. Called with the scheduler's mutex held.
bool dropIfDone(ZemCompositionContext *context, uint64_t eventId, EventRecord &record)
{
    if (record.unended != 0 || !record.parked.empty())
        return false;
    // `record` is reset and may be deleted here, so a caller that gets true must not touch it
    // again. It then owes the event a call to finishExecutingEvent, made after unlocking.
    context->scheduler.erase(eventId, record);
    return true;
}

ZemCompositionContext *contextOrLog(const ZemCompositionState *state, const char *function)
{
    // `function` is the caller's own name, so that the log line points at the scheduling call that
    // was given the bad state.
    ZemCompositionContext *context = zem::internal::contextOf(state);
    if (!context)
        ZemLog(__FILE__, __LINE__, function, "No composition state: nothing scheduled.");
    return context;
}

}  // namespace

namespace zem::internal {

Scheduler::~Scheduler()
{
    // Workers still parked are neither run nor given their contexts back; only the upstream lists,
    // which the records own, are freed.
    auto freeParked = [](EventRecord &record) {
        for (ParkedChain &chain : record.parked)
            std::free(chain.upstream);
    };
    for (size_t i = 0; i < nearCount; ++i)
        if (nearIds[i] != 0)
            freeParked(near[i]);
    // Records in `events` are held by plain pointer and are deleted one by one, while the near
    // ones are part of the scheduler itself. Spares were reset when they were put aside, so they
    // have no lists to free.
    for (auto &[id, record] : events) {
        freeParked(*record);
        delete record;
    }
    for (EventRecord *record : spares)
        delete record;
}

EventRecord *Scheduler::find(uint64_t eventId)
{
    // The few near places are compared one by one before the map is consulted; an id of 0 there
    // marks a free place.
    for (size_t i = 0; i < nearCount; ++i)
        if (nearIds[i] == eventId)
            return &near[i];
    if (events.empty())
        return nullptr;
    auto found = events.find(eventId);
    return found == events.end() ? nullptr : found->second;
}

EventRecord &Scheduler::recordOf(uint64_t eventId)
{
    // The whole search comes first, map included: an event that began in the map stays there even
    // when a near place has become free since, and must not get a second record.
    if (EventRecord *record = find(eventId))
        return *record;
    for (size_t i = 0; i < nearCount; ++i) {
        if (nearIds[i] == 0) {
            nearIds[i] = eventId;
            return near[i];
        }
    }
    // All near places are taken, so the event goes to the map, with a spare record if there is
    // one. The map holds pointers, so references to a record stay good while other events come and
    // go.
    EventRecord *record;
    if (!spares.empty()) {
        record = spares.back();
        spares.pop_back();
    } else {
        record = new EventRecord;
    }
    events.emplace(eventId, record);
    return *record;
}

void Scheduler::erase(uint64_t eventId, EventRecord &record)
{
    // Reset before the record is given up, since the next event to take this near place or spare
    // uses it as it finds it.
    record.reset();
    for (size_t i = 0; i < nearCount; ++i) {
        if (&near[i] == &record) {
            nearIds[i] = 0;
            return;
        }
    }
    events.erase(eventId);
    // Up to sparesKept records are put aside for recordOf to reuse; beyond that they are deleted.
    if (spares.size() < sparesKept)
        spares.push_back(&record);
    else
        delete &record;
}

size_t Scheduler::size() const
{
    // An event is either in the map or in a near place, so the two counts add up without overlap.
    // Spares belong to no event and are left out.
    size_t count = events.size();
    for (size_t i = 0; i < nearCount; ++i)
        count += nearIds[i] != 0;
    return count;
}

}  // namespace zem::internal

extern "C" {

// ---- worker contexts ----

ZemTriggerWorkerContext *zemCreateTriggerWorkerContext(ZemCompositionState *state, void *dataHolder,
                                                       uint64_t *eventIdHolder)
{
    // Allocated with malloc to match the free in zemFreeTriggerWorkerContext. Running out of
    // memory aborts, so callers never get null.
    auto *context = static_cast<ZemTriggerWorkerContext *>(std::malloc(sizeof(ZemTriggerWorkerContext)));
    if (!context)
        std::abort();
    context->compositionState = state;
    context->dataHolder = dataHolder;
    context->eventIdHolder = eventIdHolder;
    return context;
}

void zemFreeTriggerWorkerContext(ZemTriggerWorkerContext *context)
{
    if (!context)
        return;
    // Frees the cell only; what the data in it may point to is left alone.
    std::free(context->dataHolder);
    std::free(context->eventIdHolder);
    std::free(context);
}

ZemPublishedInputWorkerContext *zemCreatePublishedInputWorkerContext(ZemCompositionState *state,
                                                                     const char *portIdentifier, const char *valueText,
                                                                     int32_t isRunning)
{
    // Has to come from malloc, because the worker that receives the record releases it with free.
    auto *context = static_cast<ZemPublishedInputWorkerContext *>(std::malloc(sizeof(ZemPublishedInputWorkerContext)));
    if (!context)
        std::abort();
    context->compositionState = state;
    context->portIdentifier = portIdentifier;
    context->valueText = valueText;
    context->isRunning = isRunning;
    return context;
}

// ---- scheduling ----

void zemScheduleTriggerWorker(ZemCompositionState *state, ZemDispatchQueue queue, void *context,
                              ZemDispatchFunction worker, int32_t, int32_t, uint64_t eventId, uint64_t chainCount)
{
    ZemCompositionContext *composition = contextOrLog(state, __func__);
    if (!composition || !worker)
        return;
    if (!queue)
        ZemUserLog("No queue for the trigger worker of event %" PRIu64 "; it runs on the global queue.", eventId);
    // The record is made before the worker is queued, as the worker may start on another thread at
    // once. With a count of 0 none is made, and zemReturnThreadsForTriggerWorker copes with its
    // absence.
    if (chainCount > 0) {
        std::lock_guard guard(composition->scheduler.mutex);
        composition->scheduler.recordOf(eventId).chainCount = chainCount;
    }
    queueWork(queue, context, worker);
}

void zemScheduleChainWorker(ZemCompositionState *state, ZemDispatchQueue queue, void *context,
                            ZemDispatchFunction worker, int32_t, int32_t, uint64_t eventId, uint64_t chainIndex,
                            uint64_t *upstreamChainIndices, uint64_t upstreamCount)
{
    // The list is kept as it is (with the parked chain, when it must wait) and freed once
    // it is no longer needed.
    uint64_t *upstream = upstreamChainIndices;
    if (!upstream)
        upstreamCount = 0;
    ZemCompositionContext *composition = contextOrLog(state, __func__);
    if (!composition || !worker) {
        std::free(upstream);
        return;
    }
    bool ready;
    {
        std::unique_lock guard(composition->scheduler.mutex);
        EventRecord &record = composition->scheduler.recordOf(eventId);
        ChainStatus *status = statusOf(record, chainIndex);
        if (!status || *status == ChainStatus::Scheduled || *status == ChainStatus::Ended) {
            ZemUserLog("Chain %" PRIu64 " of event %" PRIu64
                       " is already scheduled or out of range; not scheduled again.",
                       chainIndex, eventId);
            // recordOf may just have made this record for an index that is then refused; without
            // this the empty record would keep the event executing.
            bool dropped = dropIfDone(composition, eventId, record);
            guard.unlock();
            std::free(upstream);
            if (dropped)
                zem::internal::finishExecutingEvent(composition, eventId);
            return;
        }
        // The chain's own status is set before the list is walked, because statusOf in the loop
        // may grow the table and leave `status` dangling.
        advance(record, *status, ChainStatus::Scheduled);
        for (uint64_t i = 0; i < upstreamCount; ++i) {
            ChainStatus *awaitedStatus = statusOf(record, upstream[i]);
            if (!awaitedStatus) {
                ZemUserLog("Chain %" PRIu64 " of event %" PRIu64 " waits for chain %" PRIu64 ", which is out of range.",
                           chainIndex, eventId, upstream[i]);
                continue;
            }
            // Counting an awaited chain keeps the record alive until that chain has run. Say chain
            // 2 waits for 0 and 1, with 0 running and 1 not yet scheduled: the count is 3. Chain 0
            // returns (2), chain 1 is scheduled (still 2) and returns (1), which releases chain 2;
            // its return brings 0 and ends the event.
            if (*awaitedStatus == ChainStatus::Unknown)
                advance(record, *awaitedStatus, ChainStatus::Awaited);
        }
        // Checked and parked under one lock, so no upstream chain can return between the two and
        // leave this one parked with nobody to release it. A parked entry takes over the list.
        ready = allEnded(record, upstream, upstreamCount);
        if (!ready)
            record.parked.push_back({chainIndex, upstream, upstreamCount, queue, context, worker});
    }
    if (ready) {
        std::free(upstream);
        queueWork(queue, context, worker);
    }
}

void zemGrantThreadsToChain(ZemCompositionState *state, int32_t, int32_t, uint64_t eventId, uint64_t chainIndex)
{
    ZemCompositionContext *composition = contextOrLog(state, __func__);
    if (!composition)
        return;
    std::lock_guard guard(composition->scheduler.mutex);
    EventRecord &record = composition->scheduler.recordOf(eventId);
    ChainStatus *status = statusOf(record, chainIndex);
    // A chain already scheduled or ended keeps its status. Once marked here, the same index is
    // refused by zemScheduleChainWorker.
    if (status && (*status == ChainStatus::Unknown || *status == ChainStatus::Awaited))
        advance(record, *status, ChainStatus::Scheduled);
}

void zemReturnThreadsForChainWorker(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex)
{
    ZemCompositionContext *composition = contextOrLog(state, __func__);
    if (!composition)
        return;
    // The released chains are gathered in a list this thread keeps from call to call.
    thread_local std::vector<ParkedChain> kept;
    // Taking the buffer out leaves `kept` empty, so a nested call on this thread would work on a
    // list of its own. Swapping it back on the way out saves an allocation next time.
    std::vector<ParkedChain> released;
    released.swap(kept);
    bool ended = false;
    {
        std::lock_guard guard(composition->scheduler.mutex);
        EventRecord *found = composition->scheduler.find(eventId);
        if (!found) {
            // Nothing of this event was scheduled, or it has ended already.
            ZemUserLog("Chain %" PRIu64 " of event %" PRIu64 " returns, but the event has no chain scheduled "
                       "(or has already ended).",
                       chainIndex, eventId);
            kept.swap(released);
            return;
        }
        EventRecord &record = *found;
        ChainStatus *status = statusOf(record, chainIndex);
        if (!status || *status == ChainStatus::Ended) {
            ZemUserLog("Chain %" PRIu64 " of event %" PRIu64 " has already ended or is out of range.", chainIndex,
                       eventId);
            kept.swap(released);
            return;
        }
        // A chain that was neither scheduled nor awaited was never counted, so its return must not
        // lower the count.
        if (*status != ChainStatus::Unknown)
            --record.unended;
        *status = ChainStatus::Ended;

        auto &parked = record.parked;
        // The index stays put after an erase, since another entry not yet tested may have taken
        // that position.
        for (size_t i = 0; i < parked.size();) {
            if (allEnded(record, parked[i].upstream, parked[i].upstreamCount)) {
                released.push_back(parked[i]);
                parked.erase(i);
            } else {
                ++i;
            }
        }
        // Released chains are still Scheduled and counted until their own workers return, so this
        // can be true only when nothing was released.
        ended = dropIfDone(composition, eventId, record);
    }
    if (ended)
        zem::internal::finishExecutingEvent(composition, eventId);
    // A chain worker returns its threads as its last step: the first chain it releases runs
    // on this thread once the worker has returned, the others on other threads.
    for (size_t i = 0; i < released.size(); ++i) {
        std::free(released[i].upstream);
        queueWork(released[i].queue, released[i].context, released[i].worker, i == 0);
    }
    released.clear();
    kept.swap(released);
}

void zemReturnThreadsForTriggerWorker(ZemCompositionState *state, uint64_t eventId)
{
    ZemCompositionContext *composition = contextOrLog(state, __func__);
    if (!composition)
        return;
    {
        std::lock_guard guard(composition->scheduler.mutex);
        EventRecord *found = composition->scheduler.find(eventId);
        // No record means that no chain was ever noted, and the event is finished directly. If
        // chains remain, the last of them to return ends the event instead.
        if (found && !dropIfDone(composition, eventId, *found)) {
            ZemUserLog("Event %" PRIu64 " still has chains to run; its trigger worker's return is ignored.", eventId);
            return;
        }
    }
    zem::internal::finishExecutingEvent(composition, eventId);
}

ZemDispatchGroup zemGetTriggerWorkersScheduled(const ZemCompositionState *state)
{
    ZemCompositionContext *composition = zem::internal::contextOf(state);
    return composition ? composition->scheduler.triggerWorkers : nullptr;
}

uint64_t zemGetScheduledEventCount(const ZemCompositionState *state)
{
    ZemCompositionContext *composition = zem::internal::contextOf(state);
    if (!composition)
        return 0;
    std::lock_guard guard(composition->scheduler.mutex);
    return composition->scheduler.size();
}

void zemSetSchedulingJitter(uint32_t maxMicroseconds)
{
    // Affects work queued from now on; work already queued keeps the delay it drew.
    jitterMicroseconds.store(maxMicroseconds, std::memory_order_relaxed);
}

}  // extern "C"
