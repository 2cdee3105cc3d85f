/*
 * Checks the reference-counting registry: malloc'd values are registered with a destructor, then
 * retained and released, and the destructor has to run once, when the last reference goes. The
 * fixture ties the tests together through a destructor counter, a captured log and the live count
 * read at the start. SetUp resets the counter, so tests compare it with absolute numbers, and
 * TearDown fails any test that leaves the registry larger or smaller than it was.
 */
#include "platform/ZemHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic, so that countingFree may run on any thread.
std::atomic<int> destroyed{0};
void countingFree(void *p)
{
    ++destroyed;
    free(p);
}

struct CapturedLog {
    std::vector<std::string> lines;
    // Static because the log takes a plain function pointer; the object to fill arrives through
    // context.
    static void handler(const char *, unsigned, const char *, const char *message, void *context)
    {
        static_cast<CapturedLog *>(context)->lines.emplace_back(message);
    }
};

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        baseline = ZemHeap_getLiveCount();
        destroyed = 0;
        ZemLog_setHandler(&CapturedLog::handler, &log);
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture's log, so it is taken out before the fixture
        // is destroyed.
        ZemLog_setHandler(nullptr, nullptr);
        EXPECT_EQ(ZemHeap_getLiveCount(), baseline);
    }
    size_t baseline = 0;
    CapturedLog log;
};

TEST_F(HeapTest, OneRetainAndOneReleaseFreeAnUnretainedValue)
{
    void *p = malloc(8);
    ZemRegister(p, countingFree);
    // Registering gives the creator no reference. The count goes 0, 1, 2, 1, 0 here, and the value
    // is freed on the step from 1 to 0, not while it rests at its initial 0.
    EXPECT_EQ(ZemHeap_getReferenceCount(p), 0);
    ZemRetain(p);
    ZemRetain(p);
    ZemRelease(p);
    EXPECT_EQ(destroyed, 0);
    ZemRelease(p);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(ZemHeap_isRegistered(p));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(HeapTest, NullIsIgnoredAndUnknownPointersAreLogged)
{
    ZemRetain(nullptr);
    ZemRelease(nullptr);
    EXPECT_TRUE(log.lines.empty());
    int local = 0;
    ZemRetain(&local);
    ZemRelease(&local);
    // One message for the retain and one for the release, while the two null calls before added
    // none.
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(HeapTest, ReleaseWithoutReferenceIsLoggedAndKeepsTheValue)
{
    void *p = malloc(8);
    ZemRegister(p, countingFree);
    ZemRelease(p);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(log.lines.size(), 1u);
    // The stray release must not have pushed the count below 0: this pair takes it from 0 to 1 and
    // back, which frees the value.
    ZemRetain(p);
    ZemRelease(p);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(HeapTest, SingletonsAreNeverFreed)
{
    // Static, because the registry still knows this address after the test has returned.
    static int immortal = 5;
    size_t before = ZemHeap_getLiveCount();
    ZemRegisterSingleton(&immortal);
    ZemRetain(&immortal);
    ZemRelease(&immortal);
    ZemRelease(&immortal);
    EXPECT_TRUE(ZemHeap_isRegistered(&immortal));
    // The singleton stays registered, so the baseline moves up by what it added; TearDown would
    // otherwise count it as a leak.
    baseline += ZemHeap_getLiveCount() - before;
}

TEST_F(HeapTest, TryRetainFailsOnceTheValueIsGone)
{
    void *p = malloc(8);
    ZemRegister(p, countingFree);
    EXPECT_TRUE(ZemTryRetain(p));
    // A successful try counts as a real reference, so this single release frees the value. The
    // failing tries below stay silent, unlike ZemRetain on an unknown pointer.
    ZemRelease(p);
    int local = 0;
    EXPECT_FALSE(ZemTryRetain(&local));
    EXPECT_FALSE(ZemTryRetain(nullptr));
    EXPECT_TRUE(log.lines.empty());
}

// Many threads retaining and releasing shared values: each destructor runs exactly once.
TEST_F(HeapTest, ManyThreadsShareValues)
{
    constexpr int valueCount = 200, threadCount = 8, rounds = 200;
    std::vector<void *> values;
    for (int i = 0; i < valueCount; ++i) {
        void *p = malloc(16);
        ZemRegister(p, countingFree);
        // The test's own reference keeps each count between 1 and 9 while the eight threads work,
        // so no value may be destroyed before the final loop.
        ZemRetain(p);
        values.push_back(p);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < rounds; ++r)
                for (void *p : values) {
                    ZemRetain(p);
                    ZemRelease(p);
                }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(destroyed, 0);
    for (void *p : values)
        ZemRelease(p);
    EXPECT_EQ(destroyed, valueCount);
}

// A destructor may release other values (deep trees free themselves this way) without
// deadlocking on the registry.
TEST_F(HeapTest, DestructorMayReleaseOtherValues)
{
    struct Node {
        void *child;
    };
    static auto freeNode = [](void *p) {
        // The child is read out of p, so it has to be released before p is freed. For the leaf it
        // is null, which ZemRelease ignores.
        ZemRelease(static_cast<Node *>(p)->child);
        countingFree(p);
    };
    Node *leaf = static_cast<Node *>(malloc(sizeof(Node)));
    leaf->child = nullptr;
    ZemRegister(leaf, +freeNode);
    Node *root = static_cast<Node *>(malloc(sizeof(Node)));
    root->child = leaf;
    // This is the reference that root holds on its child. Without it the leaf would be at 0 when
    // root lets go, and that release would be logged instead of freeing it.
    ZemRetain(leaf);
    ZemRegister(root, +freeNode);
    ZemRetain(root);
    ZemRelease(root);
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
