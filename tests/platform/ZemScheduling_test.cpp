/*
 * Drives the chain scheduler with events described as data and checks that a chain starts once,
 * and not before the chains it waits for have ended. An EventRun holds the description and what
 * the workers record about themselves. A trigger worker runs chain 0 in its own body and schedules
 * further chains; these may schedule others, and the one named as last raises the flag the test
 * thread waits on. Later tests call the scheduler directly for workers that run no chain, chains
 * scheduled or returned twice, empty wait lists, and ownership of worker contexts.
 */
#include "platform/ZemScheduling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/ZemEvents.h"
#include "platform/support/RuntimeTestSupport.h"

namespace {

// Builds a wait list on the heap for a scheduling call. The list goes along with that call and is
// not freed by the tests here. An empty list becomes null, matching a count of 0.
uint64_t *upstreamArray(std::initializer_list<uint64_t> chains)
{
    if (chains.size() == 0)
        return nullptr;
    auto *array = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * chains.size()));
    std::copy(chains.begin(), chains.end(), array);
    return array;
}

// One event's chains, as a generated composition schedules them: each worker records when
// it starts, checks that the chains it waits for have ended, and ends.
struct EventRun {
    ZemCompositionState *state;
    uint64_t eventId;
    // Fixed before the event starts; read (never written) by the workers.
    std::map<uint64_t, std::vector<uint64_t>> upstream;   // chain -> chains it waits for
    std::map<uint64_t, std::vector<uint64_t>> schedules;  // chain -> chains it schedules
    std::vector<uint64_t> scheduledByTriggerWorker;
    // Must be a chain that can start only when the others have ended, because its end is taken as
    // the end of the whole event.
    uint64_t lastChain;
    // Guards the records below that workers write while the event runs: runs, ended, faults,
    // startOrder and ranOnWrongQueue.
    std::mutex mutex;
    // Gets an entry when a chain first starts, so its size is the number of different chains that
    // ran.
    std::map<uint64_t, int> runs;
    std::set<uint64_t> ended;
    // Workers collect their complaints here as text, and checkRun reports them later on the test
    // thread.
    std::vector<std::string> faults;
    std::vector<uint64_t> startOrder;
    bool ranOnWrongQueue = false;
    // The thread that builds the record, which is the test thread. A chain worker that finds
    // itself on this thread was run directly instead of being queued.
    std::thread::id scheduler = std::this_thread::get_id();
    zemtest::Flag done;
};

// Allocated for one scheduled chain and deleted by chainWorker as soon as it has copied both
// fields.
struct ChainContext {
    EventRun *run;
    uint64_t chain;
};

void schedule(EventRun *run, uint64_t chain);

// Records the end before returning the threads, because the return may release chains that wait
// for this one. In the other order, such a chain could look in ended too early and report a fault
// that did not happen. The lock is dropped before the return.
void endChain(EventRun *run, uint64_t chain)
{
    {
        std::lock_guard guard(run->mutex);
        run->ended.insert(chain);
    }
    // Once this chain has returned, the event may finish and its record go away: only the
    // last chain touches it afterwards.
    bool last = chain == run->lastChain;
    zemReturnThreadsForChainWorker(run->state, run->eventId, chain);
    if (last)
        run->done.raise();
}

// Does its checks and its recording under one lock, so startOrder is a true sequence across
// threads. For example, chain 9 with the list {7, 8} adds a fault if 8 is not yet in ended. The
// lists are read with at(), which throws for a chain nobody described rather than adding an entry.
void startChain(EventRun *run, uint64_t chain)
{
    std::lock_guard guard(run->mutex);
    run->startOrder.push_back(chain);
    if (++run->runs[chain] > 1)
        run->faults.push_back("chain " + std::to_string(chain) + " ran twice");
    for (uint64_t awaited : run->upstream.at(chain))
        if (!run->ended.count(awaited))
            run->faults.push_back("chain " + std::to_string(chain) + " started before chain " +
                                  std::to_string(awaited) + " ended");
}

void chainWorker(void *c)
{
    auto *context = static_cast<ChainContext *>(c);
    EventRun *run = context->run;
    uint64_t chain = context->chain;
    delete context;
    if (std::this_thread::get_id() == run->scheduler) {
        std::lock_guard guard(run->mutex);
        run->ranOnWrongQueue = true;  // chains are queued, never run inside the scheduling call
    }
    startChain(run, chain);
    // Further chains are scheduled before this one ends, while the event and its record must still
    // exist. The lookup uses find because workers read this map without the lock, and operator[]
    // could insert into it.
    if (auto found = run->schedules.find(chain); found != run->schedules.end())
        for (uint64_t next : found->second)
            schedule(run, next);
    endChain(run, chain);
}

// Gives the scheduler its own copy of the wait list, since startChain still reads the original
// when the chain starts. Called from the test thread, from the trigger worker and from chains.
void schedule(EventRun *run, uint64_t chain)
{
    const std::vector<uint64_t> &up = run->upstream.at(chain);
    auto *array = up.empty() ? nullptr : static_cast<uint64_t *>(malloc(sizeof(uint64_t) * up.size()));
    std::copy(up.begin(), up.end(), array);
    zemScheduleChainWorker(run->state, ZemDispatchQueue_getGlobal(), new ChainContext{run, chain}, chainWorker, 1, 1,
                           run->eventId, chain, array, up.size());
}

// Leaves the group first, balancing the enter made before scheduling, so an empty group says
// nothing about the chains being finished. Chain 0 runs right here, which is why it is granted
// threads instead of being scheduled. It ends after the others are scheduled, so those listing
// chain 0 find it still running when they are handed over.
void triggerWorker(void *c)
{
    auto *run = static_cast<EventRun *>(c);
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(run->state));
    zemGrantThreadsToChain(run->state, 1, 1, run->eventId, 0);
    startChain(run, 0);
    for (uint64_t chain : run->scheduledByTriggerWorker)
        schedule(run, chain);
    endChain(run, 0);
}

// The published-input event of the composition: 15 chains, three of them scheduled by other
// chains, and chain 14 waiting for chain 12, which chain 10 schedules only later.
void describePublishedInputEvent(EventRun &run)
{
    // Everything leads to chain 14: it names 3, 10, 11, 12 and 13, and chain 10 waits for 9, which
    // waits for 7 and 8, which between them cover 0, 1, 2, 4, 5 and 6 directly or through their
    // own lists. So all other chains have ended when 14 starts, as lastChain requires.
    run.upstream = {{0, {}},      {1, {0}},    {2, {0}},          {3, {0}},       {4, {0}},
                    {5, {0, 4}},  {6, {0, 3}}, {7, {0, 1, 2, 6}}, {8, {0, 1, 5}}, {9, {7, 8}},
                    {10, {0, 9}}, {11, {0}},   {12, {10}},        {13, {0, 10}},  {14, {3, 10, 11, 12, 13}}};
    // Chain 3 may schedule 14 long before 10 has scheduled 12, so 14 can be waiting for a chain
    // the scheduler has not heard of yet. The trigger worker's list below therefore leaves out 9,
    // 12 and 14.
    run.schedules = {{7, {9}}, {10, {12}}, {3, {14}}};
    run.scheduledByTriggerWorker = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13};
    run.lastChain = 14;
}

// Call it once done has been raised. It takes the run's mutex, so the caller must not hold it. The
// message with front() is evaluated only when the check fails, that is, when there is a fault to
// show.
void checkRun(EventRun &run, size_t chainCount)
{
    std::lock_guard guard(run.mutex);
    EXPECT_TRUE(run.faults.empty()) << run.faults.front();
    EXPECT_EQ(run.runs.size(), chainCount);
    for (auto &[chain, count] : run.runs)
        EXPECT_EQ(count, 1) << "chain " << chain;
    EXPECT_FALSE(run.ranOnWrongQueue);
}

// Plays the trigger worker on the test thread, so the order of calls is fixed: chain 2 is parked
// on {0, 1}, chain 0 ends, and only then is chain 1 scheduled.
TEST(Scheduling, ChainWaitingForAChainScheduledLaterRunsOnceAndAfterIt)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.later");
    EventRun run;
    run.state = state;
    run.eventId = zemGetNextEventId(state);
    run.upstream = {{0, {}}, {1, {0}}, {2, {0, 1}}};
    run.lastChain = 2;

    zemGrantThreadsToChain(state, 1, 1, run.eventId, 0);
    startChain(&run, 0);
    schedule(&run, 2);  // waits for chain 1, which nobody has scheduled yet
    endChain(&run, 0);  // chain 0 ends: chain 2 must go on waiting for chain 1
    // Leaves time for a chain 2 released too early to show itself in runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(run.mutex);
        EXPECT_EQ(run.runs.count(2), 0u) << "chain 2 ran before chain 1 was even scheduled";
    }
    // Chain 0 has ended, but the parked chain 2 must keep the event's record in place.
    EXPECT_EQ(zemGetScheduledEventCount(state), 1u);

    schedule(&run, 1);  // its own wait (chain 0) is over: it runs, ends, and frees chain 2
    ASSERT_TRUE(run.done.wait());
    checkRun(run, 3);
    EXPECT_EQ(run.startOrder, (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    zemFreeCompositionState(state);
}

TEST(Scheduling, PublishedInputEventsRunEveryChainOnceInTheOrderTheListsAllow)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.published");
    // The setting names no composition state, so it is put back to 0 below rather than left for
    // the tests that follow.
    zemSetSchedulingJitter(300);
    ZemDispatchQueue triggerQueue = ZemDispatchQueue_create("org.zem.test.published", ZemDispatchQueueAttribute_Serial);
    constexpr int events = 40;
    std::vector<std::unique_ptr<EventRun>> runs;
    for (int e = 0; e < events; ++e) {
        auto run = std::make_unique<EventRun>();
        run->state = state;
        run->eventId = zemGetNextEventId(state);
        describePublishedInputEvent(*run);
        // What the trigger function does: enter the group, schedule the worker.
        ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
        zemScheduleTriggerWorker(state, triggerQueue, run.get(), triggerWorker, 1, 11, run->eventId, 15);
        runs.push_back(std::move(run));
    }
    // An empty group means that the trigger workers have left it, which they do before scheduling
    // chains. Each run's own flag is therefore waited for as well.
    EXPECT_EQ(ZemDispatchGroup_wait(zemGetTriggerWorkersScheduled(state), ZemDispatchTime_fromNow(60)), 0);
    for (auto &run : runs) {
        ASSERT_TRUE(run->done.wait()) << "event " << run->eventId << " never finished";
        checkRun(*run, 15);
    }
    zemSetSchedulingJitter(0);
    // The last chain's return removes the record; wait for the final returns to finish.
    for (int i = 0; i < 6000 && zemGetScheduledEventCount(state) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    ZemDispatchQueue_release(triggerQueue);
    zemFreeCompositionState(state);
}

// An event with more chains than a record keeps inside itself, each waiting for the one
// before it, all scheduled at once: the tables move to the heap and back, and the record
// (used again by the next events) keeps no state of the event before.
TEST(Scheduling, LongChainListsRunInOrderEventAfterEvent)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.long");
    ZemDispatchQueue triggerQueue = ZemDispatchQueue_create("org.zem.test.long", ZemDispatchQueueAttribute_Serial);
    constexpr uint64_t chains = 40;
    // With every chain waiting for the one before, only one start order is possible: 0, 1, 2 and
    // so on up to 39.
    std::vector<uint64_t> expectedOrder;
    for (uint64_t c = 0; c < chains; ++c)
        expectedOrder.push_back(c);
    std::vector<std::unique_ptr<EventRun>> runs;  // kept to the end: the last chain's worker may still be leaving
    for (int e = 0; e < 4; ++e) {
        EventRun &run = *runs.emplace_back(std::make_unique<EventRun>());
        run.state = state;
        run.eventId = zemGetNextEventId(state);
        run.upstream[0] = {};
        // Scheduled from the last chain down, so that every chain but the first is parked.
        for (uint64_t c = chains - 1; c >= 1; --c) {
            run.upstream[c] = {c - 1};
            run.scheduledByTriggerWorker.push_back(c);
        }
        run.lastChain = chains - 1;
        ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
        zemScheduleTriggerWorker(state, triggerQueue, &run, triggerWorker, 1, 1, run.eventId, chains);
        // Waiting here lets one event reach its last return before the next one begins.
        ASSERT_TRUE(run.done.wait()) << "event " << e << " never finished";
        checkRun(run, chains);
        // Taken after checkRun, which locks the same mutex; std::mutex cannot be locked twice by
        // one thread.
        std::lock_guard guard(run.mutex);
        EXPECT_EQ(run.startOrder, expectedOrder) << "event " << e;
    }
    for (int i = 0; i < 6000 && zemGetScheduledEventCount(state) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    ZemDispatchQueue_release(triggerQueue);
    zemFreeCompositionState(state);
}

// A trigger worker the test can hold still: it raises started, then stays in the group until the
// test raises mayFinish.
struct BlockingWorker {
    ZemCompositionState *state;
    ZemDispatchQueue queue;
    zemtest::Flag started;
    zemtest::Flag mayFinish;
    bool ranOnItsQueue = false;
    uint64_t eventId;
};

// Leaves the group before returning its threads, so the event may still count as executing for a
// moment after the group is empty. Asking for the current queue has to happen here, on the
// worker's own thread.
void blockingTriggerWorker(void *c)
{
    auto *w = static_cast<BlockingWorker *>(c);
    w->ranOnItsQueue = ZemDispatchQueue_isCurrent(w->queue);
    w->started.raise();
    w->mayFinish.wait();
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(w->state));
    zemReturnThreadsForTriggerWorker(w->state, w->eventId);  // a worker that runs no chain
}

// Two states created with the same name must share one group, and a different name must give
// another. The worker is held inside the group so that both can be observed while it runs.
TEST(Scheduling, TriggerWorkersAreCountedInTheCompositionsGroup)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.group");
    ZemCompositionState *sameComposition = zemCreateCompositionState(nullptr, "scheduling.group");
    ZemCompositionState *other = zemCreateCompositionState(nullptr, "scheduling.group.other");
    ZemDispatchGroup group = zemGetTriggerWorkersScheduled(state);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(zemGetTriggerWorkersScheduled(sameComposition), group);
    EXPECT_NE(zemGetTriggerWorkersScheduled(other), group);

    BlockingWorker worker;
    worker.state = state;
    worker.queue = ZemDispatchQueue_create("org.zem.composition.Test:spunOff", ZemDispatchQueueAttribute_Serial);
    worker.eventId = zemGetNextEventId(state);
    zemSpunOffExecutingEvent(zemGetCompositionContext(state), worker.eventId);
    ZemDispatchGroup_enter(group);
    zemScheduleTriggerWorker(state, worker.queue, &worker, blockingTriggerWorker, 1, 1, worker.eventId, 0);
    ASSERT_TRUE(worker.started.wait());
    // A wait with no time allowed works as a test for emptiness: nonzero while someone is inside,
    // 0 when the group is empty.
    EXPECT_NE(ZemDispatchGroup_wait(zemGetTriggerWorkersScheduled(sameComposition), ZEM_DISPATCH_TIME_NOW), 0)
        << "a running trigger worker must keep the group from being empty";
    EXPECT_EQ(ZemDispatchGroup_wait(zemGetTriggerWorkersScheduled(other), ZEM_DISPATCH_TIME_NOW), 0);
    worker.mayFinish.raise();
    EXPECT_EQ(ZemDispatchGroup_wait(group, ZemDispatchTime_fromNow(60)), 0);
    EXPECT_TRUE(worker.ranOnItsQueue);
    // The worker leaves the group before it returns its threads, so the end of the event is polled
    // for. This also keeps the worker record on this stack alive until the return has taken
    // effect.
    for (int i = 0; i < 6000 && zemIsExecutingEvent(zemGetCompositionContext(state), worker.eventId); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(zemIsExecutingEvent(zemGetCompositionContext(state), worker.eventId));
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    ZemDispatchQueue_release(worker.queue);
    for (auto *s : {state, sameComposition, other})
        zemFreeCompositionState(s);
}

void doNothing(void *) {}

// Announces 15 chains and schedules none. The test makes the return itself, since doNothing does
// not, and that one call must drop the record and end the event despite the chains announced. The
// group is not entered because this worker would not leave it.
TEST(Scheduling, PausedTriggerWorkerEndsAnEventThatAnnouncedChains)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.paused");
    uint64_t id = zemGetNextEventId(state);
    zemStartedExecutingEvent(zemGetCompositionContext(state), id);
    zemScheduleTriggerWorker(state, ZemDispatchQueue_getGlobal(), nullptr, doNothing, 1, 11, id, 15);
    // The worker finds the composition paused and runs no chain.
    zemReturnThreadsForTriggerWorker(state, id);
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    EXPECT_FALSE(zemIsExecutingEvent(zemGetCompositionContext(state), id));
    zemFreeCompositionState(state);
}

// Counts runs instead of just noting one, so a second run would show as 2. The count is raised
// before the flag, so whoever waits for the flag sees at least 1.
struct CountingContext {
    std::atomic<int> runs{0};
    zemtest::Flag ran;
};

void countRun(void *c)
{
    auto *counting = static_cast<CountingContext *>(c);
    ++counting->runs;
    counting->ran.raise();
}

// Both scheduling calls come while chain 0 still holds threads, so chain 1 is parked when its
// duplicate arrives. Returning chain 0 then releases the single accepted entry. The test returns
// chain 1 itself, because countRun does not.
TEST(Scheduling, AChainIsNeverScheduledTwice)
{
    zemtest::CapturedLog log;
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.twice");
    uint64_t id = zemGetNextEventId(state);
    CountingContext counting;
    zemGrantThreadsToChain(state, 1, 1, id, 0);
    zemScheduleChainWorker(state, nullptr, &counting, countRun, 1, 1, id, 1, upstreamArray({0}), 1);
    zemScheduleChainWorker(state, nullptr, &counting, countRun, 1, 1, id, 1, upstreamArray({0}), 1);
    EXPECT_TRUE(log.contains("already scheduled"));
    zemReturnThreadsForChainWorker(state, id, 0);
    ASSERT_TRUE(counting.ran.wait());
    zemReturnThreadsForChainWorker(state, id, 1);
    zemReturnThreadsForChainWorker(state, id, 1);  // a second return of one chain: logged
    EXPECT_TRUE(log.contains("already ended"));
    EXPECT_EQ(counting.runs.load(), 1);
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    zemFreeCompositionState(state);
}

// No chain 0 is granted here: a null list with count 0 must be enough to start chain 3, and its
// return alone must remove the record.
TEST(Scheduling, ChainWithNothingToWaitForRunsAtOnce)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "scheduling.free");
    uint64_t id = zemGetNextEventId(state);
    CountingContext counting;
    zemScheduleChainWorker(state, ZemDispatchQueue_getGlobal(), &counting, countRun, 1, 1, id, 3, nullptr, 0);
    ASSERT_TRUE(counting.ran.wait());
    zemReturnThreadsForChainWorker(state, id, 3);
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    zemFreeCompositionState(state);
}

TEST(Scheduling, WorkerContextsOwnTheirHolders)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    // Both holders come from malloc because the context takes them over and frees them with
    // itself.
    auto *data = static_cast<void **>(malloc(sizeof(void *)));
    *data = state;
    auto *id = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
    *id = 42;
    ZemTriggerWorkerContext *context = zemCreateTriggerWorkerContext(state, data, id);
    EXPECT_EQ(context->compositionState, state);
    EXPECT_EQ(context->dataHolder, data);
    EXPECT_EQ(*context->eventIdHolder, 42u);
    zemFreeTriggerWorkerContext(context);  // frees both holders (the sanitizer build checks)
    // Absent holders, and below an absent context, must be accepted by the free call.
    zemFreeTriggerWorkerContext(zemCreateTriggerWorkerContext(state, nullptr, nullptr));
    zemFreeTriggerWorkerContext(nullptr);

    const char *port = "PublishedInputs:time";
    const char *value = "1.5";
    ZemPublishedInputWorkerContext *set = zemCreatePublishedInputWorkerContext(state, port, value, 1);
    EXPECT_EQ(set->compositionState, state);
    // This compares pointers, not characters: the record keeps the very strings it was given, so
    // they have to outlive it.
    EXPECT_EQ(set->portIdentifier, port);
    EXPECT_EQ(set->valueText, value);
    EXPECT_EQ(set->isRunning, 1);
    free(set);  // the set worker frees the record itself
    zemFreeCompositionState(state);
}

}  // namespace
