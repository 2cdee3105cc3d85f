// Per-event cost of the runtime services: an event that locks, schedules and releases a
// chain of 23 nodes with no work in them, against a plain loop of 23 function calls.
//
//   PlainCalls23        23 calls of an empty (not inlined) node function.
//   HandOverHandLocks23 one thread takes and frees the 23 node locks hand over hand, as a
//                       chain does, under a new event id.
//   EventChain23        a full event: new id, chain 0 on the calling thread takes node 0 and
//                       schedules chain 1 (waiting for chain 0) on the global queue; chain 1
//                       walks the 23 nodes hand over hand, calling the node function, and
//                       ends; the caller waits for it. Includes the thread hand-off both ways.
//   TriggerAndChain23   as EventChain23, but entered through a trigger worker on a serial
//                       trigger queue, as a published-input event is (two hand-offs).
//   DispatchRoundTrip   the floor under EventChain23: one empty item on the global queue
//                       and the wait for it, without any runtime service.
//
// The caller waits for each event as a caller firing events back to back would: spinning
// briefly before it sleeps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ZemRuntimeServices.h"

namespace {

constexpr uint64_t nodeCount = 23;

__attribute__((noinline)) void nodeFunction(uint64_t node)
{
    benchmark::DoNotOptimize(node);
}

void BM_PlainCalls23(benchmark::State &s)
{
    for (auto _ : s)
        for (uint64_t n = 0; n < nodeCount; ++n)
            nodeFunction(n);
}
BENCHMARK(BM_PlainCalls23);

void BM_HandOverHandLocks23(benchmark::State &s)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "bench.locks");
    for (auto _ : s) {
        uint64_t id = zemGetNextEventId(state);
        zemLockNode(state, 0, id);
        for (uint64_t n = 0; n < nodeCount; ++n) {
            nodeFunction(n);
            if (n + 1 < nodeCount)
                zemLockNode(state, n + 1, id);
            zemUnlockNode(state, n);
        }
    }
    zemFreeCompositionState(state);
}
BENCHMARK(BM_HandOverHandLocks23);

// The end of an event, as a caller that fires events back to back waits for it: it spins
// for a moment before it sleeps (as the runtime's own workers do), so that an event that
// ends quickly costs no wake-up.
class Done {
public:
    void signal()
    {
        flag_.store(true, std::memory_order_release);
        flag_.notify_one();
    }
    void wait()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (int i = 0; !flag_.load(std::memory_order_acquire); ++i) {
            __builtin_ia32_pause();
            if ((i & 15) == 15) {
                if (std::chrono::steady_clock::now() >= until) {
                    flag_.wait(false, std::memory_order_acquire);
                    break;
                }
                std::this_thread::yield();
            }
        }
        flag_.store(false, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> flag_{false};
};

struct Event {
    ZemCompositionState *state;
    uint64_t id;
    Done done;
};

void chainWorker(void *context)
{
    auto *event = static_cast<Event *>(context);
    for (uint64_t n = 0; n < nodeCount; ++n) {
        nodeFunction(n);
        if (n + 1 < nodeCount)
            zemLockNode(event->state, n + 1, event->id);
        zemUnlockNode(event->state, n);
    }
    zemReturnThreadsForChainWorker(event->state, event->id, 1);
    event->done.signal();
}

// Chain 0 of the event: take the first node, schedule the chain, end.
void runChainZero(Event *event)
{
    zemGrantThreadsToChain(event->state, 1, 1, event->id, 0);
    zemLockNode(event->state, 0, event->id);
    auto *upstream = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
    upstream[0] = 0;
    zemScheduleChainWorker(event->state, ZemDispatchQueue_getGlobal(), event, chainWorker, 1, 1, event->id, 1, upstream,
                           1);
    zemReturnThreadsForChainWorker(event->state, event->id, 0);
}

void BM_EventChain23(benchmark::State &s)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "bench.chain");
    Event event;
    event.state = state;
    for (auto _ : s) {
        event.id = zemGetNextEventId(state);
        runChainZero(&event);
        event.done.wait();
    }
    zemFreeCompositionState(state);
}
BENCHMARK(BM_EventChain23)->UseRealTime();

void triggerWorker(void *context)
{
    auto *event = static_cast<Event *>(context);
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(event->state));
    runChainZero(event);
}

void BM_TriggerAndChain23(benchmark::State &s)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "bench.trigger");
    ZemDispatchQueue queue =
        ZemDispatchQueue_create("org.zem.composition.Bench:spunOff", ZemDispatchQueueAttribute_Serial);
    Event event;
    event.state = state;
    for (auto _ : s) {
        event.id = zemGetNextEventId(state);
        ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
        zemScheduleTriggerWorker(state, queue, &event, triggerWorker, 1, 1, event.id, 2);
        event.done.wait();
    }
    ZemDispatchQueue_release(queue);
    zemFreeCompositionState(state);
}
BENCHMARK(BM_TriggerAndChain23)->UseRealTime();

void signalDone(void *context)
{
    static_cast<Done *>(context)->signal();
}

void BM_DispatchRoundTrip(benchmark::State &s)
{
    Done done;
    for (auto _ : s) {
        ZemDispatch_async(ZemDispatchQueue_getGlobal(), &done, signalDone);
        done.wait();
    }
}
BENCHMARK(BM_DispatchRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
