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
//                       trigger queue, as a published-input event is; chain 1 then runs on
//                       the trigger worker's thread, after it.
//   DispatchRoundTrip   the floor under EventChain23: one empty item on the global queue
//                       and the wait for it, without any runtime service.
//
// Each sample is timed on its own and the benchmark reports the median (`p50_ns`) and the
// 90th percentile (`p90_ns`) of the samples beside the mean: on a shared machine a thread
// is now and then put off its core for a whole time slice, which moves the mean by far more
// than the cost being measured, and the median not at all. `allocs` counts the calls of
// malloc, calloc and realloc per sample the runtime makes (outside sanitizer builds);
// `caller_allocs` those the benchmark's own code makes for the runtime, as a composition's
// code does: the list of chains a chain waits for, which the scheduler takes over and frees
// (one per event). The caller waits for each event as a caller firing events back to back
// would: spinning briefly before it sleeps.
//
// At the end a summary gives the event's median beside 23 plain calls, with the ratio.
//
//   runtime_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "platform/ZemRuntimeServices.h"

// ---- counting allocations ----

// Sanitizers bring their own malloc: no counting under them (g++ and clang say so differently).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEM_BENCH_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZEM_BENCH_UNDER_SANITIZER)
#define ZEM_BENCH_COUNTS_ALLOCATIONS 0
#else
#define ZEM_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<uint64_t> allocationCount{0};
std::atomic<uint64_t> callerAllocationCount{0};  // the part of allocationCount this file makes

// An allocation the benchmark's caller makes and hands to the runtime.
void *callerMalloc(size_t size)
{
    callerAllocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
}  // namespace

#if ZEM_BENCH_COUNTS_ALLOCATIONS
// The executable's malloc stands in for the C library's in every library of the process
// (operator new included); each call is counted and passed on.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t nodeCount = 23;

__attribute__((noinline)) void nodeFunction(uint64_t node)
{
    benchmark::DoNotOptimize(node);
}

// ---- samples ----

// Sample times of one benchmark run, kept in room made before the run.
class Samples {
public:
    Samples() { nanoseconds_.reserve(capacity); }
    void add(Clock::duration d)
    {
        if (nanoseconds_.size() < capacity)
            nanoseconds_.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
    }
    // Sets p50_ns, p90_ns, allocs and caller_allocs on the state, and keeps the median for
    // the summary. `allocations` are the runtime's, `callerAllocations` the benchmark's own.
    void report(benchmark::State &state, const char *name, uint64_t allocations, uint64_t callerAllocations,
                double perSample = 1)
    {
        if (nanoseconds_.empty())
            return;
        std::sort(nanoseconds_.begin(), nanoseconds_.end());
        const double p50 = nanoseconds_[nanoseconds_.size() / 2] / perSample;
        const double p90 = nanoseconds_[nanoseconds_.size() * 9 / 10] / perSample;
        state.counters["p50_ns"] = p50;
        state.counters["p90_ns"] = p90;
        const double perRun = double(nanoseconds_.size()) * perSample;
        state.counters["allocs"] = double(allocations) / perRun;
        state.counters["caller_allocs"] = double(callerAllocations) / perRun;
        medians()[name].push_back({nanoseconds_.size(), p50});
        allocationsPerSample()[name] = {double(allocations) / perRun, double(callerAllocations) / perRun};
    }

    // The medians of every run, with its sample count (the runs that size the iteration
    // count come first, with few samples).
    static std::map<std::string, std::vector<std::pair<size_t, double>>> &medians()
    {
        static std::map<std::string, std::vector<std::pair<size_t, double>>> m;
        return m;
    }
    // The runtime's and the caller's allocations per sample, of the last run.
    static std::map<std::string, std::pair<double, double>> &allocationsPerSample()
    {
        static std::map<std::string, std::pair<double, double>> m;
        return m;
    }

private:
    static constexpr size_t capacity = 1 << 22;
    std::vector<double> nanoseconds_;
};

// Times each iteration's body as one sample; counts the allocations in the bodies only,
// telling the benchmark's own from the runtime's.
template <typename Body>
void sampled(benchmark::State &s, const char *name, Body body, double perSample = 1)
{
    Samples samples;
    uint64_t allocations = 0;
    uint64_t callerAllocations = 0;
    for (auto _ : s) {
        const uint64_t before = allocationCount.load(std::memory_order_relaxed);
        const uint64_t callerBefore = callerAllocationCount.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        body();
        samples.add(Clock::now() - start);
        allocations += allocationCount.load(std::memory_order_relaxed) - before;
        callerAllocations += callerAllocationCount.load(std::memory_order_relaxed) - callerBefore;
    }
    // Every caller's allocation went through malloc too: the rest are the runtime's.
    if (ZEM_BENCH_COUNTS_ALLOCATIONS)
        allocations -= std::min(allocations, callerAllocations);
    samples.report(s, name, allocations, callerAllocations, perSample);
}

// ---- the benchmarks ----

constexpr int plainBatch = 100;  // 23 calls take less than the clock's own cost: time a batch

void BM_PlainCalls23(benchmark::State &s)
{
    sampled(
        s, "PlainCalls23",
        [] {
            for (int b = 0; b < plainBatch; ++b)
                for (uint64_t n = 0; n < nodeCount; ++n)
                    nodeFunction(n);
        },
        plainBatch);
}
BENCHMARK(BM_PlainCalls23);

void BM_HandOverHandLocks23(benchmark::State &s)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "bench.locks");
    sampled(s, "HandOverHandLocks23", [state] {
        uint64_t id = zemGetNextEventId(state);
        zemLockNode(state, 0, id);
        for (uint64_t n = 0; n < nodeCount; ++n) {
            nodeFunction(n);
            if (n + 1 < nodeCount)
                zemLockNode(state, n + 1, id);
            zemUnlockNode(state, n);
        }
    });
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
        signallerCpu_.store(sched_getcpu(), std::memory_order_relaxed);
        // Both sides order their store before their load (seq_cst): a waiter about to sleep
        // is seen, or it sees the flag.
        flag_.store(true, std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_seq_cst))
            flag_.notify_one();
    }
    // A pure spin for the first microseconds, then one that yields now and then. An event
    // that ended on the waiter's own core shows the two share it: the pure part goes, as it
    // only holds the event off (as the pool's workers do).
    void wait()
    {
        const auto start = Clock::now();
        const auto yieldFrom = start + pureSpin_;
        const auto until = start + std::chrono::microseconds(50);
        for (int i = 0; !flag_.load(std::memory_order_acquire); ++i) {
            __builtin_ia32_pause();
            if ((i & 15) == 15) {
                const auto now = Clock::now();
                if (now >= until) {
                    sleeping_.store(true, std::memory_order_seq_cst);
                    flag_.wait(false, std::memory_order_acquire);
                    sleeping_.store(false, std::memory_order_relaxed);
                    break;
                }
                if (now >= yieldFrom)
                    std::this_thread::yield();
            }
        }
        if (signallerCpu_.load(std::memory_order_relaxed) == sched_getcpu())
            pureSpin_ = Clock::duration::zero();
        else
            pureSpin_ = std::min<Clock::duration>(maxPureSpin, pureSpin_ + maxPureSpin / 4);
        flag_.store(false, std::memory_order_relaxed);
    }

private:
    static constexpr Clock::duration maxPureSpin = std::chrono::microseconds(5);
    std::atomic<bool> flag_{false};
    std::atomic<bool> sleeping_{false};
    std::atomic<int> signallerCpu_{-1};
    Clock::duration pureSpin_ = maxPureSpin;  // the waiting thread's own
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

// Chain 0 of the event: take the first node, schedule the chain, end. The list of chains
// to wait for is malloc'ed here, as the composition's code does (the scheduler takes it and
// frees it): that one allocation per event is the caller's, counted apart from the runtime's.
void runChainZero(Event *event)
{
    zemGrantThreadsToChain(event->state, 1, 1, event->id, 0);
    zemLockNode(event->state, 0, event->id);
    auto *upstream = static_cast<uint64_t *>(callerMalloc(sizeof(uint64_t)));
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
    sampled(s, "EventChain23", [&event, state] {
        event.id = zemGetNextEventId(state);
        runChainZero(&event);
        event.done.wait();
    });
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
    sampled(s, "TriggerAndChain23", [&event, state, queue] {
        event.id = zemGetNextEventId(state);
        ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
        zemScheduleTriggerWorker(state, queue, &event, triggerWorker, 1, 1, event.id, 2);
        event.done.wait();
    });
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
    sampled(s, "DispatchRoundTrip", [&done] {
        ZemDispatch_async(ZemDispatchQueue_getGlobal(), &done, signalDone);
        done.wait();
    });
}
BENCHMARK(BM_DispatchRoundTrip)->UseRealTime();

// ---- summary ----

// The median of the medians of the measured runs (those with at least half the samples of
// the longest run: the short runs that size the iteration count are left out).
double median(const std::vector<std::pair<size_t, double>> &runs)
{
    size_t most = 0;
    for (auto &[count, value] : runs)
        most = std::max(most, count);
    std::vector<double> values;
    for (auto &[count, value] : runs)
        if (count * 2 >= most)
            values.push_back(value);
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printSummary()
{
    auto &medians = Samples::medians();
    auto &allocations = Samples::allocationsPerSample();
    const double plain = median(medians["PlainCalls23"]);
    std::printf("\nmedians of the samples (ns; over the repetitions, the median of their medians):\n");
    std::printf("%-22s %10s %12s %16s %15s\n", "", "median", "x 23 plain", "runtime allocs", "caller allocs");
    for (const char *name :
         {"PlainCalls23", "HandOverHandLocks23", "EventChain23", "TriggerAndChain23", "DispatchRoundTrip"}) {
        if (!medians.count(name))
            continue;
        const double m = median(medians[name]);
        std::printf("%-22s %10.1f %12.1f", name, m, plain > 0 ? m / plain : 0.0);
        if (ZEM_BENCH_COUNTS_ALLOCATIONS)
            std::printf(" %16.3f %15.3f\n", allocations[name].first, allocations[name].second);
        else
            std::printf(" %16s %15.3f\n", "-", allocations[name].second);
    }
    if (medians.count("EventChain23") && plain > 0) {
        const double event = median(medians["EventChain23"]);
        std::printf("\nthe 23-node event: %.0f ns, %.1f x 23 plain calls (goal: at most 2500 ns and 50 x)\n", event,
                    event / plain);
        std::printf("allocations per event: the runtime's are \"runtime allocs\"; \"caller allocs\" is the list of\n"
                    "upstream chains the caller mallocs for the scheduler, as a composition's code does\n");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
