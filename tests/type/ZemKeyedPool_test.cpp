#include "type/ZemKeyedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/ZemHeap.h"

namespace {

// ---- plain instances ----

std::atomic<int> makeCalls{0};

// Adds 1000 per call so far, so the value shows which call made it. Key 3 made first gives 9 +
// 1000 = 1009, key 4 made second gives 2016, and key 3 made again as the third gives 3009.
int64_t makeSquare(int key)
{
    ++makeCalls;
    return (int64_t)key * key + makeCalls.load() * 1000;
}

int *makeNull(uint32_t)
{
    ++makeCalls;
    return nullptr;
}

TEST(KeyedPool, MakesEachInstanceOncePerKeyUntilRemoved)
{
    makeCalls = 0;
    ZemKeyedPool<int, int64_t> pool("test pool", makeSquare);
    EXPECT_STREQ(pool.getName(), "test pool");
    int64_t first = pool.getSharedInstance(3);
    EXPECT_EQ(pool.getSharedInstance(3), first);
    EXPECT_EQ(makeCalls, 1);
    pool.getSharedInstance(4);
    EXPECT_EQ(makeCalls, 2);

    pool.removeSharedInstance(3);
    int64_t second = pool.getSharedInstance(3);
    EXPECT_EQ(makeCalls, 3);
    EXPECT_NE(second, first);

    pool.removeSharedInstance(99);  // absent: nothing happens
    EXPECT_EQ(pool.getSharedInstance(4), 4 * 4 + 2000);
}

TEST(KeyedPool, ANullInstanceIsStoredUntilRemoved)
{
    makeCalls = 0;
    ZemKeyedPool<uint32_t, int *> pool("null pool", makeNull);
    EXPECT_EQ(pool.getSharedInstance(1), nullptr);
    EXPECT_EQ(pool.getSharedInstance(1), nullptr);
    EXPECT_EQ(pool.retainSharedInstance(1), nullptr);
    // Three requests made one call, so a stored null counts as an instance and not as a missing
    // entry.
    EXPECT_EQ(makeCalls, 1);
    // The second argument names the instance expected under the key; null matches the stored null,
    // so the entry goes.
    pool.removeSharedInstance(1, nullptr);
    EXPECT_EQ(pool.getSharedInstance(1), nullptr);
    EXPECT_EQ(makeCalls, 2);
}

TEST(KeyedPool, ConcurrentRequestsForOneKeyMakeItOnce)
{
    makeCalls = 0;
    ZemKeyedPool<int, int64_t> pool("concurrent pool", makeSquare);
    std::vector<std::thread> threads;
    std::vector<int64_t> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element, and the vector is sized before the threads
            // start, so the results need no lock.
            for (int j = 0; j < 200; ++j)
                results[i] = pool.getSharedInstance(5);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(makeCalls, 1);
    for (int64_t r : results)
        EXPECT_EQ(r, results[0]);
}

// Instances that are pointers but not heap values: a key answers its instance until it is
// removed, and the make function runs once for it. (The pool once took any pointer the heap
// did not know for a dying heap value and made a second instance on every request.)
int plainInstances[4];

int *makePlain(uint32_t key)
{
    ++makeCalls;
    return &plainInstances[key % 4];
}

TEST(KeyedPool, APointerThatIsNoHeapValueIsMadeOncePerKey)
{
    makeCalls = 0;
    ZemKeyedPool<uint32_t, int *> pool("plain pool", makePlain);
    int *first = pool.getSharedInstance(2);
    EXPECT_EQ(first, &plainInstances[2]);
    EXPECT_EQ(pool.getSharedInstance(2), first);
    EXPECT_EQ(pool.retainSharedInstance(2), first) << "answered as it is, no reference to take";
    EXPECT_EQ(pool.getSharedInstance(2), first);
    EXPECT_EQ(makeCalls, 1);
    // Made by a retaining request first, it is kept all the same.
    EXPECT_EQ(pool.retainSharedInstance(3), &plainInstances[3]);
    EXPECT_EQ(pool.getSharedInstance(3), &plainInstances[3]);
    EXPECT_EQ(makeCalls, 2);
    pool.removeSharedInstance(2);
    EXPECT_EQ(pool.getSharedInstance(2), first);
    EXPECT_EQ(makeCalls, 3);
}

// ---- heap instances that take themselves out of the pool ----

struct Shared {
    // Kept in the object because the destructor gets only a pointer and needs the key to take the
    // object out of the pool.
    uint32_t key;
    // Atomic because other threads may read it while the destructor sets it.
    std::atomic<bool> destroying{false};
};

// Points at a pool that is local to the running test, so each object must be destroyed before that
// test returns.
ZemKeyedPool<uint32_t, Shared *> *sharedPool;
std::atomic<int> liveShared{0};
std::atomic<int> madeShared{0};

// When set, the destructor asks the pool for its own key while it is dying.
bool probeWhileDying = false;
Shared *answeredWhileDying = nullptr;

void destroyShared(void *p)
{
    Shared *s = static_cast<Shared *>(p);
    s->destroying = true;
    if (probeWhileDying) {
        // Cleared before the request, so the probe runs once and the successor's own destructor
        // does not probe again.
        probeWhileDying = false;
        answeredWhileDying = sharedPool->getSharedInstance(s->key);
    }
    // Widen the window in which the instance is dying but still in the pool.
    std::this_thread::yield();
    // Passing s limits the removal to this very instance. After a request during destruction the
    // key already holds the successor, and removing by key alone would throw that out.
    sharedPool->removeSharedInstance(s->key, s);
    --liveShared;
    delete s;
}

// Registers the object without taking a reference. retainSharedInstance brings the count to 1; an
// instance from getSharedInstance needs a retain and a release to be destroyed.
Shared *makeShared(uint32_t key)
{
    Shared *s = new Shared;
    s->key = key;
    ZemRegister(s, destroyShared);
    ++liveShared;
    ++madeShared;
    return s;
}

TEST(KeyedPool, RetainingAnInstanceTakesOneReferenceAndTheLastReleaseRemovesIt)
{
    ZemKeyedPool<uint32_t, Shared *> pool("ZemAudio_internal", makeShared);
    sharedPool = &pool;
    size_t liveBefore = ZemHeap_getLiveCount();
    Shared *a = pool.retainSharedInstance(7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 1);
    Shared *b = pool.retainSharedInstance(7);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 2);
    ZemRelease(b);
    ZemRelease(a);
    EXPECT_EQ(ZemHeap_getLiveCount(), liveBefore);

    int madeBefore = madeShared;
    Shared *c = pool.retainSharedInstance(7);
    EXPECT_EQ(madeShared, madeBefore + 1);  // the destroyed one was taken out, so a new one is made
    ZemRelease(c);
    EXPECT_EQ(liveShared, 0);
}

TEST(KeyedPool, ADyingInstanceDoesNotRemoveItsSuccessor)
{
    ZemKeyedPool<uint32_t, Shared *> pool("successor pool", makeShared);
    sharedPool = &pool;
    Shared *old = pool.getSharedInstance(1);
    pool.removeSharedInstance(1);
    Shared *successor = pool.getSharedInstance(1);
    ASSERT_NE(old, successor);
    pool.removeSharedInstance(1, old);  // no longer stored: changes nothing
    EXPECT_EQ(pool.getSharedInstance(1), successor);
    // Both were made without a reference; a retain and a release destroys each.
    pool.removeSharedInstance(1);
    ZemRetain(old);
    ZemRelease(old);
    ZemRetain(successor);
    ZemRelease(successor);
    EXPECT_EQ(liveShared, 0);
}

TEST(KeyedPool, AnInstanceWhoseLastReferenceHasGoneIsNeverLentAgain)
{
    ZemKeyedPool<uint32_t, Shared *> pool("dying pool", makeShared);
    sharedPool = &pool;
    Shared *dying = pool.retainSharedInstance(3);
    probeWhileDying = true;
    ZemRelease(dying);  // runs the destructor, which asks for key 3 before it takes itself out
    ASSERT_NE(answeredWhileDying, nullptr);
    // The successor was allocated before the dying object was deleted, so the two addresses cannot
    // coincide.
    EXPECT_NE(answeredWhileDying, dying);
    EXPECT_FALSE(answeredWhileDying->destroying.load());
    EXPECT_EQ(pool.getSharedInstance(3), answeredWhileDying);  // the successor stayed in the pool
    ZemRetain(answeredWhileDying);
    ZemRelease(answeredWhileDying);
    EXPECT_EQ(liveShared, 0);
}

TEST(KeyedPool, ManyThreadsRetainingAndReleasingAreNeverHandedADyingInstance)
{
    ZemKeyedPool<uint32_t, Shared *> pool("stress pool", makeShared);
    sharedPool = &pool;
    std::atomic<int> dyingHandedOut{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 3000; ++j) {
                // Eight threads share two keys, so a last release in one thread often meets a
                // request in another.
                Shared *s = pool.retainSharedInstance((uint32_t)(j % 2));
                if (!s || s->destroying.load())
                    ++dyingHandedOut;
                // This thread holds a reference until the release below, so a count under 1 means
                // it was given an instance already being destroyed.
                if (s && ZemHeap_getReferenceCount(s) < 1)
                    ++dyingHandedOut;
                ZemRelease(s);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(dyingHandedOut.load(), 0);
    EXPECT_EQ(liveShared.load(), 0);
}

}  // namespace
