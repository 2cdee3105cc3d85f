/*
 * Checks how event ids are handed out and how executing events are tracked per thread and per
 * composition. The tests take an id from zemGetNextEventId, register it on the current thread,
 * look it up again and end it with zemReturnThreadsForTriggerWorker. Registration has to come
 * before the lookup, and a lookup with nothing registered gives 0, which is why 0 may not be a
 * real id. Composition states made here are freed at the end of the test that made them, after
 * their events have ended.
 */
#include "platform/ZemEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>
#include <vector>

#include "platform/ZemScheduling.h"
#include "platform/support/RuntimeTestSupport.h"

namespace {

TEST(Events, IdsAreUniqueAndNeverZeroAcrossThreads)
{
    // 8 threads take 5000 ids each, so 40000 ids are compared in the end.
    constexpr int threads = 8, perThread = 5000;
    // Sized before the threads start, so the outer vector never moves and each thread appends to
    // its own inner vector without a lock.
    std::vector<std::vector<uint64_t>> taken(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                taken[t].push_back(zemGetNextEventId(nullptr));
        });
    for (auto &t : pool)
        t.join();
    std::vector<uint64_t> all;
    for (auto &ids : taken) {
        // is_sorted also accepts equal neighbours; a repeated id is caught by the adjacent_find
        // below.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // increasing on each thread
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    // After sorting, equal ids sit next to each other, so finding no equal pair means no id was
    // given out twice.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // The ids are unsigned and sorted, so a nonzero first element rules out 0 for the rest.
    EXPECT_NE(all.front(), 0u);
}

// Two callers fire at once on two threads: each trigger function must find its own
// caller's event, never the other's (a worker would otherwise unlock nodes it does not hold).
TEST(Events, EachThreadFindsTheEventItRegistered)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "events.threads");
    ZemCompositionContext *context = zemGetCompositionContext(state);
    constexpr int threads = 6, rounds = 200;
    std::barrier sync(threads);
    // Each thread writes only its own element, and the sums are read after the joins, so plain
    // ints are enough.
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                uint64_t mine = zemGetNextEventId(state);
                zemStartedExecutingEvent(context, mine);
                // Without this wait a thread could look up its event while no other was
                // registered, and a lookup that ignores the thread would pass by luck.
                sync.arrive_and_wait();  // every thread has registered one now
                if (zemGetOneExecutingEvent(context) != mine)
                    ++mismatches[t];
                // Holds back the end of each event until all six threads have done their lookup,
                // so the six registrations stay live together.
                sync.arrive_and_wait();
                zemReturnThreadsForTriggerWorker(state, mine);  // the event ends
            }
        });
    for (auto &t : pool)
        t.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    zemFreeCompositionState(state);
}

TEST(Events, SpunOffEventsAreExecutingButNotTheThreadsOwn)
{
    zemtest::CapturedLog log;
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "events.spunoff");
    ZemCompositionContext *context = zemGetCompositionContext(state);
    EXPECT_EQ(zemGetOneExecutingEvent(context), 0u);  // nothing registered: 0, logged
    EXPECT_TRUE(log.contains("no executing event"));

    uint64_t started = zemGetNextEventId(state);
    uint64_t spun = zemGetNextEventId(state);
    zemStartedExecutingEvent(context, started);
    zemSpunOffExecutingEvent(context, spun);
    EXPECT_TRUE(zemIsExecutingEvent(context, spun));
    EXPECT_EQ(zemGetOneExecutingEvent(context), started);

    // Once the started event ends, the thread has no executing event of its own left.
    zemReturnThreadsForTriggerWorker(state, started);
    EXPECT_FALSE(zemIsExecutingEvent(context, started));
    // The spun off event is still registered here, yet the lookup must give 0 and not fall back to
    // it.
    EXPECT_EQ(zemGetOneExecutingEvent(context), 0u);
    zemReturnThreadsForTriggerWorker(state, spun);
    EXPECT_FALSE(zemIsExecutingEvent(context, spun));

    // Nothing is checked after the null context call; it passes by returning. The id 0 call must
    // leave no registration behind.
    zemStartedExecutingEvent(nullptr, 5);
    zemStartedExecutingEvent(context, 0);
    EXPECT_FALSE(zemIsExecutingEvent(context, 0));
    zemFreeCompositionState(state);
}

TEST(Events, RegistrationsOfTwoCompositionsOnOneThreadAreKeptApart)
{
    ZemCompositionState *one = zemCreateCompositionState(nullptr, "events.one");
    ZemCompositionState *two = zemCreateCompositionState(nullptr, "events.two");
    uint64_t a = zemGetNextEventId(one), b = zemGetNextEventId(two);
    zemStartedExecutingEvent(zemGetCompositionContext(one), a);
    zemStartedExecutingEvent(zemGetCompositionContext(two), b);
    // Both lookups come after both registrations, so a single slot per thread would give b here
    // and fail.
    EXPECT_EQ(zemGetOneExecutingEvent(zemGetCompositionContext(one)), a);
    EXPECT_EQ(zemGetOneExecutingEvent(zemGetCompositionContext(two)), b);
    zemReturnThreadsForTriggerWorker(one, a);
    zemReturnThreadsForTriggerWorker(two, b);
    zemFreeCompositionState(one);
    zemFreeCompositionState(two);
}

}  // namespace
