/*
 * Exercises a set of function pointers that are called together with one value, first on a single
 * thread and then with several threads adding, removing and firing at once. The triggers are plain
 * functions without a context argument, so they report through globals, which the tests read after
 * the firing or after joining the threads. The fixture clears only the list of recorded calls;
 * tests that use other globals reset them before firing. The later tests pin down removal: a
 * trigger may remove triggers from inside a firing, while removal from another thread waits for
 * the firing to end.
 */
#include "type/ZemTriggerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ---- recording triggers ----

std::mutex callsMutex;
// Pairs of trigger address and received value, in call order. Triggers append under callsMutex.
std::vector<std::pair<uintptr_t, int>> calls;

// Every N yields a separate function with its own address, which tells the triggers apart both in
// the set and in the recorded calls.
template <int N>
void recordingTrigger(int value)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back({reinterpret_cast<uintptr_t>(&recordingTrigger<N>), value});
}

class TriggerSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global and outlives each test, so calls left by an earlier one would
        // otherwise be counted here.
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.clear();
    }
};

TEST_F(TriggerSetTest, AddingTwiceCallsOnceAndCountsOnce)
{
    ZemTriggerSet<int> set;
    set.addTrigger(recordingTrigger<1>);
    set.addTrigger(recordingTrigger<1>);
    EXPECT_EQ(set.size(), 1);
    set.fire(7);
    // ASSERT, not EXPECT: the next line indexes calls[0], which must not be reached when the list
    // is empty.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, 7);
}

TEST_F(TriggerSetTest, RemovingAnAbsentTriggerChangesNothing)
{
    ZemTriggerSet<int> set;
    set.addTrigger(recordingTrigger<1>);
    set.removeTrigger(recordingTrigger<2>);
    EXPECT_EQ(set.size(), 1);
    set.removeTrigger(recordingTrigger<1>);
    EXPECT_EQ(set.size(), 0);
    set.fire(1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TriggerSetTest, FiringAnEmptySetCallsNothing)
{
    ZemTriggerSet<int> set;
    set.fire(3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(set.size(), 0);
}

TEST_F(TriggerSetTest, TriggersRunInAscendingAddressOrderWhateverTheOrderOfAdding)
{
    ZemTriggerSet<int> set;
    set.addTrigger(recordingTrigger<3>);
    set.addTrigger(recordingTrigger<1>);
    set.addTrigger(recordingTrigger<2>);
    set.fire(5);
    ASSERT_EQ(calls.size(), 3u);
    // Pairs are ordered by address first, and all values are 5, so this checks the address order
    // alone. The compiler and linker place the functions, so the order 1, 2, 3 cannot be expected.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    for (auto &call : calls)
        EXPECT_EQ(call.second, 5);
}

// A struct as argument type, to show that the set is not tied to int and delivers both members
// intact.
struct Record {
    double a;
    int64_t b;
};
Record lastRecord;
void recordTrigger(Record r)
{
    lastRecord = r;
}

TEST_F(TriggerSetTest, RecordsAreCopiedIntoEachCall)
{
    ZemTriggerSet<Record> set;
    set.addTrigger(recordTrigger);
    set.fire(Record{2.5, -9});
    EXPECT_EQ(lastRecord.a, 2.5);
    EXPECT_EQ(lastRecord.b, -9);
}

// ---- triggers run on the firing thread ----

std::mutex threadsMutex;
std::vector<std::pair<std::thread::id, std::thread::id>> firingThreads;  // (firer, trigger)
// Each firing thread stores its own id here. If a trigger ran on some other thread, it would see
// that thread's firerId, and the recorded pair would differ.
thread_local std::thread::id firerId;

void threadRecordingTrigger(int)
{
    std::lock_guard<std::mutex> lock(threadsMutex);
    firingThreads.push_back({firerId, std::this_thread::get_id()});
}

TEST_F(TriggerSetTest, TriggersRunOnTheFiringThreadEvenWhenFiringsContend)
{
    ZemTriggerSet<int> set;
    set.addTrigger(threadRecordingTrigger);
    firingThreads.clear();
    std::vector<std::thread> firers;
    // 6 threads with 200 firings each make 1200 calls. The exact count below shows that contending
    // firings are neither dropped nor merged.
    for (int i = 0; i < 6; ++i)
        firers.emplace_back([&] {
            firerId = std::this_thread::get_id();
            for (int j = 0; j < 200; ++j)
                set.fire(j);
        });
    for (auto &t : firers)
        t.join();
    ASSERT_EQ(firingThreads.size(), 1200u);
    for (auto &[firer, trigger] : firingThreads)
        EXPECT_EQ(firer, trigger);
}

// ---- a trigger that edits its own set during a firing ----

ZemTriggerSet<int> *editedSet;
std::atomic<int> selfRemovingCalls{0};
// Reaches the set through editedSet, which must be assigned before firing. These removals run
// inside a firing, so they must not wait for that firing to end: it cannot end until this function
// returns.
void selfRemovingTrigger(int)
{
    ++selfRemovingCalls;
    editedSet->removeTrigger(selfRemovingTrigger);
    // Also take out every recording trigger, which may come later in this firing.
    editedSet->removeTrigger(recordingTrigger<1>);
    editedSet->removeTrigger(recordingTrigger<2>);
    editedSet->removeTrigger(recordingTrigger<3>);
}

TEST_F(TriggerSetTest, ATriggerThatRemovesTriggersDuringAFiringStopsThemAtOnce)
{
    ZemTriggerSet<int> set;
    editedSet = &set;
    selfRemovingCalls = 0;
    set.addTrigger(selfRemovingTrigger);
    set.addTrigger(recordingTrigger<1>);
    set.addTrigger(recordingTrigger<2>);
    set.addTrigger(recordingTrigger<3>);
    // Addresses decide the order, so between none and all three of the recording triggers may run
    // before the removing one. The check below therefore compares addresses instead of expecting a
    // fixed count.
    set.fire(1);
    EXPECT_EQ(selfRemovingCalls, 1);
    // Only the recording triggers below the removing one in address order ran.
    for (auto &call : calls)
        EXPECT_LT(call.first, reinterpret_cast<uintptr_t>(&selfRemovingTrigger));
    EXPECT_EQ(set.size(), 0);
    set.fire(2);
    EXPECT_EQ(selfRemovingCalls, 1);
}

// ---- removal waits for a firing in progress ----

std::mutex gateMutex;
std::condition_variable gateChanged;
bool triggerEntered = false;
bool gateOpen = false;

// Holds a firing open for as long as the test needs. It announces its arrival and then waits for
// the gate; the wait releases gateMutex, so the test thread can take it to see the announcement
// and later open the gate.
void blockingTrigger(int)
{
    std::unique_lock<std::mutex> lock(gateMutex);
    triggerEntered = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [] { return gateOpen; });
}

TEST_F(TriggerSetTest, RemoveTriggerReturnsOnlyAfterTheFiringInProgressHasFinished)
{
    ZemTriggerSet<int> set;
    set.addTrigger(blockingTrigger);
    triggerEntered = gateOpen = false;

    std::thread firer([&] { set.fire(1); });
    {
        // Waits until the trigger is really running. Without this the removal could come before
        // the firing and return at once, and nothing would be tested.
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [] { return triggerEntered; });
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        // The flag is set only once removeTrigger has returned, so a true value while the gate is
        // shut would mean the removal did not wait.
        set.removeTrigger(blockingTrigger);
        removed = true;
    });
    // However long the remover has had, it cannot return while the trigger is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());
    {
        // The gate is opened under the mutex, so the change cannot slip in between the trigger's
        // test of gateOpen and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }
    firer.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(set.size(), 0);
}

// ---- many threads adding, removing and firing ----

constexpr int stressTriggerCount = 8;
// One flag per trigger: true means its removal has returned, and any call seen from then on is an
// error.
std::atomic<bool> removalReturned[stressTriggerCount];
std::atomic<int> callsAfterRemoval{0};
std::atomic<int64_t> stressCalls{0};

template <int N>
void stressTrigger(int)
{
    if (removalReturned[N].load())
        ++callsAfterRemoval;
    ++stressCalls;
}

// Starts one thread for each N by folding over the comma operator, so each thread's trigger is
// fixed at compile time, and returns when all have finished.
template <int... N>
void runOwners(ZemTriggerSet<int> &set, int rounds, std::integer_sequence<int, N...>)
{
    std::vector<std::thread> owners;
    // Each owner thread alone adds and removes its own trigger, so its flag says exactly
    // whether the set may still call it.
    (owners.emplace_back([&set, rounds] {
        for (int i = 0; i < rounds; ++i) {
            // The order of these steps matters. The flag drops before the trigger is added and
            // rises only after removeTrigger has returned; otherwise permitted calls would be
            // counted as late ones.
            removalReturned[N] = false;
            set.addTrigger(stressTrigger<N>);
            // In every third round the thread gives way while its trigger is in the set, which
            // gives the firing threads a better chance to call it.
            if (i % 3 == 0)
                std::this_thread::yield();
            set.removeTrigger(stressTrigger<N>);
            removalReturned[N] = true;
        }
    }),
     ...);
    for (auto &t : owners)
        t.join();
}

TEST_F(TriggerSetTest, ManyThreadsAddingRemovingAndFiringNeverCallARemovedTrigger)
{
    ZemTriggerSet<int> set;
    // No trigger has been added yet, so all of them start out as removed.
    for (auto &flag : removalReturned)
        flag = true;
    callsAfterRemoval = 0;
    stressCalls = 0;

    std::atomic<bool> stop{false};
    std::vector<std::thread> firers;
    for (int i = 0; i < 4; ++i)
        firers.emplace_back([&] {
            while (!stop.load()) {
                set.fire(1);
                (void)set.size();
            }
        });
    // Blocks until every owner has done its 2000 rounds. Only then are the firing threads told to
    // stop, so they keep firing throughout the adding and removing.
    runOwners(set, 2000, std::make_integer_sequence<int, stressTriggerCount>());
    stop = true;
    for (auto &t : firers)
        t.join();

    EXPECT_EQ(callsAfterRemoval.load(), 0);
    EXPECT_EQ(set.size(), 0);
    // How many calls take place depends on thread scheduling, so the number is recorded with the
    // test result instead of being checked.
    RecordProperty("calls", std::to_string(stressCalls.load()));
}

}  // namespace
