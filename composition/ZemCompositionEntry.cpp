// The exported entry points: the lifecycle the runtime drives (set-up, instances, trigger
// start and stop, clean-up) and the published-port interface.

#include <json-c/json.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "composition/ZemComposition.h"
#include "composition/ZemCompositionTriggers_internal.h"
#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"

namespace zem::composition {

// Turns the exported C calls into work on the composition graph. A call that reaches the graph
// holds a TopState, so the state object itself carries nothing over to the next call. Set-up
// registers the nodes, writes the published defaults, pushes values along the data cables and
// lastly stores the trigger functions. Instance init then creates the holders through which
// trigger start, trigger stop and fini reach a node's instance data. Published inputs are written
// by a worker on a queue, behind a gate that first waits for running fires.
ZemCompositionState *makeTopState()
{
    return zemCreateCompositionState(zemRuntimeState, "Top");
}

namespace {

/// Frees the composition state an exported call made, on every path.
struct TopState {
    ZemCompositionState *state = makeTopState();
    ~TopState() { zemFreeCompositionState(state); }
    TopState() = default;
    // A copy would free the same state a second time in its destructor.
    TopState(const TopState &) = delete;
    TopState &operator=(const TopState &) = delete;
};

/// The stateful nodes in the order every lifecycle step visits them (by identifier).
constexpr uint64_t kStatefulOrder[] = {AdjustImageColors2, MakeScaledLayer,  MakeScaledLayer2,
                                       MakeWaveformImage,  ReceiveLiveAudio, RenderLayersToImage};

/// Calls the audio receive class's trigger start or stop with all nodes locked, keeping the
/// composition's reference on whatever instance data the holder then holds.
void receiveTriggerLocked(ZemCompositionState *state, ReceiveCall call)
{
    zemLockNodes(state, kAllNodes, kNodeCount, zemGetNextEventId(state));
    void **holder = static_cast<void **>(zemGetNodeContextInstanceData(zemGetNodeContext(state, ReceiveLiveAudio)));
    // The class call may put another instance into the holder, so the old pointer is remembered
    // here to release the right object afterwards.
    void *kept = holder ? *holder : nullptr;
    // The state is in thread-local storage only during the class call; add and remove must stay
    // paired on the same thread.
    zemAddCompositionStateToThreadLocalStorage(state);
    receiveTrigger(state, call);
    zemRemoveCompositionStateFromThreadLocalStorage();
    if (holder) {
        // Retain comes before release: if the instance did not change, its count goes up and back
        // down and never touches zero in between. If it did change, the composition's reference
        // moves from the old instance to the new one.
        ZemRetain(*holder);
        ZemRelease(kept);
    }
    zemUnlockNodes(state, kAllNodes, kNodeCount);
}

}  // namespace

}  // namespace zem::composition

using namespace zem::composition;

// ---- lifecycle ----

extern "C" void QuelloraD2Qpx2__compositionAddNodeMetadata(ZemCompositionState *state)
{
    for (size_t n = 0; n < kNodeCount; ++n) {
        // All nodes share the same five callbacks, which tell nodes apart by the index or
        // identifier they are given. A node is registered before its ports.
        zemAddNodeMetadata(state, kNodes[n].identifier, QuelloraD2Qpx2__compositionCreateContextForNode,
                           QuelloraD2Qpx2__compositionSetPortValue, QuelloraD2Qpx2__compositionGetPortValue,
                           QuelloraD2Qpx2__compositionFireTriggerPortEvent, QuelloraD2Qpx2__compositionReleasePortData);
        for (size_t p = 0; p < kNodes[n].portCount; ++p)
            zemAddPortMetadata(state, portIdentifier(n, p), kNodes[n].ports[p].name, kNodes[n].ports[p].type,
                               kNodes[n].ports[p].initial);
    }
}

extern "C" ZemNodeContext *QuelloraD2Qpx2__compositionCreateContextForNode(uint64_t nodeIndex)
{
    // An index past the node table gives null instead of reading beyond kNodes.
    if (nodeIndex >= kNodeCount)
        return nullptr;
    const NodeDef &def = kNodes[nodeIndex];
    ZemNodeContext *context = zemCreateNodeContext(def.hasInstanceData, false, 0);
    auto **ports = static_cast<ZemPortContext **>(std::malloc(sizeof(ZemPortContext *) * def.portCount));
    for (size_t p = 0; p < def.portCount; ++p) {
        const PortDef &port = def.ports[p];
        // A port type of size 0 gets no buffer. Other buffers start zeroed, so a pointer value
        // reads as null until a first value is written.
        size_t size = portType(port.type).size;
        void *buffer = size ? std::calloc(1, size) : nullptr;
        bool trigger = port.kind == PortKind::Trigger;
        // Only trigger ports get a label, made of the prefix and the port's own identifier; the
        // others pass an empty text.
        std::string label = trigger ? std::string("org.zem.composition.") + portIdentifier(nodeIndex, p) : "";
        ports[p] = zemCreatePortContext(buffer, trigger, label.c_str());
    }
    zemSetNodeContextPortContexts(context, ports, def.portCount);
    return context;
}

extern "C" void QuelloraD2Qpx2__compositionPerformDataOnlyTransmissions(ZemCompositionState *state)
{
    // MakeList4's list into "RenderLayersToImage:layers", then the published inputs' values
    // along their data cables, then MakeList14's list into "Multiply:values". No locks,
    // telemetry or events downstream.
    const Carry silently{false, false, false};
    // Runs one list node on its own: both inputs are marked as changed, the class builds the list,
    // and output 3 is carried on. The events are reset at the end so that the marks do not linger
    // into the next real event.
    const auto pushList = [state, silently](uint64_t node) {
        markInputs(state, node, 1, 2);
        runNodeClassForPropagation(state, node);
        carryOutput(state, node, 3, silently);
        zemResetNodeContextEvents(zemGetNodeContext(state, node));
    };
    pushList(MakeList4);

    markInputs(state, PublishedInputs, 1, 10);
    runNodeClassForPropagation(state, PublishedInputs);
    // Ports 1 to 10 are the node's inputs, so its outputs start at 11. The bounds must follow if a
    // published input is added.
    for (uint64_t output = 11; output <= 20; ++output)
        carryOutput(state, PublishedInputs, output, silently);
    zemResetNodeContextEvents(zemGetNodeContext(state, PublishedInputs));

    // Runs last, so the list is built after the published values have been carried.
    pushList(MakeList14);
}

extern "C" void QuelloraD2Qpx2__nodeInstanceInit(ZemCompositionState *state)
{
    for (uint64_t node : kStatefulOrder) {
        json_object *previous = nullptr;
        // A node that is neither added nor replaced keeps the instance data it has.
        if (!zemIsNodeBeingAddedOrReplaced(state, kNodes[node].identifier, &previous))
            continue;
        zemAddCompositionStateToThreadLocalStorage(state);
        void *instance = initInstance(state, node);
        zemRemoveCompositionStateFromThreadLocalStorage();
        // The context stores a heap cell that points to the instance, not the instance itself. The
        // class can thus swap the instance by writing to the cell, while the context keeps the
        // same address.
        auto **holder = static_cast<void **>(std::malloc(sizeof(void *)));
        *holder = instance;
        zemSetNodeContextInstanceData(zemGetNodeContext(state, node), holder);
        // This is the composition's own reference, which nodeInstanceFini drops; instances not
        // marked as heap instances are not counted.
        if (kNodes[node].heapInstance)
            ZemRetain(instance);
        // Drops the reference to the previous node's JSON; json_object_put accepts null, so a
        // plain addition needs no check.
        json_object_put(previous);
    }
}

extern "C" void QuelloraD2Qpx2__nodeInstanceFini(ZemCompositionState *state, void *)
{
    for (uint64_t node : kStatefulOrder) {
        json_object *previous = nullptr;
        if (!zemIsNodeBeingRemovedOrReplaced(state, kNodes[node].identifier, &previous))
            continue;
        // Nodes without a heap instance skip the fini call, but previous is still released below.
        if (kNodes[node].heapInstance) {
            auto **holder = static_cast<void **>(zemGetNodeContextInstanceData(zemGetNodeContext(state, node)));
            if (holder) {
                void *kept = *holder;
                zemAddCompositionStateToThreadLocalStorage(state);
                finiInstance(state, node);
                zemRemoveCompositionStateFromThreadLocalStorage();
                // Same exchange as in receiveTriggerLocked, followed by the final release. For an
                // unchanged instance with count c the steps give c + 1, c and c - 1, so exactly
                // one reference is dropped.
                ZemRetain(*holder);
                ZemRelease(kept);
                ZemRelease(*holder);  // the composition's own reference
            }
        }
        json_object_put(previous);
    }
}

extern "C" void QuelloraD2Qpx2__nodeInstanceTriggerStart(ZemCompositionState *state, void *)
{
    // The gate opens before the receiver starts, so that an event arriving right after the start
    // is not refused.
    triggerGate().audioAccepting.store(true);
    receiveTriggerLocked(state, ReceiveCall::Start);
}

extern "C" void QuelloraD2Qpx2__nodeInstanceTriggerStop(ZemCompositionState *state, void *)
{
    // From here on the audio trigger takes no event, even if its source still calls it.
    triggerGate().audioAccepting.store(false);
    // The node locks taken for this call are given back before the waits below; otherwise a firing
    // that still needs a node could never finish.
    receiveTriggerLocked(state, ReceiveCall::Stop);
    // A firing that began before the trigger was removed finishes first; then every
    // scheduled trigger worker; then every chain still holding a node.
    triggerGate().waitUntilIdle();
    // Must come before the locks below: a worker that is scheduled but has not begun holds no
    // node, so locking alone would not wait for it.
    ZemDispatchGroup_wait(zemGetTriggerWorkersScheduled(state), ZEM_DISPATCH_TIME_FOREVER);
    // Nothing happens between lock and unlock. Getting every node is itself the proof that no
    // chain holds one any more.
    zemLockNodes(state, kAllNodes, kNodeCount, zemGetNextEventId(state));
    zemUnlockNodes(state, kAllNodes, kNodeCount);
}

extern "C" void zemSetup(void)
{
    TopState top;
    ZemCompositionState *state = top.state;
    // Metadata comes first, since the contexts are made by the callbacks it registers.
    QuelloraD2Qpx2__compositionAddNodeMetadata(state);
    zemInitContextForTopLevelComposition(state, 1, 1);
    // Matched with kPublishedInputNames by index, so a change of order there must be repeated
    // here.
    static const char *const kDefaults[kPublishedInputCount] = {
        "",     "",  "",  "{\"r\":0.9862515926361084,\"g\":0.00712596345692873,\"b\":0.027435721829533577,\"a\":1}",
        "1.98", "0", "0", "0.45200000000000001",
        "0",    "1"};
    // Passing false marks the composition as not yet running. The data cables are served by the
    // transmissions that follow, which therefore need every default in place.
    for (size_t i = 0; i < kPublishedInputCount; ++i)
        QuelloraD2Qpx2__compositionSetPublishedInputPortValue(state, kPublishedInputNames[i], kDefaults[i], false);
    QuelloraD2Qpx2__compositionPerformDataOnlyTransmissions(state);
    // Trigger functions go in after all initial values have been carried. Each is stored in the
    // context of its node's trigger port.
    const auto store = [state](uint64_t node, void *function) {
        zemSetPortContextTriggerFunction(zemGetNodeContextPortContext(zemGetNodeContext(state, node), kTriggerPort),
                                         function);
    };
    store(ReceiveLiveAudio, reinterpret_cast<void *>(Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels));
    store(PublishedInputsTrigger, reinterpret_cast<void *>(Top__QuelloraD2Qpx2__PublishedInputsTrigger__spunOff));
    store(ManuallyFirableTrigger, reinterpret_cast<void *>(Top__QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff));
}

extern "C" void zemCleanup(void)
{
    TopState top;
    // Finalises the contexts while the state is still alive; the state itself is freed when top
    // leaves scope.
    zemFiniContextForTopLevelComposition(top.state);
}

extern "C" void zemInstanceInit(void)
{
    TopState top;
    QuelloraD2Qpx2__nodeInstanceInit(top.state);
}

extern "C" void zemInstanceFini(void)
{
    TopState top;
    QuelloraD2Qpx2__nodeInstanceFini(top.state, nullptr);
}

extern "C" void zemInstanceTriggerStart(void)
{
    TopState top;
    QuelloraD2Qpx2__nodeInstanceTriggerStart(top.state, nullptr);
}

extern "C" void zemInstanceTriggerStop(void)
{
    TopState top;
    QuelloraD2Qpx2__nodeInstanceTriggerStop(top.state, nullptr);
}

extern "C" bool zemShouldShowSplashWindow(void)
{
    return false;
}

// ---- published ports ----

extern "C" void zemSetInputPortValue(const char *portIdentifier, const char *valueText)
{
    TopState top;
    // Writes directly with all five flags set, without the gate and queue that published inputs
    // pass through.
    QuelloraD2Qpx2__compositionSetPortValue(top.state, portIdentifier, valueText, 1, 1, 1, 1, 1);
}

// Takes ownership of the context: its fields are copied out before it is freed. The first three
// flags follow isRunning, so a default written during set-up passes 0, 0, 0, 1, 1 and a later
// change passes 1 throughout.
extern "C" void zem_in__setWorker(void *rawContext)
{
    auto *context = static_cast<ZemPublishedInputWorkerContext *>(rawContext);
    ZemCompositionState *state = context->compositionState;
    const char *portIdentifier = context->portIdentifier;
    const char *valueText = context->valueText;
    int32_t running = context->isRunning ? 1 : 0;
    std::free(context);
    QuelloraD2Qpx2__compositionSetPortValue(state, portIdentifier, valueText, running, running, running, 1, 1);
}

extern "C" void QuelloraD2Qpx2__compositionSetPublishedInputPortValue(ZemCompositionState *state, const char *portName,
                                                                      const char *valueText, bool isRunning)
{
    // Port numbers of published inputs start at 1, which leaves 0 to mean an unknown name.
    size_t port = publishedInputPort(portName);
    if (!port)
        return;
    PublishedInputGate &gate = publishedInputGate();
    // Held until the worker has been dispatched, so setters enter one at a time and in turn wait
    // for the fires.
    std::lock_guard<std::mutex> entry(gate.entry);
    gate.waitForFires();
    ZemPublishedInputWorkerContext *context =
        zemCreatePublishedInputWorkerContext(state, portIdentifier(PublishedInputs, port), valueText, isRunning);
    ZemDispatch_sync(publishedInputQueue(state), context, zem_in__setWorker);
}

extern "C" int32_t getPublishedInputPortCount(void)
{
    return kPublishedInputCount;
}
extern "C" int32_t getPublishedOutputPortCount(void)
{
    return kPublishedOutputCount;
}
extern "C" const char *const *getPublishedInputPortNames(void)
{
    return kPublishedInputNames;
}
extern "C" const char *const *getPublishedOutputPortNames(void)
{
    return kPublishedOutputNames;
}
extern "C" const char *const *getPublishedInputPortTypes(void)
{
    return kPublishedInputTypes;
}
extern "C" const char *const *getPublishedOutputPortTypes(void)
{
    return kPublishedOutputTypes;
}
extern "C" const char *const *getPublishedInputPortDetails(void)
{
    return kPublishedInputDetails;
}
extern "C" const char *const *getPublishedOutputPortDetails(void)
{
    return kPublishedOutputDetails;
}

extern "C" char *getPublishedInputPortValue(const char *portName, int32_t serialization)
{
    TopState top;
    size_t port = publishedInputPort(portName);
    if (!port)
        return nullptr;
    return zemGetInputPortString(top.state, portIdentifier(PublishedInputs, port), serialization);
}

extern "C" char *getPublishedOutputPortValue(const char *portName, int32_t serialization)
{
    TopState top;
    // The null test must come first, because building a std::string from null is undefined.
    if (!portName || std::string(portName) != kPublishedOutputNames[0])
        return nullptr;
    // A published output is an input port of the PublishedOutputs node, hence the reader for input
    // ports.
    return zemGetInputPortString(top.state, "PublishedOutputs:outputImage", serialization);
}

extern "C" void setPublishedInputPortValue(const char *portName, const char *valueText)
{
    TopState top;
    // Passing true makes the worker set all its flags, unlike the defaults written by zemSetup.
    QuelloraD2Qpx2__compositionSetPublishedInputPortValue(top.state, portName, valueText, true);
}

extern "C" void firePublishedInputPortEvent(const char *const *portNames, uint32_t count)
{
    TopState top;
    // Names are handed on as received; no lookup happens at this level.
    firePublishedInputs(top.state, portNames, count);
}
