// Node execution and transmission: one table-driven engine for the 20 nodes that an event
// can reach, and the generated per-node entry points (`Multiply__execute`, ...).
//
// Every step of an event runs: execute the node, lock the next node(s), transmit the node,
// unlock the node. Execute runs the node class when an input has an event and sets the
// output events; transmit copies each output that fired along its cables.

#include <cstdlib>
#include <cstring>

#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"

namespace zem::composition {
namespace {

using Kind = ExecKind;

// The refresh port counts as an input, so loops using this test see its event too.
bool isInput(const PortDef &port)
{
    return port.kind == PortKind::Input;
}
// Trigger ports are left out on purpose: ReceiveLiveAudio's port 2 is never saved, retained or
// fired by the engine.
bool isDataOutput(const PortDef &port)
{
    return port.kind == PortKind::Output;
}

/// The class call with everything the execute step does around it: copies of the
/// reference-counted outputs and instance, the state current on the thread, the door flags,
/// then retain of the new values and release of the old ones.
void runClass(Step &step)
{
    const NodeDef &def = kNodes[step.node];
    // Indexed by port, not by output, so a node may have at most 24 ports. PublishedInputs already
    // reaches port index 20.
    unsigned char old[24][kMaxValueSize];
    // A plain byte copy that takes no reference: it only remembers which object the port owned
    // before the class overwrites the slot.
    for (size_t p = 0; p < def.portCount; ++p)
        if (isDataOutput(def.ports[p]) && portType(def.ports[p].type).retained)
            std::memcpy(old[p], step.slot(p), portType(def.ports[p].type).size);
    // Null unless the instance is a heap object. The scaled-layer nodes keep an integer in their
    // slot, and retaining that would treat a number as an address.
    void **holder = def.heapInstance ? step.instance() : nullptr;
    void *oldInstance = holder ? *holder : nullptr;

    zemAddCompositionStateToThreadLocalStorage(step.state);
    callNodeClass(step);
    zemRemoveCompositionStateFromThreadLocalStorage();

    // Door outputs need the inputs in two groups. For SelectInput6, ports 0 and 1 count as
    // pass-through and ports 2 and 3 as other.
    if (def.exec == Kind::Door) {
        bool passThrough = false, other = false;
        for (size_t p = 0; p < def.portCount; ++p) {
            if (!isInput(def.ports[p]))
                continue;
            (def.passThrough & (1u << p) ? passThrough : other) |= step.event(p);
        }
        // A pass-through event fires every output. With only other events the class decides for
        // each output: an event on SelectInput6's port 2 alone gives classEvents[4]. With no event
        // at all, possible when called for propagation, nothing fires.
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), (passThrough || !other) ? passThrough : step.classEvents[p]);
    } else if (def.exec == Kind::ListMaker) {
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), step.classEvents[p]);
    }

    // The new value is retained before the old one is released. If the class left the same object
    // in the slot, the count goes up and then down and never touches zero in between.
    for (size_t p = 0; p < def.portCount; ++p) {
        if (!isDataOutput(def.ports[p]))
            continue;
        const PortType &type = portType(def.ports[p].type);
        if (!type.retained)
            continue;
        type.retain(step.slot(p));
        type.release(old[p]);
    }
    // The class may have replaced its instance through the holder, so the slot is read again here.
    // The order is the same as for the outputs.
    if (holder) {
        ZemRetain(*holder);
        ZemRelease(oldInstance);
    }
}

}  // namespace

// Returns whether the node ran, which the caller passes on to transmitNode. A true result does not
// mean that an output fired: a hold node that only received a value also returns true.
bool executeNode(ZemCompositionState *state, size_t node, uint64_t eventId)
{
    const NodeDef &def = kNodes[node];
    Step step{state, node, zemGetNodeContext(state, node)};

    bool anyEvent = false, wallPass = false;
    for (size_t p = 0; p < def.portCount; ++p) {
        if (!isInput(def.ports[p]))
            continue;
        bool event = step.event(p);
        anyEvent |= event;
        // The hold nodes' output fires on refresh (0) or update (1), not on the wall (2).
        if (p <= 1)
            wallPass |= event;
    }

    // Placed before the check for events, so the finish is reported even when nothing reached this
    // node. Moving it below that check would leave such events unfinished.
    if (def.exec == Kind::PublishedOutput) {
        // Every event of the audio and published-input triggers ends here exactly once.
        zemSendEventFinished(state, eventId);
        return anyEvent;
    }
    // Without an input event the class is not run and the outputs keep their earlier values.
    if (!anyEvent || def.exec == Kind::None)
        return false;

    bool telemetry = node != PublishedInputs;
    if (telemetry)
        zemSendNodeExecutionStarted(state, def.identifier);

    runClass(step);

    // Doors are missing here because runClass has already set their events, and this loop would
    // overwrite them. For HoldValue2, an image on port 2 alone gives anyEvent true but wallPass
    // false, so port 3 is explicitly set to not fired.
    if (def.exec == Kind::Common || def.exec == Kind::ListMaker || def.exec == Kind::Wall) {
        bool fired = def.exec == Kind::Wall ? wallPass : anyEvent;
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), fired);
    }

    if (telemetry)
        zemSendNodeExecutionFinished(state, def.identifier);
    return true;
}

// Must follow executeNode for the same event, since it reads the output events set there. It
// writes into the ports of the target nodes, so those nodes have to be locked before the call.
void transmitNode(ZemCompositionState *state, size_t node, bool executed)
{
    if (!executed)
        return;
    const NodeDef &def = kNodes[node];
    Step step{state, node, zemGetNodeContext(state, node)};

    // This node has no cables. Its input ports are themselves the published values, so each one
    // with an event is reported under its published name.
    if (def.exec == Kind::PublishedOutput) {
        if (step.event(0))
            zemSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
        if (step.event(1))
            zemSendPublishedOutputPortsUpdated(state, "outputImage", true, summaryOf(TypeImage, step.slot(1)));
        zemResetNodeContextEvents(step.context);
        return;
    }
    // The audio list does not travel through here, so only the input events are cleared.
    if (def.exec == Kind::Trigger) {
        zemResetNodeContextEvents(step.context);
        return;
    }

    // An output that did not fire is skipped entirely, so its targets keep the value they already
    // hold.
    for (size_t p = 0; p < def.portCount; ++p) {
        if (!isDataOutput(def.ports[p]) || !step.event(p))
            continue;
        carryOutput(state, node, p, Carry{true, node != PublishedInputs, true});
    }
    // Clearing comes after the loop, which still reads the output events. Events left set would
    // make the node run again in the next event.
    zemResetNodeContextEvents(step.context);
}

// Copies one output's value along its cables. The value is stored whether or not carry.event is
// set, so a value can be passed on without making the targets run.
void carryOutput(ZemCompositionState *state, size_t node, size_t port, Carry carry)
{
    const uint32_t type = kNodes[node].ports[port].type;
    const void *value = zemGetPortContextData(zemGetNodeContextPortContext(zemGetNodeContext(state, node), port));
    // The range is a pointer and a count, so it relies on kCables keeping the cables of one output
    // next to each other. A foreign cable in between would be followed by mistake. Port 6 of
    // RenderLayersToImage gives three cables.
    const CableRange cables = cablesFrom(node, port);

    // Who listens: each data target, then the output itself. An event-only input wants no data.
    bool listened[kMaxFanOut] = {};
    bool wanted = false;
    const char *outputId = portIdentifier(node, port);
    if (carry.telemetry) {
        for (size_t c = 0; c < cables.count; ++c) {
            const CableDef &cable = cables.first[c];
            if (kNodes[cable.toNode].ports[cable.toPort].type != TypeEventOnly)
                listened[c] = zemShouldSendPortDataTelemetry(state, portIdentifier(cable.toNode, cable.toPort));
            wanted |= listened[c];
        }
        // The output's own listener counts as well, so a summary may exist although no target
        // wants one.
        wanted |= zemShouldSendPortDataTelemetry(state, outputId);
    }
    // One text is built at most and shared by all reports below. It stays null when nobody
    // listens, which std::free accepts.
    char *summary = wanted ? summaryOf(type, value) : nullptr;

    if (carry.telemetry && carry.reportOutput)
        zemSendOutputPortsUpdated(state, outputId, carry.event, wanted, summary);
    for (size_t c = 0; c < cables.count; ++c) {
        const CableDef &cable = cables.first[c];
        ZemPortContext *target = zemGetNodeContextPortContext(zemGetNodeContext(state, cable.toNode), cable.toPort);
        if (kNodes[cable.toNode].ports[cable.toPort].type != TypeEventOnly)
            storeValue(type, zemGetPortContextData(target), value);
        // Only ever set, never cleared: the target may already have an event from another node,
        // and that must survive until the target runs.
        if (carry.event)
            zemSetPortContextEvent(target, true);
        if (carry.telemetry)
            zemSendInputPortsUpdated(state, portIdentifier(cable.toNode, cable.toPort), carry.event, listened[c],
                                     listened[c] ? summary : nullptr);
    }
    std::free(summary);
}

// Runs the class without looking at events and without execution telemetry. Door and list nodes
// still get output events from runClass, but the other kinds do not, as executeNode sets those.
void runNodeClassForPropagation(ZemCompositionState *state, size_t node)
{
    Step step{state, node, zemGetNodeContext(state, node)};
    runClass(step);
}

// Both ends are included, so 1 to 3 marks three ports, and first above last marks none. The port
// kind is not checked; the caller must give a range of input ports that exist on the node.
void markInputs(ZemCompositionState *state, size_t node, size_t first, size_t last)
{
    ZemNodeContext *context = zemGetNodeContext(state, node);
    for (size_t p = first; p <= last; ++p)
        zemSetPortContextEvent(zemGetNodeContextPortContext(context, p), true);
}

}  // namespace zem::composition

using namespace zem::composition;

// The generated per-node operations. The chain index is not used.
#define ZEM_NODE_OPERATIONS(Node)                                                                                      \
    extern "C" bool Node##__execute(ZemCompositionState *state, uint64_t eventId, uint64_t)                            \
    {                                                                                                                  \
        return executeNode(state, Node, eventId);                                                                      \
    }                                                                                                                  \
    extern "C" void Node##__transmit(ZemCompositionState *state, bool executed)                                        \
    {                                                                                                                  \
        transmitNode(state, Node, executed);                                                                           \
    }

// The name serves both as the function prefix and as the NodeIndex value. The three nodes of kind
// None have no entry here.
ZEM_NODE_OPERATIONS(PublishedInputs)
ZEM_NODE_OPERATIONS(SelectInput6)
ZEM_NODE_OPERATIONS(ReceiveLiveAudio)
ZEM_NODE_OPERATIONS(AdjustImageColors2)
ZEM_NODE_OPERATIONS(HoldList2)
ZEM_NODE_OPERATIONS(GetFirstItemInList)
ZEM_NODE_OPERATIONS(Make2DPoint)
ZEM_NODE_OPERATIONS(Make2DTransform)
ZEM_NODE_OPERATIONS(Get2DTransformTranslation)
ZEM_NODE_OPERATIONS(MakeList14)
ZEM_NODE_OPERATIONS(Multiply)
ZEM_NODE_OPERATIONS(MakeScaledLayer)
ZEM_NODE_OPERATIONS(HoldValue2)
ZEM_NODE_OPERATIONS(MakeScaledLayer2)
ZEM_NODE_OPERATIONS(MakeWaveformImage)
ZEM_NODE_OPERATIONS(MakeList4)
ZEM_NODE_OPERATIONS(RenderLayersToImage)
ZEM_NODE_OPERATIONS(GetImageWidth)
ZEM_NODE_OPERATIONS(MakePointsAlongCircle)
ZEM_NODE_OPERATIONS(PublishedOutputs)

#undef ZEM_NODE_OPERATIONS
