// The services together, as a composition drives them: an audio-like trigger fired in a
// loop from its own thread (dropping buffers while the previous event holds its trigger
// node), published-input-like events fired from another thread under locks they hand to
// their worker, chains handing node locks over, and a stop that waits for the trigger
// workers and then takes every node once.
#include "platform/ZemRuntimeServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "platform/support/RuntimeTestSupport.h"

namespace {

constexpr uint64_t nodeCount = 23;

struct Composition {
    ZemCompositionState *state = nullptr;
    ZemDispatchQueue audioQueue = nullptr;
    ZemDispatchQueue publishedQueue = nullptr;
    ZemDispatchSemaphore audioSemaphore = nullptr;
    std::atomic<int> audioAccepted{0}, audioDropped{0}, audioFinished{0};
    std::atomic<int> publishedFired{0}, publishedFinished{0};
    std::atomic<int> wrongEvent{0};
    int outputRuns = 0;  // guarded by node 21's lock
    std::atomic<bool> stopped{false};
    std::atomic<int> chainsAfterStop{0};
};

struct Work {
    Composition *composition;
    uint64_t eventId;
};

uint64_t *chainList(std::initializer_list<uint64_t> chains)
{
    auto *array = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * chains.size()));
    std::copy(chains.begin(), chains.end(), array);
    return array;
}

void noteChain(Composition *c)
{
    if (c->stopped.load())
        ++c->chainsAfterStop;
}

// ---- the audio-like event: chain 0 in the worker (node 5), chain 1 the output node 21 ----

void audioOutputChain(void *context)
{
    auto *work = static_cast<Work *>(context);
    Composition *c = work->composition;
    noteChain(c);
    ++c->outputRuns;
    ++c->audioFinished;  // counted before node 21 is let go: stop reads it under that lock
    zemUnlockNode(c->state, 21);
    zemReturnThreadsForChainWorker(c->state, work->eventId, 1);
    delete work;
}

void audioTriggerWorker(void *context)
{
    auto *work = static_cast<Work *>(context);
    Composition *c = work->composition;
    static const uint64_t triggerSet[] = {3, 5};
    zemLockNodes(c->state, triggerSet, 2, work->eventId);
    zemUnlockNode(c->state, 3);
    ZemDispatchSemaphore_signal(c->audioSemaphore);
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(c->state));
    zemGrantThreadsToChain(c->state, 1, 1, work->eventId, 0);
    zemLockNode(c->state, 21, work->eventId);
    zemUnlockNode(c->state, 5);
    zemScheduleChainWorker(c->state, ZemDispatchQueue_getGlobal(), new Work{c, work->eventId}, audioOutputChain, 1, 1,
                           work->eventId, 1, chainList({0}), 1);
    zemReturnThreadsForChainWorker(c->state, work->eventId, 0);
    delete work;
}

void audioTriggerFunction(Composition *c)
{
    if (ZemDispatchSemaphore_wait(c->audioSemaphore, ZEM_DISPATCH_TIME_NOW) != 0) {
        ++c->audioDropped;
        return;
    }
    ++c->audioAccepted;
    ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(c->state));
    uint64_t id = zemGetNextEventId(c->state);
    zemScheduleTriggerWorker(c->state, c->audioQueue, new Work{c, id}, audioTriggerWorker, 1, 1, id, 2);
}

// ---- the published-like event: nodes 0, 1, 21 arrive locked; chain 0 takes every node
//      downstream at once; chains 1 and 2 free them; chain 3 (waiting for both) ends at 21 ----

const uint64_t downstream[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21};

void publishedChain(void *context, uint64_t chain)
{
    auto *work = static_cast<Work *>(context);
    Composition *c = work->composition;
    noteChain(c);
    if (chain == 1)
        for (uint64_t n = 2; n <= 16; ++n)
            zemUnlockNode(c->state, n);
    if (chain == 2)
        for (uint64_t n : {18, 19, 20})
            zemUnlockNode(c->state, n);
    if (chain == 3) {
        ++c->outputRuns;
        ++c->publishedFinished;  // counted before node 21 is let go: stop reads it under that lock
        zemUnlockNode(c->state, 21);
    }
    zemReturnThreadsForChainWorker(c->state, work->eventId, chain);
    delete work;
}
void publishedChain1(void *context)
{
    publishedChain(context, 1);
}
void publishedChain2(void *context)
{
    publishedChain(context, 2);
}
void publishedChain3(void *context)
{
    publishedChain(context, 3);
}

void publishedTriggerWorker(void *context)
{
    auto *work = static_cast<Work *>(context);
    Composition *c = work->composition;
    uint64_t id = work->eventId;
    zemUnlockNode(c->state, 21);
    zemUnlockNode(c->state, 0);
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(c->state));
    zemGrantThreadsToChain(c->state, 1, 1, id, 0);
    zemLockNodes(c->state, downstream, std::size(downstream), id);
    zemUnlockNode(c->state, 1);
    ZemDispatchQueue global = ZemDispatchQueue_getGlobal();
    // Chain 3 is scheduled first: it waits for chain 2, which is not scheduled yet.
    zemScheduleChainWorker(c->state, global, new Work{c, id}, publishedChain3, 1, 1, id, 3, chainList({1, 2}), 2);
    zemScheduleChainWorker(c->state, global, new Work{c, id}, publishedChain1, 1, 1, id, 1, chainList({0}), 1);
    zemScheduleChainWorker(c->state, global, new Work{c, id}, publishedChain2, 1, 1, id, 2, chainList({0, 1}), 2);
    zemReturnThreadsForChainWorker(c->state, id, 0);
    delete work;
}

void publishedTriggerFunction(Composition *c)
{
    ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(c->state));
    uint64_t id = zemGetOneExecutingEvent(zemGetCompositionContext(c->state));
    zemScheduleTriggerWorker(c->state, c->publishedQueue, new Work{c, id}, publishedTriggerWorker, 1, 11, id, 4);
}

void firePublished(Composition *c)
{
    static const uint64_t firing[] = {0, 1, 21};
    uint64_t id = zemGetNextEventId(c->state);
    zemLockNodes(c->state, firing, 3, id);
    zemStartedExecutingEvent(zemGetCompositionContext(c->state), id);
    ++c->publishedFired;
    publishedTriggerFunction(c);
    if (zemGetNodeLockHolder(c->state, 0) != id && zemGetNodeLockHolder(c->state, 0) != 0)
        ++c->wrongEvent;
}

void lockAndUnlockEveryNode(Composition *c)
{
    std::vector<uint64_t> all(nodeCount);
    for (uint64_t n = 0; n < nodeCount; ++n)
        all[n] = n;
    uint64_t id = zemGetNextEventId(c->state);
    zemLockNodes(c->state, all.data(), all.size(), id);
    zemUnlockNodes(c->state, all.data(), all.size());
}

TEST(RuntimeServices, EventsRunUnderLoadAndStopLeavesNothingRunning)
{
    zemSetSchedulingJitter(100);
    Composition c;
    c.state = zemCreateCompositionState(nullptr, "services.together");
    c.audioQueue =
        ZemDispatchQueue_create("org.zem.composition.Audio:receivedChannels", ZemDispatchQueueAttribute_Serial);
    c.publishedQueue =
        ZemDispatchQueue_create("org.zem.composition.Published:spunOff", ZemDispatchQueueAttribute_Serial);
    c.audioSemaphore = ZemDispatchSemaphore_create(1);

    std::atomic<bool> keepFiring{true};
    auto run = std::async(std::launch::async, [&] {
        std::thread audio([&] {
            while (keepFiring.load()) {
                audioTriggerFunction(&c);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::thread published([&] {
            for (int i = 0; i < 150; ++i)
                firePublished(&c);
        });
        published.join();
        keepFiring = false;
        audio.join();

        // Stop, as trigger stop does: no more triggers; wait for the trigger workers; then
        // take every node once, which waits out every chain still holding one.
        lockAndUnlockEveryNode(&c);
        EXPECT_EQ(ZemDispatchGroup_wait(zemGetTriggerWorkersScheduled(c.state), ZemDispatchTime_fromNow(60)), 0);
        lockAndUnlockEveryNode(&c);
        c.stopped = true;
    });
    ASSERT_EQ(run.wait_for(zemtest::generousWait), std::future_status::ready) << "deadlock";
    zemSetSchedulingJitter(0);

    // Every accepted event reached its output node exactly once before stop returned.
    EXPECT_EQ(c.publishedFinished.load(), 150);
    EXPECT_EQ(c.audioFinished.load(), c.audioAccepted.load());
    EXPECT_GT(c.audioAccepted.load(), 0);
    EXPECT_EQ(c.chainsAfterStop.load(), 0);
    EXPECT_EQ(c.wrongEvent.load(), 0);
    lockAndUnlockEveryNode(&c);  // the output count is read under node 21's lock
    EXPECT_EQ(c.outputRuns, 150 + c.audioAccepted.load());

    // The last returns may still be on their way out; then every record is gone.
    for (int i = 0; i < 6000 && zemGetScheduledEventCount(c.state) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zemGetScheduledEventCount(c.state), 0u);
    for (uint64_t n = 0; n < nodeCount; ++n)
        EXPECT_EQ(zemGetNodeLockHolder(c.state, n), 0u) << "node " << n;

    ZemDispatchSemaphore_release(c.audioSemaphore);
    ZemDispatchQueue_release(c.audioQueue);
    ZemDispatchQueue_release(c.publishedQueue);
    zemFreeCompositionState(c.state);
}

}  // namespace
