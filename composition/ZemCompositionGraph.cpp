// The composition's graph as constant tables. Every name here appears in telemetry, in
// the runner's requests and in queue labels, so none may change.

#include "composition/ZemCompositionGraph_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace zem::composition {
namespace {

// Holds the composition's nodes, ports and published interface as constant tables, with two
// lookups over them. kNodes gets its rows from ZEM_NODES, and a row finds its port array by
// pasting the node's name between k and Ports. A port's position in its array is its number, with
// refresh at 0, so the order of entries is part of the data. portIdentifier turns a node and port
// number into text, and publishedInputPort turns a published name into the port number that
// fireStep marks with an event. The published tables run in parallel by index.
constexpr PortKind In = PortKind::Input;
constexpr PortKind Out = PortKind::Output;
constexpr PortKind Trig = PortKind::Trigger;

// Takes index 0 in every port array, which moves a node's own ports up to start at 1.
#define ZEM_REFRESH                                                                                                    \
    {                                                                                                                  \
        "refresh", In, TypeEventOnly, ""                                                                               \
    }

const PortDef kSpinOffPorts[] = {ZEM_REFRESH, {"fire", In, TypeEventOnly, ""}, {"spunOff", Trig, TypeEventOnly, ""}};
// References to the array, not pointers: ZEM_PORTS applies sizeof to these names, and sizeof on a
// reference gives the size of the whole array, so the count still comes out as 3.
const PortDef (&kPublishedInputsTriggerPorts)[3] = kSpinOffPorts;
const PortDef (&kManuallyFirableTriggerPorts)[3] = kSpinOffPorts;

// Inputs take ports 1 to 10 and their outputs 11 to 20 in the same order, so the output of input n
// is n + 10: width is 2 and widthOut is 12. Ports 1 to 10 must also match kPublishedInputNames,
// because publishedInputPort derives the number from the position there.
const PortDef kPublishedInputsPorts[] = {
    ZEM_REFRESH,
    {"time", In, TypeReal, ""},
    {"width", In, TypeInteger, ""},
    {"height", In, TypeInteger, ""},
    {"FillColor", In, TypeColor, ""},
    {"SizeFeedback", In, TypeReal, ""},
    {"X", In, TypeReal, ""},
    {"Y", In, TypeReal, ""},
    {"SizeLine", In, TypeReal, ""},
    {"HueShift", In, TypeReal, ""},
    {"Device", In, TypeInteger, ""},
    {"timeOut", Out, TypeReal, ""},
    {"widthOut", Out, TypeInteger, ""},
    {"heightOut", Out, TypeInteger, ""},
    {"FillColorOut", Out, TypeColor, ""},
    {"SizeFeedbackOut", Out, TypeReal, ""},
    {"XOut", Out, TypeReal, ""},
    {"YOut", Out, TypeReal, ""},
    {"SizeLineOut", Out, TypeReal, ""},
    {"HueShiftOut", Out, TypeReal, ""},
    {"DeviceOut", Out, TypeInteger, ""},
};

// The last field is JSON text, so a default string carries its own inner quotes, and option2 holds
// the word null and not a null pointer.
const PortDef kSelectInput6Ports[] = {
    ZEM_REFRESH,
    {"which", In, TypeInteger, "1"},
    {"option1", In, TypeAudioInputDevice,
     "{\"modelUid\":\"AppleHDA:128\",\"name\":\"Apple Inc.: Micrófono integrado\"}"},
    {"option2", In, TypeAudioInputDevice, "null"},
    {"out", Out, TypeAudioInputDevice, ""},
};

// The trigger has index 2, as in kSpinOffPorts. triggerPort uses the single constant kTriggerPort
// for the three trigger nodes, so a port inserted before it here would break that lookup.
const PortDef kReceiveLiveAudioPorts[] = {
    ZEM_REFRESH,
    {"device", In, TypeAudioInputDevice, ""},
    {"receivedChannels", Trig, TypeListAudioSamples, ""},
};

const PortDef kAdjustImageColors2Ports[] = {
    ZEM_REFRESH,
    {"image", In, TypeImage, ""},
    {"saturation", In, TypeReal, "0"},
    {"vibrance", In, TypeReal, "0"},
    {"hueShift", In, TypeReal, "0"},
    {"temperature", In, TypeReal, "0"},
    {"tint", In, TypeReal, "0"},
    {"contrast", In, TypeReal, "0.000000"},
    {"brightness", In, TypeReal, "0.000000"},
    {"exposure", In, TypeReal, "0"},
    {"gamma", In, TypeReal, "1"},
    {"adjustedImage", Out, TypeImage, ""},
};

// Both events visit this node: audio chain 0 goes from here to PublishedOutputs, while chain 4 of
// the published-input event goes on to GetFirstItemInList.
const PortDef kHoldList2Ports[] = {
    ZEM_REFRESH,
    {"update", In, TypeEventOnly, ""},
    {"value", In, TypeListAudioSamples, ""},
    {"heldValue", Out, TypeListAudioSamples, ""},
};

// Narrows a list of audio samples to the single item type that the samples port of
// MakeWaveformImage takes.
const PortDef kGetFirstItemInListPorts[] = {
    ZEM_REFRESH,
    {"list", In, TypeListAudioSamples, ""},
    {"firstItem", Out, TypeAudioSamples, ""},
};

const PortDef kMake2DPointPorts[] = {
    ZEM_REFRESH,
    {"x", In, TypeReal, "0"},
    {"y", In, TypeReal, "0"},
    {"point", Out, TypePoint2d, ""},
};

const PortDef kMake2DTransformPorts[] = {
    ZEM_REFRESH,
    {"translation", In, TypePoint2d, "{\"x\":0.0,\"y\":0.0}"},
    {"rotation", In, TypeReal, "0.0"},
    {"scale", In, TypePoint2d, "{\"x\":1.0,\"y\":1.0}"},
    {"transform", Out, TypeTransform2d, ""},
};

// Gives back a 2D point, the type of the center port on MakeScaledLayer2, which chain 2 locks
// after this node.
const PortDef kGet2DTransformTranslationPorts[] = {
    ZEM_REFRESH,
    {"transform", In, TypeTransform2d, ""},
    {"translation", Out, TypePoint2d, ""},
};

// The digit names match the indices because refresh takes 0. With the second item left at its
// default 0, the product of the list would be 0.
const PortDef kMakeList14Ports[] = {
    ZEM_REFRESH,
    {"1", In, TypeReal, ""},
    {"2", In, TypeReal, "0"},
    {"list", Out, TypeListReal, ""},
};

const PortDef kMultiplyPorts[] = {
    ZEM_REFRESH,
    {"values", In, TypeListReal, ""},
    {"product", Out, TypeReal, ""},
};

// The width default equals the SizeLine default in kPublishedInputDetails. The anchor is a JSON
// string here and a JSON object in kMakeScaledLayer2Ports, so whatever reads TypeAnchor has to
// accept both forms.
const PortDef kMakeScaledLayerPorts[] = {
    ZEM_REFRESH,
    {"image", In, TypeImage, ""},
    {"anchor", In, TypeAnchor, "\"center-center\""},
    {"center", In, TypePoint2d, "{\"x\":0,\"y\":-0.10000000149011612}"},
    {"rotation", In, TypeReal, "0.0"},
    {"width", In, TypeReal, "0.45200000000000001"},
    {"fixed", In, TypeOrientation, "\"horizontal\""},
    {"opacity", In, TypeReal, "1.000000"},
    {"layer", Out, TypeLayer, ""},
};

// Same layout as kHoldList2Ports, but for an image. The published-input event executes this node
// twice, in chain 3 and, after the rendering, in chain 13.
const PortDef kHoldValue2Ports[] = {
    ZEM_REFRESH,
    {"update", In, TypeEventOnly, ""},
    {"value", In, TypeImage, ""},
    {"heldValue", Out, TypeImage, ""},
};

// Index for index the same ports as kMakeScaledLayerPorts. The width default 1.98 equals the
// SizeFeedback default in kPublishedInputDetails.
const PortDef kMakeScaledLayer2Ports[] = {
    ZEM_REFRESH,
    {"image", In, TypeImage, ""},
    {"anchor", In, TypeAnchor, "{\"horizontalAlignment\":\"center\",\"verticalAlignment\":\"center\"}"},
    {"center", In, TypePoint2d, "{\"x\":0.0,\"y\":0.0}"},
    {"rotation", In, TypeReal, "0.0"},
    {"width", In, TypeReal, "1.98"},
    {"fixed", In, TypeOrientation, "\"horizontal\""},
    {"opacity", In, TypeReal, "1.000000"},
    {"layer", Out, TypeLayer, ""},
};

// The fillColor default repeats the FillColor default in kPublishedInputDetails digit for digit;
// changing one alone makes the two disagree.
const PortDef kMakeWaveformImagePorts[] = {
    ZEM_REFRESH,
    {"samples", In, TypeAudioSamples, ""},
    {"fillColor", In, TypeColor,
     "{\"r\":0.9862515926361084,\"g\":0.00712596345692873,\"b\":0.027435721829533577,\"a\":1}"},
    {"lineColor", In, TypeColor, "{\"r\":0,\"g\":0,\"b\":0,\"a\":1}"},
    {"height", In, TypeInteger, "1024"},
    {"syncAmplitude", In, TypeReal, "0.054000000000000048"},
    {"syncCenter", In, TypeReal, "0.10000000000000009"},
    {"attenuateEnds", In, TypeBoolean, "true"},
    {"image", Out, TypeImage, ""},
};

// The two layers come from different chains, 7 and 8, and chain 9 waits for both before it
// executes this node.
const PortDef kMakeList4Ports[] = {
    ZEM_REFRESH,
    {"1", In, TypeLayer, ""},
    {"2", In, TypeLayer, ""},
    {"list", Out, TypeListLayer, ""},
};

const PortDef kRenderLayersToImagePorts[] = {
    ZEM_REFRESH,
    {"layers", In, TypeListLayer, ""},
    {"width", In, TypeInteger, ""},
    {"height", In, TypeInteger, ""},
    {"colorDepth", In, TypeImageColorDepth, "\"32bpc\""},
    {"multisampling", In, TypeMultisample, "\"off\""},
    {"image", Out, TypeImage, ""},
};

const PortDef kGetImageWidthPorts[] = {
    ZEM_REFRESH,
    {"image", In, TypeImage, ""},
    {"width", Out, TypeInteger, ""},
};

const PortDef kMakePointsAlongCirclePorts[] = {
    ZEM_REFRESH,
    {"radius", In, TypeReal, "1.6000000000000005"},
    {"sides", In, TypeInteger, "10"},
    {"closeCircle", In, TypeBoolean, "true"},
    {"positions", Out, TypeListPoint2d, ""},
};

// Has no output port, so an event ends here, and the chain steps for this node name no lock.
const PortDef kPublishedOutputsPorts[] = {
    ZEM_REFRESH,
    {"outputImage", In, TypeImage, ""},
    {"gather", In, TypeEventOnly, ""},
};

// Option n has index n + 1, because which comes first: option1 is 2, option8 is 9 and out is 10.
const PortDef kSelectInputPorts[] = {
    ZEM_REFRESH,
    {"which", In, TypeInteger, "1"},
    {"option1", In, TypeInteger, ""},
    {"option2", In, TypeInteger, ""},
    {"option3", In, TypeInteger, ""},
    {"option4", In, TypeInteger, ""},
    {"option5", In, TypeInteger, ""},
    {"option6", In, TypeInteger, ""},
    {"option7", In, TypeInteger, ""},
    {"option8", In, TypeInteger, ""},
    {"out", Out, TypeInteger, ""},
};

#undef ZEM_REFRESH

// Expands to two initialisers, the ports and their count. It needs a real array; with a pointer,
// sizeof would give a wrong count.
#define ZEM_PORTS(array) array, sizeof(array) / sizeof(array[0])

}  // namespace

// Row n describes node n, so the order of ZEM_NODES decides the numbering. A node added there
// without a matching port array does not compile.
const NodeDef kNodes[kNodeCount] = {
#define ZEM_NODE_ROW(identifier, nodeClass, hasInstanceData, exec, passThrough, heapInstance, adapter)                 \
    {#identifier,    nodeClass,   hasInstanceData, ZEM_PORTS(k##identifier##Ports),                                    \
     ExecKind::exec, passThrough, heapInstance},
    ZEM_NODES(ZEM_NODE_ROW)
#undef ZEM_NODE_ROW
};

#undef ZEM_PORTS

// Returns the node and port names joined by a colon, such as ReceiveLiveAudio:receivedChannels for
// port 2 of that node, or null when out of range. The text belongs to the static table and must
// not be freed.
const char *portIdentifier(size_t node, size_t port)
{
    // Built once; the strings never move afterwards.
    static const std::vector<std::vector<std::string>> identifiers = [] {
        std::vector<std::vector<std::string>> all(kNodeCount);
        for (size_t n = 0; n < kNodeCount; ++n)
            for (size_t p = 0; p < kNodes[n].portCount; ++p)
                all[n].push_back(std::string(kNodes[n].identifier) + ":" + kNodes[n].ports[p].name);
        return all;
    }();
    // The node is tested first, since the second test reads kNodes[node].
    if (node >= kNodeCount || port >= kNodes[node].portCount)
        return nullptr;
    return identifiers[node][port].c_str();
}

const char *const kPublishedInputNames[kPublishedInputCount] = {
    "time", "width", "height", "FillColor", "SizeFeedback", "X", "Y", "SizeLine", "HueShift", "Device"};
// Type names in the order of kPublishedInputNames; they have to agree with the types of ports 1 to
// 10 in kPublishedInputsPorts.
const char *const kPublishedInputTypes[kPublishedInputCount] = {"ZemReal", "ZemInteger", "ZemInteger", "ZemColor",
                                                                "ZemReal", "ZemReal",    "ZemReal",    "ZemReal",
                                                                "ZemReal", "ZemInteger"};
// One JSON object per input, with {} where there are no hints. The SizeLine entry is two adjacent
// literals that join into one; a comma between them would shift the entries after it.
const char *const kPublishedInputDetails[kPublishedInputCount] = {
    "{}",
    "{\"suggestedMin\":1,\"suggestedMax\":4096,\"suggestedStep\":256}",
    "{\"suggestedMin\":1,\"suggestedMax\":4096,\"suggestedStep\":256}",
    "{\"default\":{\"r\":0.9862515926361084,\"g\":0.00712596345692873,\"b\":0.027435721829533577,\"a\":1}}",
    "{\"suggestedMin\":0,\"suggestedStep\":0.10000000000000001,\"default\":1.98,\"suggestedMax\":11}",
    "{\"default\":0,\"suggestedMin\":0,\"suggestedMax\":1,\"suggestedStep\":0.01}",
    "{\"default\":0,\"suggestedMin\":0,\"suggestedMax\":1,\"suggestedStep\":0.01}",
    ("{\"suggestedMin\":0.20000000000000001,\"suggestedStep\":0.10000000000000001,\"default\":0.45200000000000001,"
     "\"suggestedMax\":3}"),
    "{\"suggestedMin\":-180,\"suggestedMax\":180,\"suggestedStep\":1,\"default\":0}",
    "{\"suggestedMin\":1,\"suggestedMax\":2,\"default\":1}",
};
const char *const kPublishedOutputNames[kPublishedOutputCount] = {"outputImage"};
const char *const kPublishedOutputTypes[kPublishedOutputCount] = {"ZemImage"};
const char *const kPublishedOutputDetails[kPublishedOutputCount] = {"{}"};

// Matches names exactly, including case: "X" is at position 5 and gives 6, while "x" gives 0. Zero
// can stand for not found because port 0 is refresh, which is not a published input.
size_t publishedInputPort(const char *name)
{
    if (!name)
        return 0;
    for (size_t i = 0; i < kPublishedInputCount; ++i)
        if (std::strcmp(name, kPublishedInputNames[i]) == 0)
            return i + 1;
    return 0;
}

}  // namespace zem::composition

using namespace zem::composition;

// One JSON text built from adjacent literals. The breaks fall inside names too, as in the long
// zem.in.10 entry, so no space or comma may be added at a line end.
const char *QuelloraD2Qpx2__moduleDetails =
    "{\"title\":\"Quellora\",\"description\":\"\",\"keywords\":[],\"dependencies\":["
    "\"ZemColor\",\"ZemImage\",\"ZemInteger\",\"ZemReal\",\"quv.point.circle\",\"zem.audio.image.waveform2\","
    "\"zem.audio.receive\",\"zem.data.hold.list2.ZemAudioSamples\",\"zem.data.hold2.ZemImage\","
    "\"zem.event.spinOffEvent2\",\"zem.image.color.adjust\",\"zem.image.get.width\","
    "\"zem.in.10.time.width.height.FillColor.SizeFeedback.X.Y.SizeLine.HueShift.Device.ZemReal.ZemInteger."
    "ZemInteger.ZemColor.ZemReal.ZemReal.ZemReal.ZemReal.ZemReal.ZemInteger\","
    "\"zem.layer.make.scaled\",\"zem.layer.render.image2\",\"zem.list.get.first.ZemAudioSamples\","
    "\"zem.list.make.2.ZemLayer\",\"zem.list.make.2.ZemReal\",\"zem.math.multiply.ZemReal\","
    "\"zem.out.1.outputImage.ZemImage\",\"zem.point.make.ZemPoint2d\",\"zem.select.in.2.ZemAudioInputDevice\","
    "\"zem.select.in.8.ZemInteger\",\"zem.transform.get.translation.2d\",\"zem.transform.make.2d\"],\"node\":{}}";
