// Port values by identifier: the four callbacks registered with every node (read as text,
// write from text with locking, propagation and telemetry, fire a trigger, release a slot)
// and the propagation along data-only paths.
//
// Locks are taken under fresh event ids. A thread-safe access locks the port's node;
// propagation locks its set under a second id. The written port's node is below every node
// of its propagation set, so locks are taken in ascending order.

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "composition/ZemCompositionTriggers_internal.h"
#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"

namespace zem::composition {
namespace {

/// Every node that receives data from PublishedInputs, plus Multiply (which receives the
/// list MakeList14 remakes), ascending.
constexpr uint64_t kPublishedPropagationSet[] = {2, 4, 7, 10, 11, 12, 14, 15, 18};

/// Remakes the list of MakeList14 or MakeList4 from its two items and stores it in the one
/// input it feeds, without events. `lockTarget` takes the target's node lock around it.
void remakeList(ZemCompositionState *state, uint64_t listNode, bool lockTarget)
{
    const CableDef &cable = *cablesFrom(listNode, 3).first;
    const uint64_t target = cable.toNode;
    if (lockTarget)
        zemLockNode(state, target, zemGetNextEventId(state));

    markInputs(state, listNode, 1, 2);
    runNodeClassForPropagation(state, listNode);
    ZemNodeContext *context = zemGetNodeContext(state, listNode);
    bool listEvent = false;
    for (uint64_t p = 0; p <= 2; ++p)
        listEvent |= zemGetPortContextEvent(zemGetNodeContextPortContext(context, p));
    zemSetPortContextEvent(zemGetNodeContextPortContext(context, 3), listEvent);

    carryOutput(state, listNode, 3, Carry{false, true, true});

    zemResetNodeContextEvents(context);
    if (lockTarget)
        zemUnlockNode(state, target);
}

/// Carries the published inputs to every node they feed, without events: runs the
/// published-input class on all ten inputs and pushes all ten outputs, then remakes the
/// MakeList14 list.
void propagatePublishedInputs(ZemCompositionState *state)
{
    zemLockNodes(state, kPublishedPropagationSet, 9, zemGetNextEventId(state));
    markInputs(state, PublishedInputs, 1, 10);
    runNodeClassForPropagation(state, PublishedInputs);

    for (uint64_t output = 11; output <= 20; ++output)
        carryOutput(state, PublishedInputs, output, Carry{false, false, true});

    zemResetNodeContextEvents(zemGetNodeContext(state, PublishedInputs));
    zemUnlockNode(state, AdjustImageColors2);
    zemUnlockNode(state, Make2DPoint);
    remakeList(state, MakeList14, false);
    for (uint64_t node : {MakeList14, Multiply, MakeScaledLayer, MakeScaledLayer2, MakeWaveformImage,
                          RenderLayersToImage, SelectInput6})
        zemUnlockNode(state, node);
}

/// Moves the audio trigger to the device now in "ReceiveLiveAudio:device".
void updateReceiveTrigger(ZemCompositionState *state)
{
    void **holder = static_cast<void **>(zemGetNodeContextInstanceData(zemGetNodeContext(state, ReceiveLiveAudio)));
    void *kept = holder ? *holder : nullptr;
    zemAddCompositionStateToThreadLocalStorage(state);
    receiveTrigger(state, ReceiveCall::Update);
    zemRemoveCompositionStateFromThreadLocalStorage();
    if (holder) {
        ZemRetain(*holder);
        ZemRelease(kept);
    }
}

void propagate(ZemCompositionState *state, uint64_t node)
{
    switch (node) {
    case PublishedInputs: propagatePublishedInputs(state); break;
    case ReceiveLiveAudio: updateReceiveTrigger(state); break;
    case MakeList14:
    case MakeList4: remakeList(state, node, true); break;
    default: break;
    }
}

}  // namespace
}  // namespace zem::composition

using namespace zem::composition;

extern "C" char *QuelloraD2Qpx2__compositionGetPortValue(ZemCompositionState *state, const char *portIdentifier,
                                                         int32_t serialization, int32_t threadSafe)
{
    void *slot = zemGetDataForPort(state, portIdentifier);
    if (!slot)
        return nullptr;
    uint64_t type = zemGetTypeIndexForPort(state, portIdentifier);
    uint64_t node = zemGetNodeIndexForPort(state, portIdentifier);
    if (threadSafe)
        zemLockNode(state, node, zemGetNextEventId(state));
    char *text = type < TypeEventOnly ? portType((uint32_t)type).text(slot, serialization) : nullptr;
    if (threadSafe)
        zemUnlockNode(state, node);
    return text;
}

extern "C" void QuelloraD2Qpx2__compositionSetPortValue(ZemCompositionState *state, const char *portIdentifier,
                                                        const char *valueText, int32_t threadSafe, int32_t doPropagate,
                                                        int32_t sendTelemetry, int32_t releaseOld, int32_t parseNew)
{
    void *slot = zemGetDataForPort(state, portIdentifier);
    if (!slot)
        return;
    uint64_t typeIndex = zemGetTypeIndexForPort(state, portIdentifier);
    uint64_t node = zemGetNodeIndexForPort(state, portIdentifier);
    if (typeIndex >= TypeEventOnly)
        return;
    const PortType &type = portType((uint32_t)typeIndex);
    char *summary = nullptr;
    if (threadSafe)
        zemLockNode(state, node, zemGetNextEventId(state));

    unsigned char old[kMaxValueSize];
    bool dropOld = type.retained && releaseOld;
    if (dropOld)
        std::memcpy(old, slot, type.size);
    if (parseNew) {
        type.parseInto(slot, valueText);
        if (type.retained)
            type.retain(slot);
        if (sendTelemetry)
            summary = type.text(slot, 0);
    }
    if (dropOld) {
        type.release(old);
        // A released value must not stay readable in the slot.
        if (!parseNew)
            type.clear(slot);
    }

    if (doPropagate)
        propagate(state, node);
    if (threadSafe)
        zemUnlockNode(state, node);
    if (sendTelemetry) {
        zemSendInputPortsUpdated(state, portIdentifier, false, true, summary);
        std::free(summary);
    }
}

extern "C" void QuelloraD2Qpx2__compositionFireTriggerPortEvent(ZemCompositionState *state, const char *portIdentifier)
{
    if (!portIdentifier)
        return;
    if (std::strcmp(portIdentifier, "ManuallyFirableTrigger:spunOff") == 0) {
        auto trigger = reinterpret_cast<void (*)(void)>(zemGetPortContextTriggerFunction(
            zemGetNodeContextPortContext(zemGetNodeContext(state, ManuallyFirableTrigger), kTriggerPort)));
        if (trigger)
            trigger();
    } else if (std::strcmp(portIdentifier, "PublishedInputsTrigger:spunOff") == 0) {
        firePublishedInputs(state, nullptr, 0);
    } else if (std::strcmp(portIdentifier, "ReceiveLiveAudio:receivedChannels") == 0) {
        ZemPortContext *port = zemGetNodeContextPortContext(zemGetNodeContext(state, ReceiveLiveAudio), kTriggerPort);
        auto trigger = reinterpret_cast<void (*)(void *)>(zemGetPortContextTriggerFunction(port));
        zemLockNode(state, ReceiveLiveAudio, zemGetNextEventId(state));
        if (trigger)
            trigger(*static_cast<void **>(zemGetPortContextData(port)));
        zemUnlockNode(state, ReceiveLiveAudio);
    }
}

extern "C" void QuelloraD2Qpx2__compositionReleasePortData(void *portData, uint64_t typeIndex)
{
    if (!portData || typeIndex >= TypeEventOnly)
        return;
    const PortType &type = portType((uint32_t)typeIndex);
    if (!type.retained)
        return;
    type.release(portData);
    // Leave no dangling value behind in the slot.
    type.clear(portData);
}
