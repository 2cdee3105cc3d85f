#include "platform/ZemNodeLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "platform/ZemEvents.h"
#include "platform/support/RuntimeTestSupport.h"

namespace {

struct StateDeleter {
    void operator()(ZemCompositionState *s) const { zemFreeCompositionState(s); }
};
using StatePtr = std::unique_ptr<ZemCompositionState, StateDeleter>;

StatePtr makeState(const char *identifier)
{
    return StatePtr(zemCreateCompositionState(nullptr, identifier));
}

TEST(NodeLocks, HolderAsksAgainAndOneUnlockFreesTheNode)
{
    StatePtr state = makeState("locks.reentrance");
    uint64_t a = zemGetNextEventId(state.get());
    zemLockNode(state.get(), 4, a);
    zemLockNode(state.get(), 4, a);  // returns at once: this is the holder
    uint64_t twice[] = {4, 4};
    zemLockNodes(state.get(), twice, 2, a);
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 4), a);

    zemUnlockNode(state.get(), 4);  // one unlock, however often it was asked for
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 4), 0u);

    uint64_t b = zemGetNextEventId(state.get());
    zemLockNode(state.get(), 4, b);  // would block forever if the node were still held
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 4), b);
    zemUnlockNode(state.get(), 4);
}

TEST(NodeLocks, AnotherEventWaitsUntilTheHolderUnlocks)
{
    StatePtr state = makeState("locks.blocking");
    uint64_t a = zemGetNextEventId(state.get());
    uint64_t b = zemGetNextEventId(state.get());
    zemLockNode(state.get(), 2, a);

    zemtest::Flag acquired;
    std::thread other([&] {
        zemLockNode(state.get(), 2, b);
        acquired.raise();
    });
    // While the holder keeps the node, the other event cannot have it, however long we look.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.isRaised());
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 2), a);

    zemUnlockNode(state.get(), 2);
    ASSERT_TRUE(acquired.wait());
    other.join();
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 2), b);
    zemUnlockNode(state.get(), 2);
}

TEST(NodeLocks, LockIsOwnedByTheEventNotTheThread)
{
    StatePtr state = makeState("locks.handover");
    uint64_t a = zemGetNextEventId(state.get());
    std::thread([&] { zemLockNode(state.get(), 7, a); }).join();
    // Another thread working for the same event finds the node already held by it.
    std::thread([&] { zemLockNode(state.get(), 7, a); }).join();
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 7), a);
    std::thread([&] { zemUnlockNode(state.get(), 7); }).join();
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 7), 0u);
}

TEST(NodeLocks, CompositionsHaveSeparateLocks)
{
    StatePtr one = makeState("locks.one");
    StatePtr two = makeState("locks.two");
    StatePtr oneAgain = makeState("locks.one");
    uint64_t a = zemGetNextEventId(nullptr);
    uint64_t b = zemGetNextEventId(nullptr);
    zemLockNode(one.get(), 0, a);
    zemLockNode(two.get(), 0, b);  // another composition's node 0: does not wait
    EXPECT_EQ(zemGetNodeLockHolder(oneAgain.get(), 0), a);
    EXPECT_EQ(zemGetNodeLockHolder(two.get(), 0), b);
    zemUnlockNode(oneAgain.get(), 0);
    zemUnlockNode(two.get(), 0);
}

TEST(NodeLocks, BadRequestsAreLoggedAndLockNothing)
{
    zemtest::CapturedLog log;
    StatePtr state = makeState("locks.bad");
    zemLockNode(state.get(), 1, 0);
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 1), 0u);
    EXPECT_TRUE(log.contains("Event id 0"));

    zemLockNode(nullptr, 1, 5);
    zemLockNode(state.get(), UINT64_MAX, 5);
    zemLockNodes(state.get(), nullptr, 3, 5);
    zemUnlockNode(state.get(), 9);  // a free node stays free
    EXPECT_EQ(zemGetNodeLockHolder(state.get(), 9), 0u);
    EXPECT_GE(log.lines().size(), 4u);
}

// Many events take random sets of the 23 nodes in ascending order and hand them back. No
// deadlock, and no two events ever hold one node together.
TEST(NodeLocks, AscendingSetsTakenByConcurrentEventsNeverDeadlock)
{
    StatePtr state = makeState("locks.ascending");
    constexpr int nodeCount = 23, threads = 8, rounds = 400;
    std::vector<int> insideCount(nodeCount, 0);  // guarded by the node locks themselves
    std::atomic<bool> overlap{false};

    auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int r = 0; r < rounds; ++r) {
            std::vector<uint64_t> nodes;
            for (uint64_t n = 0; n < nodeCount; ++n)
                if (random() % 3 == 0)
                    nodes.push_back(n);
            uint64_t id = zemGetNextEventId(state.get());
            zemLockNodes(state.get(), nodes.data(), nodes.size(), id);
            for (uint64_t n : nodes) {
                if (++insideCount[n] != 1 || zemGetNodeLockHolder(state.get(), n) != id)
                    overlap = true;
            }
            if (random() % 4 == 0)
                std::this_thread::yield();
            for (uint64_t n : nodes)
                --insideCount[n];
            // Hand over hand, as chains do: free the nodes one at a time.
            for (uint64_t n : nodes)
                zemUnlockNode(state.get(), n);
        }
    };
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(worker, 1000u + t);
        for (auto &t : pool)
            t.join();
    });
    ASSERT_EQ(all.wait_for(zemtest::generousWait), std::future_status::ready) << "deadlock";
    EXPECT_FALSE(overlap);
    for (uint64_t n = 0; n < nodeCount; ++n)
        EXPECT_EQ(zemGetNodeLockHolder(state.get(), n), 0u) << "node " << n;
}

}  // namespace
