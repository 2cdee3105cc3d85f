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

enum class Kind : uint8_t {
    None,              ///< no execute or transmit (spin-off nodes, the unconnected select)
    Common,            ///< every output fires with the OR of all input events
    Wall,              ///< the hold nodes: "heldValue" fires on refresh or update only
    Door,              ///< the class decides which outputs fire (pass-through inputs override)
    ListMaker,         ///< the list always fires when the node runs
    Trigger,           ///< ReceiveLiveAudio: no data output; its only output is its trigger port
    PublishedOutput,   ///< reports the event finished
};

struct ExecDef {
    Kind kind;
    uint32_t passThrough;  ///< door: bit mask of the pass-through inputs
    bool heapInstance;     ///< instance data is a heap object retained around each call
};

constexpr ExecDef kExec[kNodeCount] = {
    /* 0 PublishedInputsTrigger */ {Kind::None, 0, false},
    /* 1 PublishedInputs */ {Kind::Door, 1u << 0, false},
    /* 2 SelectInput6 */ {Kind::Door, (1u << 0) | (1u << 1), false},
    /* 3 ReceiveLiveAudio */ {Kind::Trigger, 0, true},
    /* 4 AdjustImageColors2 */ {Kind::Common, 0, true},
    /* 5 HoldList2 */ {Kind::Wall, 0, false},
    /* 6 GetFirstItemInList */ {Kind::Common, 0, false},
    /* 7 Make2DPoint */ {Kind::Common, 0, false},
    /* 8 Make2DTransform */ {Kind::Common, 0, false},
    /* 9 Get2DTransformTranslation */ {Kind::Common, 0, false},
    /* 10 MakeList14 */ {Kind::ListMaker, 0, false},
    /* 11 Multiply */ {Kind::Common, 0, false},
    /* 12 MakeScaledLayer */ {Kind::Common, 0, false},
    /* 13 HoldValue2 */ {Kind::Wall, 0, false},
    /* 14 MakeScaledLayer2 */ {Kind::Common, 0, false},
    /* 15 MakeWaveformImage */ {Kind::Common, 0, true},
    /* 16 MakeList4 */ {Kind::ListMaker, 0, false},
    /* 17 ManuallyFirableTrigger */ {Kind::None, 0, false},
    /* 18 RenderLayersToImage */ {Kind::Common, 0, true},
    /* 19 GetImageWidth */ {Kind::Common, 0, false},
    /* 20 MakePointsAlongCircle */ {Kind::Common, 0, false},
    /* 21 PublishedOutputs */ {Kind::PublishedOutput, 0, false},
    /* 22 SelectInput */ {Kind::None, 0, false},
};

bool isInput(const PortDef &port) { return port.kind == PortKind::Input; }
bool isDataOutput(const PortDef &port) { return port.kind == PortKind::Output; }

/// The class call with everything the execute step does around it: copies of the
/// reference-counted outputs and instance, the state current on the thread, the door flags,
/// then retain of the new values and release of the old ones.
void runClass(Step &step)
{
    const NodeDef &def = kNodes[step.node];
    const ExecDef &exec = kExec[step.node];
    unsigned char old[24][kMaxValueSize];
    for (size_t p = 0; p < def.portCount; ++p)
        if (isDataOutput(def.ports[p]) && portType(def.ports[p].type).retained)
            std::memcpy(old[p], step.slot(p), portType(def.ports[p].type).size);
    void **holder = exec.heapInstance ? step.instance() : nullptr;
    void *oldInstance = holder ? *holder : nullptr;

    zemAddCompositionStateToThreadLocalStorage(step.state);
    callNodeClass(step);
    zemRemoveCompositionStateFromThreadLocalStorage();

    if (exec.kind == Kind::Door) {
        bool passThrough = false, other = false;
        for (size_t p = 0; p < def.portCount; ++p) {
            if (!isInput(def.ports[p]))
                continue;
            (exec.passThrough & (1u << p) ? passThrough : other) |= step.event(p);
        }
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), (passThrough || !other) ? passThrough : step.classEvents[p]);
    } else if (exec.kind == Kind::ListMaker) {
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), step.classEvents[p]);
    }

    for (size_t p = 0; p < def.portCount; ++p) {
        if (!isDataOutput(def.ports[p]))
            continue;
        const PortType &type = portType(def.ports[p].type);
        if (!type.retained)
            continue;
        type.retain(step.slot(p));
        type.release(old[p]);
    }
    if (holder) {
        ZemRetain(*holder);
        ZemRelease(oldInstance);
    }
}

}  // namespace

bool executeNode(ZemCompositionState *state, size_t node, uint64_t eventId)
{
    const NodeDef &def = kNodes[node];
    const ExecDef &exec = kExec[node];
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

    if (exec.kind == Kind::PublishedOutput) {
        // Every event of the audio and published-input triggers ends here exactly once.
        zemSendEventFinished(state, eventId);
        return anyEvent;
    }
    if (!anyEvent || exec.kind == Kind::None)
        return false;

    bool telemetry = node != PublishedInputs;
    if (telemetry)
        zemSendNodeExecutionStarted(state, def.identifier);

    runClass(step);

    if (exec.kind == Kind::Common || exec.kind == Kind::ListMaker || exec.kind == Kind::Wall) {
        bool fired = exec.kind == Kind::Wall ? wallPass : anyEvent;
        for (size_t p = 0; p < def.portCount; ++p)
            if (isDataOutput(def.ports[p]))
                zemSetPortContextEvent(step.port(p), fired);
    }

    if (telemetry)
        zemSendNodeExecutionFinished(state, def.identifier);
    return true;
}

void transmitNode(ZemCompositionState *state, size_t node, bool executed)
{
    if (!executed)
        return;
    const NodeDef &def = kNodes[node];
    const ExecDef &exec = kExec[node];
    Step step{state, node, zemGetNodeContext(state, node)};

    if (exec.kind == Kind::PublishedOutput) {
        if (step.event(0))
            zemSendPublishedOutputPortsUpdated(state, "refresh", false, nullptr);
        if (step.event(1))
            zemSendPublishedOutputPortsUpdated(state, "outputImage", true, summaryOf(TypeImage, step.slot(1)));
        zemResetNodeContextEvents(step.context);
        return;
    }
    if (exec.kind == Kind::Trigger) {
        zemResetNodeContextEvents(step.context);
        return;
    }

    for (size_t p = 0; p < def.portCount; ++p) {
        if (!isDataOutput(def.ports[p]) || !step.event(p))
            continue;
        const uint32_t type = def.ports[p].type;
        const void *value = step.slot(p);
        CableRange cables = cablesFrom(node, p);

        // Ask for every target in cable order, then for the output itself.
        bool listened[4] = {};
        bool wanted = false;
        for (size_t c = 0; c < cables.count; ++c) {
            const CableDef &cable = cables.first[c];
            listened[c] = zemShouldSendPortDataTelemetry(state, portIdentifier(cable.toNode, cable.toPort));
            if (kNodes[cable.toNode].ports[cable.toPort].type == TypeEventOnly)
                listened[c] = false;  // an event-only input does not want data
            wanted |= listened[c];
        }
        const char *outputId = portIdentifier(node, p);
        wanted |= zemShouldSendPortDataTelemetry(state, outputId);
        char *summary = wanted ? summaryOf(type, value) : nullptr;

        if (node != PublishedInputs)
            zemSendOutputPortsUpdated(state, outputId, true, wanted, summary);

        for (size_t c = 0; c < cables.count; ++c) {
            const CableDef &cable = cables.first[c];
            Step target{state, cable.toNode, zemGetNodeContext(state, cable.toNode)};
            if (kNodes[cable.toNode].ports[cable.toPort].type != TypeEventOnly)
                storeValue(type, target.slot(cable.toPort), value);
            zemSetPortContextEvent(target.port(cable.toPort), true);
            zemSendInputPortsUpdated(state, portIdentifier(cable.toNode, cable.toPort), true, listened[c],
                                     listened[c] ? summary : nullptr);
        }
        std::free(summary);
    }
    zemResetNodeContextEvents(step.context);
}

void runNodeClassForPropagation(ZemCompositionState *state, size_t node)
{
    Step step{state, node, zemGetNodeContext(state, node)};
    runClass(step);
}

void markInputs(ZemCompositionState *state, size_t node, size_t first, size_t last)
{
    ZemNodeContext *context = zemGetNodeContext(state, node);
    for (size_t p = first; p <= last; ++p)
        zemSetPortContextEvent(zemGetNodeContextPortContext(context, p), true);
}

}  // namespace zem::composition

using namespace zem::composition;

// The generated per-node operations. The chain index is not used.
#define ZEM_NODE_OPERATIONS(Node)                                                             \
    extern "C" bool Node##__execute(ZemCompositionState *state, uint64_t eventId, uint64_t) \
    {                                                                                         \
        return executeNode(state, Node, eventId);                                             \
    }                                                                                         \
    extern "C" void Node##__transmit(ZemCompositionState *state, bool executed)              \
    {                                                                                         \
        transmitNode(state, Node, executed);                                                  \
    }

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
