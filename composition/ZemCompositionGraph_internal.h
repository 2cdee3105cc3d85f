/**
 * The fixed graph of the composition, as tables: 23 nodes with their 137 ports, the 32
 * cables in transmission order, the published ports and the static lock sets.
 *
 * Node indices are registration order (0 to 22); port index 0 of every node is its
 * event-only "refresh" input. Everything here is constant data, safe to read from any
 * thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::composition {

/// The type index registered for each port and switched on by the port-value callbacks.
enum TypeIndex : uint32_t {
    TypeImage = 0,
    TypeReal = 1,
    TypeTransform2d = 2,
    TypePoint2d = 3,
    TypeListAudioSamples = 4,
    TypeAudioSamples = 5,
    TypeInteger = 6,
    TypeListReal = 7,
    TypeLayer = 8,
    TypeListLayer = 9,
    TypeBoolean = 10,
    TypeListPoint2d = 11,
    TypeAnchor = 12,
    TypeOrientation = 13,
    TypeColor = 14,
    TypeAudioInputDevice = 15,
    TypeImageColorDepth = 16,
    TypeMultisample = 17,
    TypeEventOnly = 18,
};
constexpr uint32_t kTypeCount = 19;

enum class PortKind : uint8_t { Input, Output, Trigger };

struct PortDef {
    const char *name;
    PortKind kind;
    uint32_t type;
    const char *initial;  ///< initial value text ("" when empty)
};

struct NodeDef {
    const char *identifier;
    const char *nodeClass;
    bool hasInstanceData;
    const PortDef *ports;
    size_t portCount;
};

/// A cable from an output (or trigger) port to an input port. The table lists the cables
/// grouped by output, outputs in node and port order, targets in cable order.
struct CableDef {
    uint16_t fromNode, fromPort, toNode, toPort;
};

// Node indices, by identifier.
enum NodeIndex : uint64_t {
    PublishedInputsTrigger = 0,
    PublishedInputs = 1,
    SelectInput6 = 2,
    ReceiveLiveAudio = 3,
    AdjustImageColors2 = 4,
    HoldList2 = 5,
    GetFirstItemInList = 6,
    Make2DPoint = 7,
    Make2DTransform = 8,
    Get2DTransformTranslation = 9,
    MakeList14 = 10,
    Multiply = 11,
    MakeScaledLayer = 12,
    HoldValue2 = 13,
    MakeScaledLayer2 = 14,
    MakeWaveformImage = 15,
    MakeList4 = 16,
    ManuallyFirableTrigger = 17,
    RenderLayersToImage = 18,
    GetImageWidth = 19,
    MakePointsAlongCircle = 20,
    PublishedOutputs = 21,
    SelectInput = 22,
};
constexpr size_t kNodeCount = 23;
constexpr size_t kPortCount = 137;
constexpr size_t kCableCount = 32;

extern const NodeDef kNodes[kNodeCount];
extern const CableDef kCables[kCableCount];

/// The port identifier "Node:port" of a port (stable for the life of the process).
const char *portIdentifier(size_t node, size_t port);
/// The cables leaving one output, in cable order (count 0 for an output without cables).
struct CableRange {
    const CableDef *first;
    size_t count;
};
CableRange cablesFrom(size_t node, size_t port);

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

}  // namespace zem::composition

extern "C" {
// Static lock sets of the generated composition (node indices, ascending except array8).
extern const uint64_t QuelloraD2Qpx2__array[2];
extern const uint64_t QuelloraD2Qpx2__array8[2];
extern const uint64_t QuelloraD2Qpx2__array32[19];
extern const uint64_t QuelloraD2Qpx2__array40[8];
extern const uint64_t QuelloraD2Qpx2__array53[8];
extern const uint64_t QuelloraD2Qpx2__array77[4];
/// The composition's module description (JSON text).
extern const char *QuelloraD2Qpx2__moduleDetails;
}
