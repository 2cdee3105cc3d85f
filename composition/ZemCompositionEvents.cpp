// Triggers, trigger workers and chain workers: how an event enters the graph and travels
// it under the node locks.
//
// Lock order: sets of node locks are taken together in ascending node order; single locks
// follow the event's path (hand over hand: the next node is locked before the node's
// outputs are written into it, and the node is unlocked after). Chain 0 runs inside the
// trigger worker; every other chain runs on the global concurrent queue once the chains
// it waits for have ended.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemCompositionTriggers_internal.h"
#include "composition/ZemComposition_internal.h"

// Fires the composition's triggers, runs their workers and walks an event through constant tables
// of chains. A trigger function makes a retained state, takes an event id and schedules a trigger
// worker. The audio and published-input workers run chain 0 themselves, then share one
// reference-counted context, holding the state and the event id, with the chain workers. A chain
// worker hands its table row to runChain, which executes and transmits the nodes, may schedule a
// follower, and then gives up its threads and its reference. Two process-wide gates count trigger
// functions in progress and published-input fires that have not yet left the input node.
struct ZemChainWorkerContext {
    ZemCompositionState *state;
    uint64_t *eventIdHolder;
};

// makeChainContext registers this as the context's free function, so it runs on the last release,
// on whichever worker that happens. The release of the state pairs with the retain taken there.
// The state and the id cell are reached through the context, so the context itself goes last.
extern "C" void zemFreeChainWorkerContext(void *context)
{
    auto *chain = static_cast<ZemChainWorkerContext *>(context);
    ZemRelease(chain->state);
    std::free(chain->eventIdHolder);
    std::free(chain);
}

namespace zem::composition {
namespace {

// ---- chains ----

/// What a step takes after its node's execute: nothing, one node, or a lock set.
struct LockSpec {
    // Points into a constant table and is not owned. Null in kNone, where count is 0 and the
    // pointer is not read.
    const uint64_t *nodes;
    uint64_t count;
};

// The node must be locked under the event's id before its step runs, since runSteps takes no lock
// ahead of execute. In chain 1, step 0 executes MakeList14, locks Multiply, transmits and unlocks
// MakeList14; step 1 then finds Multiply already held by this event.
struct ChainStep {
    uint64_t node;
    LockSpec lock;
    bool releaseNode;  ///< false only where the loop keeps HoldValue2 locked
};

struct ChainDef {
    // In kChains this equals the row's position, and the upstream lists and thread calls use the
    // same number. The two events number their chains separately, so both have a chain 0 and a
    // chain 1.
    uint64_t index;
    // Null for chain 0, which the trigger worker passes straight to runSteps; such a row must not
    // be given to launchChain.
    ZemDispatchFunction worker;
    // Sized for the longest chain, chain 2 with three nodes. Entries past stepCount are
    // zero-filled and would read as node 0, so stepCount has to match the steps listed.
    ChainStep steps[3];
    size_t stepCount;
    // Indices of the chains that have to end before this one runs. Chain 14 fills the five places
    // with 3, 10, 11, 12 and 13.
    uint64_t upstream[5];
    size_t upstreamCount;
    // A chain with several upstream chains is still scheduled once: chain 9 waits for 7 and 8, but
    // only 7 names it. Naming it in both rows would run MakeList4 twice for one event.
    const ChainDef *follower;  ///< scheduled by this chain after its nodes, or null
};

// Points into kAllNodes because a LockSpec stores an address, and the address of the parameter
// would dangle. This works only while entry n of kAllNodes holds n.
constexpr LockSpec one(uint64_t node)
{
    return {&kAllNodes[node], 1};
}
// For steps that end a path: PublishedOutputs in the last chain of either event, and HoldValue2 on
// its second visit, in chain 13.
constexpr LockSpec kNone{nullptr, 0};
// N comes from the array's type, so the count follows when a lock table grows or shrinks.
template <size_t N>
constexpr LockSpec set(const uint64_t (&nodes)[N])
{
    return {nodes, N};
}

void runChain(void *context, const ChainDef &chain);

// A dispatch function receives nothing but the context pointer, so the chain's row has to be fixed
// in the function itself.
#define ZEM_CHAIN_WORKER(name, chainDef)                                                                               \
    extern "C" void name(void *context)                                                                                \
    {                                                                                                                  \
        runChain(context, chainDef);                                                                                   \
    }

extern const ChainDef kAudioChain0;
extern const ChainDef kAudioChain1;
// The rows form a loop around HoldValue2 within one event: chain 3 executes it, 6 and 7 go on
// through the colour and layer nodes, 9 and 10 collect the layers and render them, and 13 executes
// it again. Chain 3 leaves the node locked and 13 unlocks it, so another event cannot lock it
// between the two visits.
extern const ChainDef kChains[15];

}  // namespace
}  // namespace zem::composition

using namespace zem::composition;

extern "C" {
// Declared ahead of the tables because the rows take these functions' addresses, while
// ZEM_CHAIN_WORKER defines them at the end. A new row needs a declaration here and a macro line
// there.
void ReceiveLiveAudio__receivedChannels__PublishedOutputs__worker(void *context);
void PublishedInputsTrigger__spunOff__MakeList14__worker(void *context);
void PublishedInputsTrigger__spunOff__Make2DPoint__worker(void *context);
void PublishedInputsTrigger__spunOff__HoldValue2__worker(void *context);
void PublishedInputsTrigger__spunOff__HoldList2__worker(void *context);
void PublishedInputsTrigger__spunOff__MakeWaveformImage__worker(void *context);
void PublishedInputsTrigger__spunOff__AdjustImageColors2__worker(void *context);
void PublishedInputsTrigger__spunOff__MakeScaledLayer2__worker(void *context);
void PublishedInputsTrigger__spunOff__MakeScaledLayer__worker(void *context);
void PublishedInputsTrigger__spunOff__MakeList4__worker(void *context);
void PublishedInputsTrigger__spunOff__RenderLayersToImage__worker(void *context);
void PublishedInputsTrigger__spunOff__SelectInput6__worker(void *context);
void PublishedInputsTrigger__spunOff__GetImageWidth__worker(void *context);
void PublishedInputsTrigger__spunOff__HoldValue2__loop__worker(void *context);
// Runs the last chain of the published-input event. Chains 11 and 12 lock PublishedOutputs and
// leave it locked; this chain waits for both, executes the node and unlocks it.
void PublishedInputsTrigger__spunOff__PublishedOutputs__worker(void *context);
}

namespace zem::composition {
namespace {

// Leaves PublishedOutputs locked when it ends; kAudioChain1 executes that node on another worker
// and gives the lock back.
const ChainDef kAudioChain0 = {0, nullptr, {{HoldList2, one(PublishedOutputs), true}}, 1, {}, 0, nullptr};
const ChainDef kAudioChain1 = {
    1,      ReceiveLiveAudio__receivedChannels__PublishedOutputs__worker, {{PublishedOutputs, kNone, true}}, 1, {0}, 1,
    nullptr};

// The published-input event's 15 chains. Chain 0 runs in the trigger worker (its row is
// here for completeness of the table); the trigger worker schedules 1-8, 10, 11 and 13;
// chain 7 schedules 9, chain 10 schedules 12 and chain 3 schedules 14.
const ChainDef kChains[15] = {
    {0, nullptr, {{PublishedInputs, set(kPublishedEventLocks), true}}, 1, {}, 0, nullptr},
    {1,
     PublishedInputsTrigger__spunOff__MakeList14__worker,
     {{MakeList14, one(Multiply), true}, {Multiply, set(kAfterMultiplyLocks), true}},
     2,
     {0},
     1,
     nullptr},
    {2,
     PublishedInputsTrigger__spunOff__Make2DPoint__worker,
     {{Make2DPoint, one(Make2DTransform), true},
      {Make2DTransform, one(Get2DTransformTranslation), true},
      {Get2DTransformTranslation, one(MakeScaledLayer2), true}},
     3,
     {0},
     1,
     nullptr},
    {3,
     PublishedInputsTrigger__spunOff__HoldValue2__worker,
     {{HoldValue2, set(kAfterHoldValueLocks), false}},
     1,
     {0},
     1,
     &kChains[14]},
    {4,
     PublishedInputsTrigger__spunOff__HoldList2__worker,
     {{HoldList2, one(GetFirstItemInList), true}, {GetFirstItemInList, one(MakeWaveformImage), true}},
     2,
     {0},
     1,
     nullptr},
    {5,
     PublishedInputsTrigger__spunOff__MakeWaveformImage__worker,
     {{MakeWaveformImage, one(MakeScaledLayer), true}},
     1,
     {0, 4},
     2,
     nullptr},
    {6,
     PublishedInputsTrigger__spunOff__AdjustImageColors2__worker,
     {{AdjustImageColors2, one(MakeScaledLayer2), true}},
     1,
     {0, 3},
     2,
     nullptr},
    {7,
     PublishedInputsTrigger__spunOff__MakeScaledLayer2__worker,
     {{MakeScaledLayer2, one(MakeList4), true}},
     1,
     {0, 1, 2, 6},
     4,
     &kChains[9]},
    {8,
     PublishedInputsTrigger__spunOff__MakeScaledLayer__worker,
     {{MakeScaledLayer, one(MakeList4), true}},
     1,
     {0, 1, 5},
     3,
     nullptr},
    {9,
     PublishedInputsTrigger__spunOff__MakeList4__worker,
     {{MakeList4, one(RenderLayersToImage), true}},
     1,
     {7, 8},
     2,
     nullptr},
    {10,
     PublishedInputsTrigger__spunOff__RenderLayersToImage__worker,
     {{RenderLayersToImage, set(kAfterRenderLocks), true}},
     1,
     {0, 9},
     2,
     &kChains[12]},
    {11,
     PublishedInputsTrigger__spunOff__SelectInput6__worker,
     {{SelectInput6, one(ReceiveLiveAudio), true}, {ReceiveLiveAudio, one(PublishedOutputs), true}},
     2,
     {0},
     1,
     nullptr},
    {12,
     PublishedInputsTrigger__spunOff__GetImageWidth__worker,
     {{GetImageWidth, one(MakePointsAlongCircle), true}, {MakePointsAlongCircle, one(PublishedOutputs), true}},
     2,
     {10},
     1,
     nullptr},
    {13,
     PublishedInputsTrigger__spunOff__HoldValue2__loop__worker,
     {{HoldValue2, kNone, true}},
     1,
     {0, 10},
     2,
     nullptr},
    {14,
     PublishedInputsTrigger__spunOff__PublishedOutputs__worker,
     {{PublishedOutputs, kNone, true}},
     1,
     {3, 10, 11, 12, 13},
     5,
     nullptr},
};

/// The chains the published-input trigger worker schedules, in this order.
constexpr size_t kTriggerScheduled[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13};

using AudioList = void *;  // a ZemList_ZemAudioSamples handle
// The port type's function takes the address of a handle, so the address of the local copy in the
// parameter is passed.
void audioListRetain(AudioList list)
{
    portType(TypeListAudioSamples).retain(&list);
}
void audioListRelease(AudioList list)
{
    portType(TypeListAudioSamples).release(&list);
}

// The generated execute and transmit steps, by node index.
bool execute(ZemCompositionState *state, uint64_t node, uint64_t eventId)
{
    return executeNode(state, node, eventId);
}
void transmit(ZemCompositionState *state, uint64_t node, bool executed)
{
    transmitNode(state, node, executed);
}

/// Retains the context for the new chain worker and schedules it with its upstream list.
/// Schedules the chain's worker on the global queue; the chain's reference on `context` is
/// taken already.
void launchChain(ZemChainWorkerContext *context, uint64_t eventId, const ChainDef &chain)
{
    // The list is copied to the heap because the scheduling call gets a bare pointer, and this
    // code neither frees nor touches it afterwards. The size is never zero here, as the chains
    // that get launched have at least one upstream chain.
    auto *upstream = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) * chain.upstreamCount));
    for (size_t i = 0; i < chain.upstreamCount; ++i)
        upstream[i] = chain.upstream[i];
    zemScheduleChainWorker(context->state, ZemDispatchQueue_getGlobal(), context, chain.worker, 1, 1, eventId,
                           chain.index, upstream, chain.upstreamCount);
}

// The retain has to come first: the new worker may run to its end and release the context before
// the scheduling call returns. The published-input worker takes its references in bulk instead and
// calls launchChain directly.
void scheduleChain(ZemChainWorkerContext *context, uint64_t eventId, const ChainDef &chain)
{
    ZemRetain(context);
    launchChain(context, eventId, chain);
}

// Runs a chain's nodes in table order on the calling thread. Chain 2, for example, goes from
// Make2DPoint over Make2DTransform to Get2DTransformTranslation and ends with MakeScaledLayer2
// locked, which chain 7 later executes and unlocks.
void runSteps(ZemCompositionState *state, uint64_t eventId, const ChainDef &chain)
{
    for (size_t i = 0; i < chain.stepCount; ++i) {
        const ChainStep &step = chain.steps[i];
        bool executed = execute(state, step.node, eventId);
        // The lock is taken under the event's id, not the chain's: chains 2 and 6 both lock
        // MakeScaledLayer2 for the same event, and chain 7, which waits for both, unlocks it once.
        if (step.lock.count == 1)
            zemLockNode(state, step.lock.nodes[0], eventId);
        else if (step.lock.count > 1)
            zemLockNodes(state, step.lock.nodes, step.lock.count, eventId);
        // A false result from execute skips nothing in this loop. The locks are still taken and
        // the flag is passed on, so the chains that later execute and unlock those nodes find them
        // locked.
        transmit(state, step.node, executed);
        if (step.releaseNode)
            zemUnlockNode(state, step.node);
    }
}

void runChain(void *rawContext, const ChainDef &chain)
{
    auto *context = static_cast<ZemChainWorkerContext *>(rawContext);
    ZemCompositionState *state = context->state;
    uint64_t eventId = *context->eventIdHolder;
    runSteps(state, eventId, chain);
    // The follower is scheduled while this worker still holds its own reference, so the context
    // cannot be freed before scheduleChain has retained it.
    if (chain.follower)
        scheduleChain(context, eventId, *chain.follower);
    // Must precede the release, which may free the context and with it the context's reference on
    // the state.
    zemReturnThreadsForChainWorker(state, eventId, chain.index);
    ZemRelease(context);
}

// Returns a context with one reference, which the calling trigger worker has to release after
// scheduling its chains. Each chain worker needs a further one, because runChain ends by releasing
// it.
ZemChainWorkerContext *makeChainContext(ZemCompositionState *state, uint64_t eventId)
{
    auto *context = static_cast<ZemChainWorkerContext *>(std::malloc(sizeof(ZemChainWorkerContext)));
    context->state = state;
    // The id lives in a heap cell of its own, which zemFreeChainWorkerContext frees separately.
    context->eventIdHolder = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
    *context->eventIdHolder = eventId;
    ZemRegisterF(context, zemFreeChainWorkerContext, nullptr, 0, nullptr, nullptr);
    ZemRetain(state);    // the context's reference on the state
    ZemRetain(context);  // the trigger worker's own reference
    return context;
}

// ---- trigger bookkeeping ----

/// The state every trigger function makes: registered with the heap (freed with `free`)
/// and retained once; the worker releases it as its last step.
ZemCompositionState *makeTriggerState()
{
    ZemCompositionState *state = makeTopState();
    ZemRegisterF(state, std::free, nullptr, 0, nullptr, nullptr);
    ZemRetain(state);
    return state;
}

ZemPortContext *triggerPort(ZemCompositionState *state, uint64_t node)
{
    return zemGetNodeContextPortContext(zemGetNodeContext(state, node), kTriggerPort);
}

void reportFinishedUnderNewId(ZemCompositionState *state, uint64_t eventId)
{
    // The lock is taken under a fresh id, while the message carries the original one. The call
    // waits until the event that holds PublishedOutputs lets go, so the report does not fall into
    // the middle of that event's use of the node.
    zemLockNode(state, PublishedOutputs, zemGetNextEventId(state));
    zemSendEventFinished(state, eventId);
    zemUnlockNode(state, PublishedOutputs);
}

ZemTriggerWorkerContext *makeWorkerContext(ZemCompositionState *state, void *dataHolder, uint64_t eventId)
{
    // The trigger function returns before the worker reads the id, so it cannot stay on the stack.
    auto *idHolder = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
    *idHolder = eventId;
    return zemCreateTriggerWorkerContext(state, dataHolder, idHolder);
}

}  // namespace

// ---- trigger-function bookkeeping shared with the lifecycle and the published ports ----

TriggerGate &triggerGate()
{
    // Built on the first call, which C++ makes thread-safe, and then shared by the whole process.
    static TriggerGate gate;
    return gate;
}

void TriggerGate::enter()
{
    inFlight.fetch_add(1);
}

void TriggerGate::leave()
{
    // fetch_sub returns the value before the subtraction, so 1 means that this was the last one
    // inside: going from 2 to 1 wakes nobody, going from 1 to 0 does.
    if (inFlight.fetch_sub(1) == 1) {
        // The counter is atomic, yet the mutex is needed: without it the notification could fall
        // between a waiter's test of the counter and its sleep, and be lost.
        std::lock_guard<std::mutex> lock(mutex);
        idle.notify_all();
    }
}

void TriggerGate::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Zero holds only for the moment of the test. A later enter raises the count again, so a
    // caller who needs lasting quiet must first stop new triggers.
    idle.wait(lock, [this] { return inFlight.load() == 0; });
}

PublishedInputGate &publishedInputGate()
{
    static PublishedInputGate gate;
    return gate;
}

void PublishedInputGate::fireStarted()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++pendingFires;
}

void PublishedInputGate::fireLeftPublishedInputs()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The first test keeps an unmatched call from taking the count below zero. Waiters wake when
    // the last pending fire has left, not on each one.
    if (pendingFires > 0 && --pendingFires == 0)
        idle.notify_all();
}

void PublishedInputGate::waitForFires()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Returns once the fired events have passed PublishedInputs; they may still be travelling
    // through the later chains.
    idle.wait(lock, [this] { return pendingFires == 0; });
}

// ---- firing the published inputs ----

ZemDispatchQueue publishedInputQueue(ZemCompositionState *state)
{
    // The same queue on which fireEventOnlyTrigger schedules the published-input worker.
    return zemGetPortContextTriggerQueue(
        zemGetNodeContextPortContext(zemGetNodeContext(state, PublishedInputsTrigger), kTriggerPort));
}

namespace {

// Lives on the stack of firePublishedInputs and borrows the names. That is enough, because the
// synchronous dispatch returns after fireStep has finished with them.
struct FireRequest {
    ZemCompositionState *state;
    const char *const *names;
    uint32_t count;
};

/// Runs on the published-input queue: nothing else runs there between the locking and the
/// scheduling of the worker.
void fireStep(void *context)
{
    auto *request = static_cast<FireRequest *>(context);
    ZemCompositionState *state = request->state;
    static constexpr uint64_t kFiringSet[] = {PublishedInputsTrigger, PublishedInputs, PublishedOutputs};
    uint64_t eventId = zemGetNextEventId(state);
    // Waits until the three nodes are free. The locks outlive this function: the trigger worker
    // unlocks PublishedOutputs and PublishedInputsTrigger, and chain 0 unlocks PublishedInputs.
    zemLockNodes(state, kFiringSet, 3, eventId);
    // Has to happen before the trigger is called, because fireEventOnlyTrigger reads the id back
    // from the composition context.
    zemStartedExecutingEvent(zemGetCompositionContext(state), eventId);
    ZemNodeContext *inputs = zemGetNodeContext(state, PublishedInputs);
    // Unknown and null names give port 0 and are skipped. A request naming "width" and "X" marks
    // ports 2 and 6.
    for (uint32_t i = 0; i < request->count; ++i)
        if (size_t port = publishedInputPort(request->names[i]))
            zemSetPortContextEvent(zemGetNodeContextPortContext(inputs, port), true);
    auto trigger = reinterpret_cast<void (*)(void)>(zemGetPortContextTriggerFunction(
        zemGetNodeContextPortContext(zemGetNodeContext(state, PublishedInputsTrigger), kTriggerPort)));
    if (trigger) {
        trigger();
    } else {
        // No trigger installed (set-up has not run): give the locks back.
        zemUnlockNodes(state, kFiringSet, 3);
        // No worker will run to count this fire down, and waitForFires would otherwise block for
        // good.
        publishedInputGate().fireLeftPublishedInputs();
    }
}

}  // namespace

void firePublishedInputs(ZemCompositionState *state, const char *const *names, uint32_t count)
{
    PublishedInputGate &gate = publishedInputGate();
    // Held across the dispatch, so concurrent callers fire one after another.
    std::lock_guard<std::mutex> entry(gate.entry);
    // Counted before the dispatch, so a waitForFires that follows this call cannot miss the fire,
    // even if the worker has not started.
    gate.fireStarted();
    FireRequest request{state, names, count};
    // Returns when the worker is scheduled, not when the event is done. As the call waits for the
    // queue, it must not be made from that queue.
    ZemDispatch_sync(publishedInputQueue(state), &request, fireStep);
}

}  // namespace zem::composition

// ---- trigger functions ----

extern "C" void Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(ZemList_ZemAudioSamples_struct *rawChannels)
{
    TriggerGate &gate = triggerGate();
    // Counted before audioAccepting is read. Whoever clears the flag and then waits for idle
    // therefore also waits for a call that still saw the old value.
    gate.enter();
    auto channels = reinterpret_cast<AudioList>(rawChannels);
    if (!gate.audioAccepting.load()) {
        // The trigger has been stopped: the event is not taken.
        audioListRetain(channels);
        audioListRelease(channels);
        gate.leave();
        return;
    }
    ZemCompositionState *state = makeTriggerState();
    ZemPortContext *port = triggerPort(state, ReceiveLiveAudio);
    // A try without waiting, so the audio caller is not held up. Zero means the slot was taken;
    // the worker gives it back once the event has left the trigger node, or at once when paused.
    if (ZemDispatchSemaphore_wait(zemGetPortContextTriggerSemaphore(port), ZEM_DISPATCH_TIME_NOW) != 0) {
        // The previous audio event has not left the trigger node yet: drop this one. The
        // retain and release frees a list that nobody else holds.
        audioListRetain(channels);
        audioListRelease(channels);
        zemSendEventDropped(state, "ReceiveLiveAudio:receivedChannels");
        // No worker gets this state, so its reference is dropped here.
        ZemRelease(state);
        gate.leave();
        return;
    }
    // Entered before scheduling and left by the worker, so a wait on the group also covers a
    // worker that has not started.
    ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
    uint64_t eventId = zemGetNextEventId(state);
    audioListRetain(channels);
    auto *dataHolder = static_cast<AudioList *>(std::malloc(sizeof(AudioList)));
    *dataHolder = channels;
    // The state must not be used after this call, since the worker may already have released it.
    // The final 2 counts this event's chains, kAudioChain0 and kAudioChain1.
    zemScheduleTriggerWorker(state, zemGetPortContextTriggerQueue(port), makeWorkerContext(state, dataHolder, eventId),
                             QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels, 1, 1, eventId, 2);
    gate.leave();
}

namespace zem::composition {
namespace {

/// The two event-only triggers: no semaphore (never dropped), no data. The published-input
/// trigger takes the event its caller locked and registered; the manual trigger takes a new
/// event, spun off from those executing.
void fireEventOnlyTrigger(uint64_t node, ZemDispatchFunction worker, int32_t maxThreads, uint64_t chainCount)
{
    TriggerGate &gate = triggerGate();
    gate.enter();
    ZemCompositionState *state = makeTriggerState();
    ZemPortContext *port = triggerPort(state, node);
    ZemDispatchGroup_enter(zemGetTriggerWorkersScheduled(state));
    uint64_t eventId;
    if (node == PublishedInputsTrigger) {
        // fireStep locked three nodes under this id. A new id would leave the worker running under
        // one that does not hold them.
        eventId = zemGetOneExecutingEvent(zemGetCompositionContext(state));
    } else {
        eventId = zemGetNextEventId(state);
        zemSpunOffExecutingEvent(zemGetCompositionContext(state), eventId);
    }
    zemScheduleTriggerWorker(state, zemGetPortContextTriggerQueue(port), makeWorkerContext(state, nullptr, eventId),
                             worker, 1, maxThreads, eventId, chainCount);
    gate.leave();
}

}  // namespace
}  // namespace zem::composition

extern "C" void Top__QuelloraD2Qpx2__PublishedInputsTrigger__spunOff(void)
{
    // The last argument has to match the number of rows in kChains.
    fireEventOnlyTrigger(PublishedInputsTrigger, QuelloraD2Qpx2__PublishedInputsTrigger__spunOff, 11, 15);
}

extern "C" void Top__QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff(void)
{
    // Zero chains: the worker reports the event and ends without a chain context.
    fireEventOnlyTrigger(ManuallyFirableTrigger, QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff, 1, 0);
}

// ---- trigger workers ----

extern "C" void QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(void *rawContext)
{
    auto *worker = static_cast<ZemTriggerWorkerContext *>(rawContext);
    ZemCompositionState *state = worker->compositionState;
    AudioList channels = *static_cast<AudioList *>(worker->dataHolder);
    uint64_t eventId = *worker->eventIdHolder;
    ZemPortContext *port = triggerPort(state, ReceiveLiveAudio);
    ZemDispatchGroup group = zemGetTriggerWorkersScheduled(state);

    if (zemIsPaused(state)) {
        // The list does not reach the port, so the reference taken by the trigger function is
        // dropped here.
        audioListRelease(channels);
        reportFinishedUnderNewId(state, eventId);
        // Without this signal the slot would stay taken and later audio events would be dropped
        // after the pause.
        ZemDispatchSemaphore_signal(zemGetPortContextTriggerSemaphore(port));
        ZemDispatchGroup_leave(group);
        zemReturnThreadsForTriggerWorker(state, eventId);
    } else {
        // May wait for another event to leave these nodes. The semaphore is still taken meanwhile,
        // so audio arriving in that time is dropped and does not pile up.
        zemLockNodes(state, kAudioTriggerLocks, std::size(kAudioTriggerLocks), eventId);

        // The trigger function's reference becomes the port's.
        void *portSlot = zemGetPortContextData(port);
        // The old handle is saved before the slot is overwritten and released afterwards, so the
        // port does not hold a released list.
        AudioList previous = *static_cast<AudioList *>(portSlot);
        *static_cast<AudioList *>(portSlot) = channels;
        audioListRelease(previous);

        carryOutput(state, ReceiveLiveAudio, kTriggerPort, Carry{true, true, true});

        zemUnlockNode(state, ReceiveLiveAudio);
        // From here on the next audio event can be accepted, while this one still has HoldList2
        // and PublishedOutputs ahead.
        ZemDispatchSemaphore_signal(zemGetPortContextTriggerSemaphore(port));
        ZemDispatchGroup_leave(group);

        ZemChainWorkerContext *chains = makeChainContext(state, eventId);
        // Chain 0 is not scheduled but runs on this thread, so its threads are granted by hand;
        // the return for chain 0 below is the counterpart.
        zemGrantThreadsToChain(state, 1, 1, eventId, 0);
        runSteps(state, eventId, kAudioChain0);

        scheduleChain(chains, eventId, kAudioChain1);
        zemReturnThreadsForChainWorker(state, eventId, 0);
        ZemRelease(chains);
    }
    // The state pointer was copied out of the worker context at the top, so it can still be
    // released after this.
    zemFreeTriggerWorkerContext(worker);
    ZemRelease(state);
}

extern "C" void QuelloraD2Qpx2__PublishedInputsTrigger__spunOff(void *rawContext)
{
    auto *worker = static_cast<ZemTriggerWorkerContext *>(rawContext);
    ZemCompositionState *state = worker->compositionState;
    uint64_t eventId = *worker->eventIdHolder;
    ZemDispatchGroup group = zemGetTriggerWorkersScheduled(state);
    // Nodes 0, 1 and 21 arrive locked under the event's id.

    if (zemIsPaused(state)) {
        // Needs no new id, unlike reportFinishedUnderNewId: PublishedOutputs is still locked under
        // this event's own id.
        zemSendEventFinished(state, eventId);
        zemUnlockNodes(state, kPublishedTriggerLocks, std::size(kPublishedTriggerLocks));
        zemUnlockNode(state, PublishedOutputs);
        // A paused event counts as having left too; otherwise waitForFires would hang during a
        // pause.
        publishedInputGate().fireLeftPublishedInputs();
        ZemDispatchGroup_leave(group);
        zemReturnThreadsForTriggerWorker(state, eventId);
    } else {
        // Given back although the event returns to this node: chains 11 and 12 lock it again.
        // PublishedInputs stays locked until chain 0 has run.
        zemUnlockNode(state, PublishedOutputs);
        zemUnlockNode(state, PublishedInputsTrigger);
        ZemDispatchGroup_leave(group);

        ZemChainWorkerContext *chains = makeChainContext(state, eventId);
        zemGrantThreadsToChain(state, 1, 1, eventId, 0);
        runSteps(state, eventId, kChains[0]);
        publishedInputGate().fireLeftPublishedInputs();

        // One reference for each chain about to be scheduled, taken before any runs.
        for (size_t i = 0; i < std::size(kTriggerScheduled); ++i)
            ZemRetain(chains);
        // The context now has 12 references, 11 for these chains and one for this worker; chains
        // 3, 7 and 10 add one each for their followers. Chain 10 is launched here before its
        // upstream chain 9, which chain 7 schedules later, so the wait has to go by chain index.
        for (size_t index : kTriggerScheduled)
            launchChain(chains, eventId, kChains[index]);
        zemReturnThreadsForChainWorker(state, eventId, 0);
        ZemRelease(chains);
    }
    zemFreeTriggerWorkerContext(worker);
    ZemRelease(state);
}

extern "C" void QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff(void *rawContext)
{
    auto *worker = static_cast<ZemTriggerWorkerContext *>(rawContext);
    ZemCompositionState *state = worker->compositionState;
    uint64_t eventId = *worker->eventIdHolder;
    // A pause skips just the port report. The finish message, the group and the threads are
    // settled either way.
    if (!zemIsPaused(state)) {
        zemLockNode(state, ManuallyFirableTrigger, eventId);
        zemSendOutputPortsUpdated(state, "ManuallyFirableTrigger:spunOff", true, false, nullptr);
        zemUnlockNode(state, ManuallyFirableTrigger);
    }
    // The port has no cable: the event reaches no node.
    reportFinishedUnderNewId(state, eventId);
    ZemDispatchGroup_leave(zemGetTriggerWorkersScheduled(state));
    zemReturnThreadsForTriggerWorker(state, eventId);
    zemFreeTriggerWorkerContext(worker);
    ZemRelease(state);
}

// ---- chain workers ----

ZEM_CHAIN_WORKER(ReceiveLiveAudio__receivedChannels__PublishedOutputs__worker, kAudioChain1)
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__MakeList14__worker, kChains[1])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__Make2DPoint__worker, kChains[2])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__HoldValue2__worker, kChains[3])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__HoldList2__worker, kChains[4])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__MakeWaveformImage__worker, kChains[5])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__AdjustImageColors2__worker, kChains[6])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__MakeScaledLayer2__worker, kChains[7])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__MakeScaledLayer__worker, kChains[8])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__MakeList4__worker, kChains[9])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__RenderLayersToImage__worker, kChains[10])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__SelectInput6__worker, kChains[11])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__GetImageWidth__worker, kChains[12])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__HoldValue2__loop__worker, kChains[13])
ZEM_CHAIN_WORKER(PublishedInputsTrigger__spunOff__PublishedOutputs__worker, kChains[14])
