/**
 * The fixed graph of the composition, as tables: 23 nodes with their 137 ports, the 32
 * cables in transmission order, the published ports and the static lock sets.
 *
 * Node indices are registration order (0 to 22); port index 0 of every node is its
 * event-only "refresh" input. Everything here is constant data, safe to read from any
 * thread.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zem::composition {

/// The composition's port types, in type-index order (the index registered for each port
/// and switched on by the port-value callbacks): X(index name, C type, retained, third text
/// form or nullptr). Every row, adapter and switch over types is generated from this list,
/// so a type's module missing from the build is a build error. The event-only type follows
/// them (no value).
#define ZEM_PORT_TYPES(X)                                                                                              \
    X(Image, ZemImage, true, ZemImage_getInterprocessString)                                                           \
    X(Real, ZemReal, false, nullptr)                                                                                   \
    X(Transform2d, ZemTransform2d, true, nullptr)                                                                      \
    X(Point2d, ZemPoint2d, false, nullptr)                                                                             \
    X(ListAudioSamples, ZemList_ZemAudioSamples, true, nullptr)                                                        \
    X(AudioSamples, ZemAudioSamples, true, nullptr)                                                                    \
    X(Integer, ZemInteger, false, nullptr)                                                                             \
    X(ListReal, ZemList_ZemReal, true, nullptr)                                                                        \
    X(Layer, ZemLayer, true, nullptr)                                                                                  \
    X(ListLayer, ZemList_ZemLayer, true, nullptr)                                                                      \
    X(Boolean, ZemBoolean, false, nullptr)                                                                             \
    X(ListPoint2d, ZemList_ZemPoint2d, true, nullptr)                                                                  \
    X(Anchor, ZemAnchor, false, nullptr)                                                                               \
    X(Orientation, ZemOrientation, false, nullptr)                                                                     \
    X(Color, ZemColor, true, nullptr)                                                                                  \
    X(AudioInputDevice, ZemAudioInputDevice, true, nullptr)                                                            \
    X(ImageColorDepth, ZemImageColorDepth, false, nullptr)                                                             \
    X(Multisample, ZemMultisample, false, nullptr)

enum TypeIndex : uint32_t {
#define ZEM_TYPE_INDEX(name, type, retained, interprocess) Type##name,
    ZEM_PORT_TYPES(ZEM_TYPE_INDEX)
#undef ZEM_TYPE_INDEX
        TypeEventOnly,
};
constexpr uint32_t kTypeCount = TypeEventOnly + 1;
static_assert(TypeMultisample == 17 && kTypeCount == 19, "type indices are registered with the runtime");

enum class PortKind : uint8_t { Input, Output, Trigger };

struct PortDef {
    const char *name;
    PortKind kind;
    uint32_t type;
    const char *initial;  ///< initial value text ("" when empty)
};

/// How node execution treats a node (see ZemCompositionNodes.cpp).
enum class ExecKind : uint8_t {
    None,             ///< no execute or transmit (spin-off nodes, the unconnected select)
    Common,           ///< every output fires with the OR of all input events
    Wall,             ///< the hold nodes: "heldValue" fires on refresh or update only
    Door,             ///< the class decides which outputs fire (pass-through inputs override)
    ListMaker,        ///< the list always fires when the node runs
    Trigger,          ///< ReceiveLiveAudio: no data output; its only output is its trigger port
    PublishedOutput,  ///< reports the event finished
};

struct NodeDef {
    const char *identifier;
    const char *nodeClass;
    bool hasInstanceData;
    const PortDef *ports;
    size_t portCount;
    ExecKind exec;
    uint32_t passThrough;  ///< door: bit mask of the pass-through inputs
    bool heapInstance;     ///< instance data is a heap object retained around each call
};

/// A cable from an output (or trigger) port to an input port. The table lists the cables
/// grouped by output, outputs in node and port order, targets in cable order.
struct CableDef {
    uint16_t fromNode, fromPort, toNode, toPort;
};

/// The composition's nodes, in registration order (their node indices 0 to 22), one row a
/// node: X(identifier, node class, has instance data, execution kind, pass-through inputs
/// (door nodes: a bit mask of port indices), instance is a heap object retained around each
/// call, class adapter in ZemCompositionNodeClasses.cpp or nullptr). The node table, the
/// node indices, the execution table and the class calls are all generated from it.
#define ZEM_NODES(X)                                                                                                   \
    X(PublishedInputsTrigger, "zem.event.spinOffEvent2", false, None, 0, false, nullptr)                               \
    X(PublishedInputs,                                                                                                 \
      "zem.in.10.time.width.height.FillColor.SizeFeedback.X.Y.SizeLine.HueShift.Device.ZemReal.ZemInteger."            \
      "ZemInteger.ZemColor.ZemReal.ZemReal.ZemReal.ZemReal.ZemReal.ZemInteger",                                        \
      false, Door, 1u << 0, false, callPublishedInputs)                                                                \
    X(SelectInput6, "zem.select.in.2.ZemAudioInputDevice", false, Door, (1u << 0) | (1u << 1), false,                  \
      callSelectInput6)                                                                                                \
    X(ReceiveLiveAudio, "zem.audio.receive", true, Trigger, 0, true, callReceiveLiveAudio)                             \
    X(AdjustImageColors2, "zem.image.color.adjust", true, Common, 0, true, callAdjustImageColors2)                     \
    X(HoldList2, "zem.data.hold.list2.ZemAudioSamples", false, Wall, 0, false, callHoldList2)                          \
    X(GetFirstItemInList, "zem.list.get.first.ZemAudioSamples", false, Common, 0, false, callGetFirstItemInList)       \
    X(Make2DPoint, "zem.point.make.ZemPoint2d", false, Common, 0, false, callMake2DPoint)                              \
    X(Make2DTransform, "zem.transform.make.2d", false, Common, 0, false, callMake2DTransform)                          \
    X(Get2DTransformTranslation, "zem.transform.get.translation.2d", false, Common, 0, false,                          \
      callGet2DTransformTranslation)                                                                                   \
    X(MakeList14, "zem.list.make.2.ZemReal", false, ListMaker, 0, false, callMakeList14)                               \
    X(Multiply, "zem.math.multiply.ZemReal", false, Common, 0, false, callMultiply)                                    \
    X(MakeScaledLayer, "zem.layer.make.scaled", true, Common, 0, false, callMakeScaledLayer)                           \
    X(HoldValue2, "zem.data.hold2.ZemImage", false, Wall, 0, false, callHoldValue2)                                    \
    X(MakeScaledLayer2, "zem.layer.make.scaled", true, Common, 0, false, callMakeScaledLayer)                          \
    X(MakeWaveformImage, "zem.audio.image.waveform2", true, Common, 0, true, callMakeWaveformImage)                    \
    X(MakeList4, "zem.list.make.2.ZemLayer", false, ListMaker, 0, false, callMakeList4)                                \
    X(ManuallyFirableTrigger, "zem.event.spinOffEvent2", false, None, 0, false, nullptr)                               \
    X(RenderLayersToImage, "zem.layer.render.image2", true, Common, 0, true, callRenderLayersToImage)                  \
    X(GetImageWidth, "zem.image.get.width", false, Common, 0, false, callGetImageWidth)                                \
    X(MakePointsAlongCircle, "quv.point.circle", false, Common, 0, false, callMakePointsAlongCircle)                   \
    X(PublishedOutputs, "zem.out.1.outputImage.ZemImage", false, PublishedOutput, 0, false, nullptr)                   \
    X(SelectInput, "zem.select.in.8.ZemInteger", false, None, 0, false, nullptr)

// Node indices, by identifier.
enum NodeIndex : uint64_t {
#define ZEM_NODE_INDEX(identifier, ...) identifier,
    ZEM_NODES(ZEM_NODE_INDEX)
#undef ZEM_NODE_INDEX
        kNodeEnd
};
constexpr size_t kNodeCount = kNodeEnd;
static_assert(kNodeCount == 23, "node indices are the composition's registration order");
constexpr size_t kPortCount = 137;
constexpr size_t kCableCount = 32;

extern const NodeDef kNodes[kNodeCount];

/// Every node index, ascending (the lock set of the whole graph).
inline constexpr uint64_t kAllNodes[kNodeCount] = {
#define ZEM_NODE_ALL(identifier, ...) identifier,
    ZEM_NODES(ZEM_NODE_ALL)
#undef ZEM_NODE_ALL
};

// Grouped by output (outputs in node and port order), targets in cable order: the order in
// which transmission visits them.
inline constexpr CableDef kCables[kCableCount] = {
    {PublishedInputs, 11, HoldValue2, 1},           // timeOut -> HoldValue2:update
    {PublishedInputs, 11, MakeList14, 1},           // timeOut -> MakeList14:1
    {PublishedInputs, 11, HoldList2, 1},            // timeOut -> HoldList2:update
    {PublishedInputs, 12, RenderLayersToImage, 2},  // widthOut
    {PublishedInputs, 13, RenderLayersToImage, 3},  // heightOut
    {PublishedInputs, 14, MakeWaveformImage, 2},    // FillColorOut
    {PublishedInputs, 15, MakeScaledLayer2, 5},     // SizeFeedbackOut
    {PublishedInputs, 16, Make2DPoint, 1},          // XOut
    {PublishedInputs, 17, Make2DPoint, 2},          // YOut
    {PublishedInputs, 18, MakeScaledLayer, 5},      // SizeLineOut
    {PublishedInputs, 19, AdjustImageColors2, 4},   // HueShiftOut
    {PublishedInputs, 20, SelectInput6, 1},         // DeviceOut
    {SelectInput6, 4, ReceiveLiveAudio, 1},         // out -> device
    {ReceiveLiveAudio, 2, HoldList2, 2},            // receivedChannels -> value
    {AdjustImageColors2, 11, MakeScaledLayer2, 1},  // adjustedImage
    {HoldList2, 3, GetFirstItemInList, 1},          // heldValue -> list
    {GetFirstItemInList, 2, MakeWaveformImage, 1},  // firstItem -> samples
    {Make2DPoint, 3, Make2DTransform, 1},           // point -> translation
    {Make2DTransform, 4, Get2DTransformTranslation, 1},
    {Get2DTransformTranslation, 2, MakeScaledLayer2, 3},
    {MakeList14, 3, Multiply, 1},       // list -> values
    {Multiply, 2, MakeScaledLayer, 4},  // product -> rotation
    {Multiply, 2, MakeScaledLayer2, 4},
    {MakeScaledLayer, 8, MakeList4, 2},          // layer -> MakeList4:2
    {HoldValue2, 3, AdjustImageColors2, 1},      // heldValue -> image
    {MakeScaledLayer2, 8, MakeList4, 1},         // layer -> MakeList4:1
    {MakeWaveformImage, 8, MakeScaledLayer, 1},  // image -> MakeScaledLayer:image
    {MakeList4, 3, RenderLayersToImage, 1},      // list -> layers
    {RenderLayersToImage, 6, GetImageWidth, 1},
    {RenderLayersToImage, 6, HoldValue2, 2},
    {RenderLayersToImage, 6, PublishedOutputs, 1},
    {GetImageWidth, 2, MakePointsAlongCircle, 2},  // width -> sides
};

/// The port identifier "Node:port" of a port (stable for the life of the process).
const char *portIdentifier(size_t node, size_t port);
/// The cables leaving one output, in cable order (count 0 for an output without cables).
struct CableRange {
    const CableDef *first;
    size_t count;
};
constexpr CableRange cablesFrom(size_t node, size_t port)
{
    const CableDef *first = nullptr;
    size_t count = 0;
    for (const CableDef &cable : kCables) {
        if (cable.fromNode == node && cable.fromPort == port) {
            if (!first)
                first = &cable;
            ++count;
        }
    }
    return {first, count};
}

/// The most cables that leave any one output: the bound of every per-cable buffer.
constexpr size_t maxFanOut()
{
    size_t most = 0;
    for (const CableDef &from : kCables) {
        size_t count = 0;
        for (const CableDef &cable : kCables)
            count += cable.fromNode == from.fromNode && cable.fromPort == from.fromPort;
        most = std::max(most, count);
    }
    return most;
}
inline constexpr size_t kMaxFanOut = maxFanOut();
static_assert(kMaxFanOut >= 1 && kMaxFanOut <= 8, "a per-cable buffer of kMaxFanOut entries stays small");

// ---- published ports ----
constexpr size_t kPublishedInputCount = 10;
constexpr size_t kPublishedOutputCount = 1;
extern const char *const kPublishedInputNames[kPublishedInputCount];
extern const char *const kPublishedInputTypes[kPublishedInputCount];
extern const char *const kPublishedInputDetails[kPublishedInputCount];
extern const char *const kPublishedOutputNames[kPublishedOutputCount];
extern const char *const kPublishedOutputTypes[kPublishedOutputCount];
extern const char *const kPublishedOutputDetails[kPublishedOutputCount];
/// The port index on PublishedInputs (1 to 10) of a published input, or 0 for an unknown
/// name (names compare exactly).
size_t publishedInputPort(const char *name);

// ---- trigger ports (node, port) ----
constexpr size_t kTriggerPort = 2;  ///< the trigger port of nodes 0, 3 and 17

// ---- the static lock sets (node indices, ascending except kPublishedTriggerLocks) ----
/// The audio trigger worker's: the receive node and the hold node it feeds.
inline constexpr uint64_t kAudioTriggerLocks[] = {ReceiveLiveAudio, HoldList2};
/// What a paused published-input event gives back from its firing set (the published
/// outputs go separately).
inline constexpr uint64_t kPublishedTriggerLocks[] = {PublishedInputs, PublishedInputsTrigger};
/// Chain 0 of the published-input event: every node the published inputs reach.
inline constexpr uint64_t kPublishedEventLocks[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21};
/// Everything downstream of Multiply.
inline constexpr uint64_t kAfterMultiplyLocks[] = {12, 13, 14, 16, 18, 19, 20, 21};
/// Everything downstream of HoldValue2 (its loop back included).
inline constexpr uint64_t kAfterHoldValueLocks[] = {4, 13, 14, 16, 18, 19, 20, 21};
/// Everything downstream of RenderLayersToImage.
inline constexpr uint64_t kAfterRenderLocks[] = {13, 19, 20, 21};

}  // namespace zem::composition

extern "C" {
/// The composition's module description (JSON text).
extern const char *QuelloraD2Qpx2__moduleDetails;
}
