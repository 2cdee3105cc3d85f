#include "platform/ZemDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

// Generous deadline for waits: tests never depend on timing to pass.
ZemDispatchTime deadline()
{
    // Thirty seconds from now, computed afresh at each call, so every wait gets the full time.
    return ZemDispatchTime_fromNow(30);
}

// Collects values in the order in which items ran. Adding takes the lock; the tests read `order`
// directly, once they have waited for the items that write to it.
struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    void add(int v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(v);
    }
};

// Context for recordStep. `done` may be null, for a step that nobody waits for individually.
struct Step {
    Recorder *recorder;
    int value;
    ZemDispatchSemaphore done;
};

void recordStep(void *c)
{
    auto *s = static_cast<Step *>(c);
    // Recorded before the signal, so whoever the signal wakes finds this value already in `order`.
    s->recorder->add(s->value);
    if (s->done)
        ZemDispatchSemaphore_signal(s->done);
}

// Detects both disorder and overlap: each item counts itself in and out of `inside` and appends
// its number in between.
TEST(Dispatch, SerialQueueRunsItemsInOrderOneAtATime)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.serial", ZemDispatchQueueAttribute_Serial);
    EXPECT_STREQ(ZemDispatchQueue_getLabel(q), "org.zem.test.serial");
    Recorder recorder;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    struct Item {
        Recorder *r;
        int v;
        std::atomic<int> *inside;
        std::atomic<bool> *overlapped;
    };
    std::vector<Item> items;
    items.reserve(500);
    for (int i = 0; i < 500; ++i)
        items.push_back({&recorder, i, &inside, &overlapped});
    // The loop queues addresses of vector elements, so the vector is completely filled first;
    // growing it later could move them.
    for (auto &item : items)
        ZemDispatch_async(q, &item, [](void *c) {
            auto *it = static_cast<Item *>(c);
            // fetch_add returns the count from before the call: 0 for an item running alone, 1 if
            // another item is still inside.
            if (it->inside->fetch_add(1) != 0)
                *it->overlapped = true;
            it->r->add(it->v);
            it->inside->fetch_sub(1);
        });
    // An empty sync item acts as a barrier: on a serial queue it runs after the 500 items, so
    // `order` can then be read without the lock.
    ZemDispatch_sync(q, nullptr, [](void *) {});
    ASSERT_EQ(recorder.order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(recorder.order[i], i);
    EXPECT_FALSE(overlapped);
    ZemDispatchQueue_release(q);
}

// Nests a sync call inside an item of the same queue. Were the inner call to wait its turn, it
// would wait for the outer item, which is itself waiting for the inner call.
TEST(Dispatch, SyncOntoItsOwnQueueRunsAtOnceInsteadOfDeadlocking)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.reentrant", ZemDispatchQueueAttribute_Interactive);
    struct Ctx {
        ZemDispatchQueue q;
        bool innerRan = false;
        bool currentInside = false;
    } ctx{q};
    ZemDispatch_sync(q, &ctx, [](void *c) {
        auto *x = static_cast<Ctx *>(c);
        x->currentInside = ZemDispatchQueue_isCurrent(x->q);
        ZemDispatch_sync(x->q, x, [](void *c2) { static_cast<Ctx *>(c2)->innerRan = true; });
    });
    EXPECT_TRUE(ctx.innerRan);
    EXPECT_TRUE(ctx.currentInside);
    // Being current is a matter of running inside one of the queue's items, so it no longer holds
    // once the sync call has returned.
    EXPECT_FALSE(ZemDispatchQueue_isCurrent(q));
    ZemDispatchQueue_release(q);
}

// Sync work on an idle serial queue runs on the caller's thread without a drainer: work that
// releases the queue's last reference must not leave the call using the freed queue
// (AddressSanitizer: heap-use-after-free), whether or not it queued more work first.
TEST(Dispatch, SyncWorkMayReleaseTheLastReferenceOfItsIdleQueue)
{
    struct Case {
        const char *id;
        bool queuesAnItemFirst;
    };
    for (const Case &c : {Case{"releases it", false}, Case{"queues an item, then releases it", true}}) {
        struct Ctx {
            ZemDispatchQueue q;
            bool queue;
            ZemDispatchSemaphore ran = ZemDispatchSemaphore_create(0);
            ~Ctx() { ZemDispatchSemaphore_release(ran); }
        } ctx{ZemDispatchQueue_create("org.zem.test.lastref", ZemDispatchQueueAttribute_Serial), c.queuesAnItemFirst};
        ZemDispatch_sync(ctx.q, &ctx, [](void *p) {
            auto *x = static_cast<Ctx *>(p);
            if (x->queue)
                ZemDispatch_async(x->q, x->ran,
                                  [](void *s) { ZemDispatchSemaphore_signal(static_cast<ZemDispatchSemaphore>(s)); });
            ZemDispatchQueue_release(x->q);
        });
        if (c.queuesAnItemFirst) {
            EXPECT_EQ(ZemDispatchSemaphore_wait(ctx.ran, deadline()), 0) << c.id;
        }
    }
}

// Sync work runs on the calling thread, so it sees the caller's thread-local state, and it
// waits behind the items queued before it.
TEST(Dispatch, SyncRunsOnTheCallersThreadAfterEarlierItems)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.sync", ZemDispatchQueueAttribute_Serial);
    ZemDispatchSemaphore gate = ZemDispatchSemaphore_create(0);
    std::atomic<bool> firstDone{false};
    struct Blocker {
        ZemDispatchSemaphore gate;
        std::atomic<bool> *done;
    } blocker{gate, &firstDone};
    // This item occupies the queue until the gate opens, which gives the sync call below something
    // to wait behind.
    ZemDispatch_async(q, &blocker, [](void *c) {
        auto *b = static_cast<Blocker *>(c);
        ZemDispatchSemaphore_wait(b->gate, ZEM_DISPATCH_TIME_FOREVER);
        *b->done = true;
    });
    std::thread opener([&] {
        // The pause makes it likely that the sync call arrives while the first item is still
        // blocked. The expected result is the same if it arrives later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ZemDispatchSemaphore_signal(gate);
    });
    struct Probe {
        std::thread::id thread;
        bool sawFirstDone;
        std::atomic<bool> *firstDone;
    } probe{{}, false, &firstDone};
    ZemDispatch_sync(q, &probe, [](void *c) {
        auto *p = static_cast<Probe *>(c);
        p->thread = std::this_thread::get_id();
        // Read inside the item, since the flag would prove nothing about the order if it were read
        // after the sync call.
        p->sawFirstDone = *p->firstDone;
    });
    opener.join();
    EXPECT_EQ(probe.thread, std::this_thread::get_id());
    EXPECT_TRUE(probe.sawFirstDone);
    ZemDispatchSemaphore_release(gate);
    ZemDispatchQueue_release(q);
}

// Work items that block until a later item runs: a fixed-size pool would deadlock here.
TEST(Dispatch, GlobalQueueGrowsWhenWorkersBlock)
{
    constexpr int blockers = 64;
    // The blockers wait under a bound, so that a releaser left without a worker fails the
    // test instead of hanging it.
    struct Blockers {
        ZemDispatchSemaphore release = ZemDispatchSemaphore_create(0);
        std::atomic<int> timedOut{0};
        ~Blockers() { ZemDispatchSemaphore_release(release); }
    } shared;
    ZemDispatchGroup group = ZemDispatchGroup_create();
    for (int i = 0; i < blockers; ++i)
        ZemDispatchGroup_async(group, ZemDispatchQueue_getGlobal(), &shared, [](void *c) {
            auto *b = static_cast<Blockers *>(c);
            if (ZemDispatchSemaphore_wait(b->release, deadline()) != 0)
                ++b->timedOut;
        });
    ZemDispatchGroup_async(group, ZemDispatchQueue_getGlobal(), &shared, [](void *c) {
        for (int i = 0; i < blockers; ++i)
            ZemDispatchSemaphore_signal(static_cast<Blockers *>(c)->release);
    });
    EXPECT_EQ(ZemDispatchGroup_wait(group, ZemDispatchTime_fromNow(120)), 0);
    EXPECT_EQ(shared.timedOut.load(), 0) << "the releaser was left queued while every worker waited for it";
    ZemDispatchGroup_release(group);
}

// The stranded item: a submit that counted on a spinning worker while that worker took an
// item handed over through its mailbox instead, so that the item it counted on was left in
// the queue with no worker to take it (every other worker waiting for that very item).
//
// Each round leaves a few workers idle (the last to finish spinning, the others asleep or,
// after a pause, all asleep), then queues back to back more items than there are idle
// workers, items that wait until every item of the round runs at once. A round whose items
// never all run together had an item stranded: its items time out (the test fails rather
// than hangs). The round's items then keep their workers until the end, so that the next
// round again finds only the few idle workers it made (blockers, hand-overs and sleepers).
TEST(Dispatch, AnItemQueuedWhileNoWorkerIsFreeAlwaysGetsOne)
{
    struct Stress {
        std::mutex mutex;
        std::condition_variable changed;
        bool end = false;
        int holding = 0;  // items past their round's barrier, keeping their worker
        int finished = 0;
        int timedOut = 0;
        std::atomic<int> quickDone{0};
    } stress;
    struct Round {
        Stress *stress;
        int expected;
        int arrived = 0;
    };
    auto barrierItem = [](void *c) {
        auto *round = static_cast<Round *>(c);
        Stress *s = round->stress;
        std::unique_lock<std::mutex> lock(s->mutex);
        ++round->arrived;
        s->changed.notify_all();
        if (!s->changed.wait_for(lock, std::chrono::seconds(15), [round] { return round->arrived >= round->expected; }))
            ++s->timedOut;
        ++s->holding;
        s->changed.notify_all();
        s->changed.wait_for(lock, std::chrono::seconds(300), [s] { return s->end; });
        --s->holding;
        ++s->finished;
        s->changed.notify_all();
    };
    auto quickItem = [](void *c) { static_cast<Stress *>(c)->quickDone.fetch_add(1); };

    constexpr int rounds = 120;
    std::deque<Round> made;
    int expectedHolding = 0;
    int failedRound = -1;
    for (int r = 0; r < rounds && failedRound < 0; ++r) {
        // A few workers finish an item each and go idle.
        const int idleMade = 1 + r % 3;
        stress.quickDone = 0;
        for (int i = 0; i < idleMade; ++i)
            ZemDispatch_async(ZemDispatchQueue_getGlobal(), &stress, quickItem);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (stress.quickDone.load() < idleMade && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        ASSERT_EQ(stress.quickDone.load(), idleMade) << "round " << r;
        if (r % 4 == 3)
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // the spinner goes to sleep too
        // More items than idle workers, back to back: the first is handed to the spinner.
        Round &round = made.emplace_back(Round{&stress, idleMade + 1 + r % 4});
        for (int i = 0; i < round.expected; ++i)
            ZemDispatch_async(ZemDispatchQueue_getGlobal(), &round, barrierItem);
        expectedHolding += round.expected;
        std::unique_lock<std::mutex> lock(stress.mutex);
        const bool allHeld = stress.changed.wait_for(lock, std::chrono::seconds(120), [&] {
            return stress.holding >= expectedHolding || stress.timedOut > 0;
        });
        if (!allHeld || stress.timedOut > 0)
            failedRound = r;
    }
    std::unique_lock<std::mutex> lock(stress.mutex);
    stress.end = true;
    stress.changed.notify_all();
    // Every item has run, a stranded one included (or the rounds would be freed under it).
    const bool ended = stress.changed.wait_for(lock, std::chrono::seconds(120),
                                               [&] { return stress.finished == expectedHolding; });
    EXPECT_EQ(failedRound, -1) << "round " << failedRound << ": an item was left queued with no worker to take it";
    ASSERT_TRUE(ended);
}

// Items queued back to back go straight to the worker spinning for work. An item handed to
// it that waits for the next item must not hold that one off: the next item, queued while
// the spinner still counted as idle, gets a worker of its own. Repeated, so that the next
// item is queued at every moment of the hand-over.
TEST(Dispatch, AnItemHandedToASpinningWorkerNeverHoldsOffTheItemItWaitsFor)
{
    // The two semaphores serve all rounds. A round that passes uses up exactly the signals it
    // gives, so both are back at zero for the next one.
    struct Pair {
        ZemDispatchSemaphore go = ZemDispatchSemaphore_create(0);
        ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
        std::atomic<int> timedOut{0};
        ~Pair()
        {
            ZemDispatchSemaphore_release(go);
            ZemDispatchSemaphore_release(done);
        }
    } pair;
    constexpr int rounds = 2000;
    for (int r = 0; r < rounds; ++r) {
        ZemDispatch_async(ZemDispatchQueue_getGlobal(), &pair, [](void *c) {
            auto *p = static_cast<Pair *>(c);
            // The timeout is counted and `done` is signalled anyway, so a failure shows up in the
            // final check.
            if (ZemDispatchSemaphore_wait(p->go, deadline()) != 0)
                ++p->timedOut;
            ZemDispatchSemaphore_signal(p->done);
        });
        ZemDispatch_async(ZemDispatchQueue_getGlobal(), &pair,
                          [](void *c) { ZemDispatchSemaphore_signal(static_cast<Pair *>(c)->go); });
        // Ending each round here keeps rounds from overlapping; a `go` signal can then only meet
        // the item of its own round.
        ASSERT_EQ(ZemDispatchSemaphore_wait(pair.done, deadline()), 0) << "round " << r;
        // True for rounds 0, 7, 14 and so on, so that some rounds start with sleeping workers and
        // the others with workers possibly still spinning.
        if (r % 7 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(60));  // let the spinners go to sleep
    }
    EXPECT_EQ(pair.timedOut.load(), 0);
}

// Items queued from many threads at once, with and without a spinning worker to hand them
// to, each run exactly once.
TEST(Dispatch, ItemsQueuedFromManyThreadsAtOnceRunExactlyOnce)
{
    constexpr int submitters = 8, perSubmitter = 5000;
    // One counter for each of the 8 * 5000 = 40000 items. The vector gets its full size at once
    // because atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> runs(submitters * perSubmitter);
    ZemDispatchGroup group = ZemDispatchGroup_create();
    struct Item {
        std::atomic<int> *count;
        ZemDispatchGroup group;
    };
    std::vector<Item> items(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        items[i] = {&runs[i], group};
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perSubmitter; ++i) {
                // Each thread has a range of its own: thread 2 at i = 10 takes item 2 * 5000 + 10
                // = 10010. No two threads queue the same item.
                Item &item = items[size_t(t) * perSubmitter + i];
                // Entered before queueing. The item might otherwise run and leave a group it had
                // not yet entered.
                ZemDispatchGroup_enter(group);
                ZemDispatch_async(ZemDispatchQueue_getGlobal(), &item, [](void *c) {
                    auto *it = static_cast<Item *>(c);
                    // Counted before leaving the group, so the counts are complete once the group
                    // wait returns.
                    it->count->fetch_add(1);
                    ZemDispatchGroup_leave(it->group);
                });
                // Pauses at i = 0, 64, 128 and so on, giving workers a chance to run dry before
                // the next burst.
                if (i % 64 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    }
    // The submitters are joined first because the group could be briefly empty between two enters;
    // a wait at that moment would return too early.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ZemDispatchGroup_wait(group, deadline()), 0);
    // Counts the items that did not run exactly once, so a lost item (0 runs) and a repeated one
    // (2 runs) both show without cancelling each other out.
    int wrong = 0;
    for (auto &r : runs)
        wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
    ZemDispatchGroup_release(group);
}

// Uses two members, so that the state after one leave can be told apart from the state after both.
TEST(Dispatch, GroupWaitTimesOutUntilEveryMemberLeaves)
{
    ZemDispatchGroup group = ZemDispatchGroup_create();
    // A new group has no members, so even a wait without any time to spend succeeds.
    EXPECT_EQ(ZemDispatchGroup_wait(group, ZEM_DISPATCH_TIME_NOW), 0);
    ZemDispatchGroup_enter(group);
    ZemDispatchGroup_enter(group);
    EXPECT_NE(ZemDispatchGroup_wait(group, ZemDispatchTime_fromNow(0.01)), 0);

    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.notify", ZemDispatchQueueAttribute_Serial);
    ZemDispatchSemaphore notified = ZemDispatchSemaphore_create(0);
    // Registered while two members are inside. The notification has to be held back until the
    // count reaches zero.
    ZemDispatchGroup_notify(group, q, notified,
                            [](void *c) { ZemDispatchSemaphore_signal(static_cast<ZemDispatchSemaphore>(c)); });
    ZemDispatchGroup_leave(group);
    // One of the two members is still inside, so the semaphore must stay unsignalled and this wait
    // must time out.
    EXPECT_NE(ZemDispatchSemaphore_wait(notified, ZemDispatchTime_fromNow(0.01)), 0);
    ZemDispatchGroup_leave(group);
    EXPECT_EQ(ZemDispatchGroup_wait(group, deadline()), 0);
    EXPECT_EQ(ZemDispatchSemaphore_wait(notified, deadline()), 0);
    ZemDispatchSemaphore_release(notified);
    ZemDispatchQueue_release(q);
    ZemDispatchGroup_release(group);
}

TEST(Dispatch, SemaphoreTryAndDeadlines)
{
    // Starts with one unit, so the first try can succeed without any signal.
    ZemDispatchSemaphore s = ZemDispatchSemaphore_create(1);
    EXPECT_EQ(ZemDispatchSemaphore_wait(s, ZEM_DISPATCH_TIME_NOW), 0);  // takes the unit
    EXPECT_NE(ZemDispatchSemaphore_wait(s, ZEM_DISPATCH_TIME_NOW), 0);  // a try fails at once
    EXPECT_NE(ZemDispatchSemaphore_wait(s, ZemDispatchTime_fromNow(0.02)), 0);
    // The return value tells whether a waiter was woken. With none, the unit is kept, and the try
    // on the next line takes it.
    EXPECT_EQ(ZemDispatchSemaphore_signal(s), 0);  // nobody waiting
    EXPECT_EQ(ZemDispatchSemaphore_wait(s, ZEM_DISPATCH_TIME_NOW), 0);
    std::thread waiter([s] { EXPECT_EQ(ZemDispatchSemaphore_wait(s, deadline()), 0); });
    // Signal until the waiter has been woken by one of the signals.
    while (ZemDispatchSemaphore_signal(s) == 0) {
        ZemDispatchSemaphore_wait(s, ZEM_DISPATCH_TIME_NOW);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    // A negative starting value is refused with a null result.
    EXPECT_EQ(ZemDispatchSemaphore_create(-1), nullptr);
    ZemDispatchSemaphore_release(s);
}

// Deadlines far away, past what the clock's time points hold or just inside it: each is a
// wait that does not end before the thing it waits for, and an item or timer never due now.
struct DistantDeadline {
    const char *id;
    ZemDispatchTime when;
};

std::vector<DistantDeadline> distantDeadlines()
{
    const ZemDispatchTime now = ZemDispatchTime_fromNow(0);
    return {
        {"fromNow(1e9 s + 1 s)", ZemDispatchTime_fromNow(1e9 + 1)},
        {"fromNow(1e10 s)", ZemDispatchTime_fromNow(1e10)},
        {"fromNow(1e300 s)", ZemDispatchTime_fromNow(1e300)},
        {"fromNow(infinity)", ZemDispatchTime_fromNow(INFINITY)},
        {"2^62 ns from now (inside the range)", now + (uint64_t(1) << 62)},
        {"INT64_MAX ns", ZemDispatchTime(INT64_MAX)},
        {"2^63 ns", uint64_t(1) << 63},
        {"FOREVER - 1", ZEM_DISPATCH_TIME_FOREVER - 1},
    };
}

// The process's processor time, all threads together.
std::chrono::nanoseconds processCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(Dispatch, WaitsForDistantDeadlinesLastUntilWhatTheyWaitFor)
{
    for (const DistantDeadline &row : distantDeadlines()) {
        // A semaphore: signalled until the signal wakes the waiter (it is inside the wait),
        // unless the wait ended by itself first.
        ZemDispatchSemaphore s = ZemDispatchSemaphore_create(0);
        std::atomic<long> semaphoreResult{-1};
        std::thread semaphoreWaiter([&] { semaphoreResult = ZemDispatchSemaphore_wait(s, row.when); });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (semaphoreResult == -1 && std::chrono::steady_clock::now() < giveUp) {
            if (ZemDispatchSemaphore_signal(s) != 0)
                break;
            ZemDispatchSemaphore_wait(s, ZEM_DISPATCH_TIME_NOW);  // nobody waited yet: take it back
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        semaphoreWaiter.join();
        EXPECT_EQ(semaphoreResult.load(), 0) << row.id << ": the semaphore wait ended before the signal";
        ZemDispatchSemaphore_release(s);

        // A group: left only after the waiter has been inside its wait for a while (a wait
        // that times out at once has ended by then).
        ZemDispatchGroup group = ZemDispatchGroup_create();
        ZemDispatchGroup_enter(group);
        std::atomic<bool> waiting{false};
        std::atomic<long> groupResult{-1};
        std::thread groupWaiter([&] {
            waiting = true;
            groupResult = ZemDispatchGroup_wait(group, row.when);
        });
        while (!waiting)
            std::this_thread::yield();
        for (int i = 0; i < 100 && groupResult == -1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ZemDispatchGroup_leave(group);
        groupWaiter.join();
        EXPECT_EQ(groupResult.load(), 0) << row.id << ": the group wait ended before the group was empty";
        ZemDispatchGroup_release(group);
    }
}

// Distant items and timers wait without the timer thread spinning on them, and a repeating
// timer whose interval reaches past the clock's range fires once (its next firing wrapped
// into the past before: it fired again at once, or the timer thread spun on it).
TEST(Dispatch, DistantItemsAndTimersWaitWithoutSpinningAndLongIntervalsAreClamped)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.distant", ZemDispatchQueueAttribute_Serial);
    struct Fired {
        std::atomic<int> count{0};
    };
    auto countFiring = [](void *c) { ++static_cast<Fired *>(c)->count; };
    const std::vector<DistantDeadline> deadlines = distantDeadlines();
    std::deque<Fired> neverDue(deadlines.size() * 2);
    std::vector<ZemDispatchTimer> timers;
    for (size_t i = 0; i < deadlines.size(); ++i) {
        ZemDispatch_after(deadlines[i].when, q, &neverDue[2 * i], countFiring);
        ZemDispatchTimer t = ZemDispatchTimer_create(q, &neverDue[2 * i + 1], countFiring);
        ZemDispatchTimer_set(t, deadlines[i].when, 0.001, 0);
        ZemDispatchTimer_resume(t);
        timers.push_back(t);
    }
    struct LongInterval {
        const char *id;
        double seconds;
    };
    const LongInterval intervals[] = {
        {"1e9 s + 1 s (inside the range)", 1e9 + 1},
        {"1e10 s", 1e10},
        {"2e10 s", 2e10},
        {"1e300 s", 1e300},
        {"the largest double", std::numeric_limits<double>::max()},
    };
    std::deque<Fired> once(std::size(intervals));
    for (size_t i = 0; i < std::size(intervals); ++i) {
        ZemDispatchTimer t = ZemDispatchTimer_create(q, &once[i], countFiring);
        ZemDispatchTimer_set(t, ZEM_DISPATCH_TIME_NOW, intervals[i].seconds, 0);
        ZemDispatchTimer_resume(t);
        timers.push_back(t);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto allFired = [&] {
        for (auto &f : once)
            if (f.count == 0)
                return false;
        return true;
    };
    while (!allFired() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ZemDispatch_sync(q, nullptr, [](void *) {});

    // With all of them pending, the process stays nearly idle over a short while: a thread
    // spinning on them would take most of a core.
    const auto cpuBefore = processCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto cpu = processCpuTime() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    EXPECT_LT(cpu, wall / 4) << "the process used "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms of "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()
                             << " ms waiting for distant items";

    ZemDispatch_sync(q, nullptr, [](void *) {});
    for (size_t i = 0; i < deadlines.size(); ++i) {
        EXPECT_EQ(neverDue[2 * i].count, 0) << deadlines[i].id << ": the item ran";
        EXPECT_EQ(neverDue[2 * i + 1].count, 0) << deadlines[i].id << ": the timer fired";
    }
    for (size_t i = 0; i < std::size(intervals); ++i)
        EXPECT_EQ(once[i].count, 1) << "interval " << intervals[i].id;
    for (ZemDispatchTimer t : timers) {
        ZemDispatchTimer_cancel(t);
        ZemDispatchTimer_release(t);
    }
    ZemDispatchQueue_release(q);
}

TEST(Dispatch, AfterRunsItemsDueTogetherInSchedulingOrder)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.after", ZemDispatchQueueAttribute_Serial);
    Recorder recorder;
    ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
    // Computed once and shared by the 20 steps. Separate calls would give each step a slightly
    // later time, and the order would then follow from the times alone.
    ZemDispatchTime when = ZemDispatchTime_fromNow(0.05);
    std::vector<Step> steps;
    // Only the last step, number 19, carries the semaphore, so its signal means that the earlier
    // ones have run too, provided the order holds.
    for (int i = 0; i < 20; ++i)
        steps.push_back({&recorder, i, i == 19 ? done : nullptr});
    Step early{&recorder, -1, nullptr};
    for (auto &step : steps)
        ZemDispatch_after(when, q, &step, recordStep);
    // Scheduled last but due at once, so it must overtake the 20 steps that are due 0.05 seconds
    // after `when` was computed.
    ZemDispatch_after(ZEM_DISPATCH_TIME_NOW, q, &early, recordStep);
    ASSERT_EQ(ZemDispatchSemaphore_wait(done, deadline()), 0);
    ASSERT_EQ(recorder.order.size(), 21u);
    EXPECT_EQ(recorder.order[0], -1);
    // Index 0 holds the early item's -1, so step i is found at i + 1.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(recorder.order[i + 1], i);
    ZemDispatchSemaphore_release(done);
    ZemDispatchQueue_release(q);
}

// The handler notes whether it ever runs with `cancelled` set, a flag raised only after the cancel
// call has returned.
TEST(Dispatch, RepeatingTimerFiresUntilCancelledAndNeverAfter)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.timer", ZemDispatchQueueAttribute_Serial);
    struct Counter {
        std::atomic<int> fired{0};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> firedAfterCancel{false};
    } counter;
    ZemDispatchTimer timer = ZemDispatchTimer_create(q, &counter, [](void *c) {
        auto *k = static_cast<Counter *>(c);
        if (k->cancelled)
            k->firedAfterCancel = true;
        ++k->fired;
    });
    ZemDispatchTimer_set(timer, ZEM_DISPATCH_TIME_NOW, 0.002, 0);
    EXPECT_EQ(counter.fired, 0);  // suspended until resumed
    ZemDispatchTimer_resume(timer);
    // Polls for at least five firings, with a time limit so that a dead timer fails the test
    // rather than hanging it.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counter.fired < 5 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(counter.fired, 5);
    ZemDispatchTimer_cancel(timer);
    // Set after the cancel call, not before: a firing that comes ahead of the cancellation is
    // legitimate and must not be held against the timer.
    counter.cancelled = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Flushes the queue, so a firing that was already queued would have run and set the flag
    // before the check.
    ZemDispatch_sync(q, nullptr, [](void *) {});
    EXPECT_FALSE(counter.firedAfterCancel);
    ZemDispatchTimer_release(timer);
    ZemDispatchQueue_release(q);
}

// A cancel call that waited for the running handler would wait for itself here. The test passes
// only if the call returns and no second firing follows.
TEST(Dispatch, TimerCancelledFromItsOwnHandlerReturns)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.selfcancel", ZemDispatchQueueAttribute_Serial);
    struct Ctx {
        // Filled in after creation, because the timer needs the context's address first. The timer
        // starts suspended, so the handler cannot run before this is set.
        ZemDispatchTimer timer = nullptr;
        std::atomic<int> fired{0};
        ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
    } ctx;
    ctx.timer = ZemDispatchTimer_create(q, &ctx, [](void *c) {
        auto *x = static_cast<Ctx *>(c);
        ++x->fired;
        ZemDispatchTimer_cancel(x->timer);
        // Comes after the cancel call, so the signal also proves that cancelling from inside the
        // handler returned.
        ZemDispatchSemaphore_signal(x->done);
    });
    ZemDispatchTimer_set(ctx.timer, ZEM_DISPATCH_TIME_NOW, 0.001, 0);
    ZemDispatchTimer_resume(ctx.timer);
    ASSERT_EQ(ZemDispatchSemaphore_wait(ctx.done, deadline()), 0);
    // Leaves time for further firings, and the empty sync item then flushes the queue; a count
    // still at 1 means the cancellation held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZemDispatch_sync(q, nullptr, [](void *) {});
    EXPECT_EQ(ctx.fired, 1);
    ZemDispatchTimer_release(ctx.timer);
    ZemDispatchSemaphore_release(ctx.done);
    ZemDispatchQueue_release(q);
}

TEST(Dispatch, OnceRunsExactlyOnceUnderContention)
{
    // Static, as is `runs`, because the thread function captures nothing. The once-flag stays used
    // for the life of the process.
    static ZemDispatchOnce once = ZEM_DISPATCH_ONCE_INIT;
    static std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([] {
            ZemDispatch_once(&once, nullptr, [](void *) {
                // Keeps the work in progress for a while, so that other threads arrive while it is
                // running and have to wait for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++runs;
            });
            EXPECT_EQ(runs, 1);  // every caller returns only after the work has run
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(runs, 1);
}

TEST(Dispatch, MainQueueRunsOnlyWhenTheMainThreadDrainsIt)
{
    ASSERT_TRUE(ZemDispatch_isMainThread());
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    struct Ctx {
        std::atomic<int> *ran;
        std::thread::id *ranOn;
    } ctx{&ran, &ranOn};
    // The sync call must come from a second thread: this one has to stay free to drain the main
    // queue.
    std::thread other([&] {
        EXPECT_FALSE(ZemDispatch_isMainThread());
        // sync from another thread returns once the main thread has run the item
        ZemDispatch_sync(ZemDispatchQueue_getMain(), &ctx, [](void *c) {
            auto *x = static_cast<Ctx *>(c);
            *x->ranOn = std::this_thread::get_id();
            ++*x->ran;
        });
    });
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Drains in slices of 0.01 seconds and rechecks the counter after each, since the item may not
    // have been queued yet when the loop starts.
    while (ran == 0 && std::chrono::steady_clock::now() < giveUp)
        ZemDispatch_drainMainQueue(0.01);
    // Joined only after draining. The other thread is blocked until its item has run, so joining
    // first would leave both threads waiting.
    other.join();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // On the main thread, sync onto the main queue runs at once.
    ZemDispatch_sync(ZemDispatchQueue_getMain(), &ctx, [](void *c) { ++*static_cast<Ctx *>(c)->ran; });
    EXPECT_EQ(ran, 2);
    // The sync call above ran directly and left nothing in the queue, so a drain without waiting
    // has nothing to run.
    EXPECT_EQ(ZemDispatch_drainMainQueue(0), 0);
}

TEST(Dispatch, ReleasedQueueStillRunsWhatWasQueued)
{
    ZemDispatchQueue q = ZemDispatchQueue_create("org.zem.test.released", ZemDispatchQueueAttribute_Serial);
    ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
    for (int i = 0; i < 10; ++i)
        ZemDispatch_async(q, done, [](void *c) { ZemDispatchSemaphore_signal(static_cast<ZemDispatchSemaphore>(c)); });
    // Given up right after queueing, probably with items still pending. The queue has to stay
    // alive until these have run.
    ZemDispatchQueue_release(q);
    // Ten items give ten signals, so ten successful waits show that none was dropped.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ZemDispatchSemaphore_wait(done, deadline()), 0);
    ZemDispatchSemaphore_release(done);
}

// What a continuation saw: the thread it ran on, and whether the item that left it had
// returned by then.
struct Continued {
    std::thread::id leftOn, ranOn;
    std::atomic<bool> leaverReturned{false}, ranBeforeReturn{false};
    ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
    ~Continued() { ZemDispatchSemaphore_release(done); }
};

// Compares the moment it runs with the item that queued it. The signal comes last because the
// waiting test may destroy the record as soon as it wakes.
void continuedStep(void *c)
{
    auto *r = static_cast<Continued *>(c);
    r->ranOn = std::this_thread::get_id();
    r->ranBeforeReturn = !r->leaverReturned.load();
    ZemDispatchSemaphore_signal(r->done);
}

// Queues a continuation and then lingers. If the continuation were handed to another worker, it
// would most likely run during the sleep and find `leaverReturned` still false.
void leaveContinuation(void *c)
{
    auto *r = static_cast<Continued *>(c);
    r->leftOn = std::this_thread::get_id();
    ZemDispatch_asyncContinuation(ZemDispatchQueue_getGlobal(), r, continuedStep);
    // Still this item's time: the continuation must not have run yet, nor elsewhere soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The item's last use of the record, placed as close to its return as it can be. After that
    // the continuation may signal, and the test may destroy the record.
    r->leaverReturned = true;
}

TEST(Dispatch, AContinuationRunsOnTheFinishingThreadAfterItsItemReturns)
{
    // From a global-queue item and from a serial queue's only item: the same thread, after.
    ZemDispatchQueue serial = ZemDispatchQueue_create("org.zem.test.continue", ZemDispatchQueueAttribute_Serial);
    for (ZemDispatchQueue q : {ZemDispatchQueue_getGlobal(), serial}) {
        Continued r;
        ZemDispatch_async(q, &r, leaveContinuation);
        ASSERT_EQ(ZemDispatchSemaphore_wait(r.done, deadline()), 0);
        EXPECT_EQ(r.ranOn, r.leftOn) << ZemDispatchQueue_getLabel(q);
        EXPECT_FALSE(r.ranBeforeReturn) << ZemDispatchQueue_getLabel(q);
    }

    // Outside a pool item (here, the test's own thread) it is an ordinary async item.
    Continued outside;
    ZemDispatch_asyncContinuation(ZemDispatchQueue_getGlobal(), &outside, continuedStep);
    ASSERT_EQ(ZemDispatchSemaphore_wait(outside.done, deadline()), 0);
    // The test's thread is not a worker, so it has no item to finish and the work must go to
    // another thread.
    EXPECT_NE(outside.ranOn, std::this_thread::get_id());

    // A serial queue with more items waiting: the continuation does not wait for them.
    struct Blocked {
        Continued continued;
        ZemDispatchSemaphore release = ZemDispatchSemaphore_create(0);
        ~Blocked() { ZemDispatchSemaphore_release(release); }
    } blocked;
    // The leaving item goes first and the blocker right behind it. Had the continuation been put
    // at the back of the serial queue, it would be stuck behind the blocker.
    ZemDispatch_async(serial, &blocked.continued, leaveContinuation);
    ZemDispatch_async(serial, &blocked,
                      [](void *c) { ZemDispatchSemaphore_wait(static_cast<Blocked *>(c)->release, deadline()); });
    EXPECT_EQ(ZemDispatchSemaphore_wait(blocked.continued.done, deadline()), 0)
        << "the continuation runs while the queue's next item blocks";
    // Released only after the check above, so the blocker could not have finished on its own
    // signal beforehand; the empty sync item then waits until the blocker is done.
    ZemDispatchSemaphore_signal(blocked.release);
    ZemDispatch_sync(serial, nullptr, [](void *) {});

    // A synchronous item leaves none: its caller goes on.
    struct InSync {
        Continued continued;
        ZemDispatchSemaphore finished = ZemDispatchSemaphore_create(0);
        ~InSync() { ZemDispatchSemaphore_release(finished); }
    } inSync;
    // The outer item makes a sync call whose inner item queues the continuation, and then waits
    // for that continuation itself. Were it saved for this thread until the outer item returned,
    // the wait could not succeed.
    ZemDispatch_async(ZemDispatchQueue_getGlobal(), &inSync, [](void *c) {
        auto *s = static_cast<InSync *>(c);
        ZemDispatch_sync(ZemDispatchQueue_getGlobal(), &s->continued, [](void *c) {
            ZemDispatch_asyncContinuation(ZemDispatchQueue_getGlobal(), c, continuedStep);
        });
        // Waits for the item it just queued: it must run elsewhere.
        EXPECT_EQ(ZemDispatchSemaphore_wait(s->continued.done, deadline()), 0);
        ZemDispatchSemaphore_signal(s->finished);
    });
    // Waits for the outer item's last signal, so the struct on this stack is still there during
    // its checks.
    EXPECT_EQ(ZemDispatchSemaphore_wait(inSync.finished, deadline()), 0);
    ZemDispatchQueue_release(serial);
}

}  // namespace
