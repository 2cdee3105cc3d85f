// The graph as the runtime sees it after set-up: nodes, ports, type indices, contexts,
// the values the data-only transmissions leave, and the published ports' tables.

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <set>
#include <string>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"
#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeServices.h"

namespace {

// Takes over the text and frees it after copying, so a call that returns an allocated string can
// be used directly inside an expectation. A null becomes "(null)".
std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}

// Starts a composition for each test and keeps one state open for reading it. No event is fired,
// so the tests see what set-up alone leaves behind.
class CompositionGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the start, not after it, so that a report sent during set-up would still
        // be in the log when a test looks for one.
        zem::test::clearTelemetry();
        zem::test::startComposition();
        state = zemCreateCompositionState(nullptr, "Top");
    }
    void TearDown() override
    {
        // The state is freed while the composition it refers to still exists.
        zemFreeCompositionState(state);
        zem::test::stopComposition();
    }
    ZemCompositionState *state = nullptr;
};

// Node indices run from 0 to 22. Asking for 23 must give null, both from the running composition
// and from the function that makes contexts.
TEST_F(CompositionGraph, RegistersTwentyThreeNodesAndTheirPorts)
{
    size_t ports = 0;
    for (uint64_t n = 0; n < 23; ++n) {
        ZemNodeContext *node = zemGetNodeContext(state, n);
        ASSERT_NE(node, nullptr) << n;
        ports += zemGetNodeContextPortCount(node);
        // Port 0 of every node is the event-only refresh.
        EXPECT_EQ(zemGetPortContextData(zemGetNodeContextPortContext(node, 0)), nullptr) << n;
    }
    EXPECT_EQ(zemGetNodeContext(state, 23), nullptr);
    EXPECT_EQ(ports, 137u);
    EXPECT_EQ(QuelloraD2Qpx2__compositionCreateContextForNode(23), nullptr);

    // The rows pair a port with the index of its node and type. The two rows with type 18 are
    // event-only ports, which have no data slot; the others must have one.
    struct Case {
        const char *port;
        uint64_t node, type;
        bool hasData;
    } cases[] = {
        {"HoldList2:value", 5, 4, true},
        {"ReceiveLiveAudio:receivedChannels", 3, 4, true},
        {"PublishedOutputs:gather", 21, 18, false},
        {"PublishedInputs:refresh", 1, 18, false},
        {"RenderLayersToImage:image", 18, 0, true},
        {"MakeScaledLayer:anchor", 12, 12, true},
        {"SelectInput:out", 22, 6, true},
        {"PublishedInputs:DeviceOut", 1, 6, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zemGetNodeIndexForPort(state, c.port), c.node) << c.port;
        EXPECT_EQ(zemGetTypeIndexForPort(state, c.port), c.type) << c.port;
        EXPECT_EQ(zemGetDataForPort(state, c.port) != nullptr, c.hasData) << c.port;
    }
    // Port names compare exactly: a capital V is enough to make the port unknown.
    EXPECT_EQ(zemGetNodeIndexForPort(state, "HoldList2:Value"), ZEM_UNKNOWN_INDEX);
}

TEST_F(CompositionGraph, TriggerPortsHaveTheirQueuesAndFunctions)
{
    struct Case {
        uint64_t node;
        const char *label;
        // Function pointers are kept as void pointers so that one table can hold all three and
        // compare them with what the port context returns.
        void *function;
    } cases[] = {
        {0, "org.zem.composition.PublishedInputsTrigger:spunOff",
         reinterpret_cast<void *>(Top__QuelloraD2Qpx2__PublishedInputsTrigger__spunOff)},
        {3, "org.zem.composition.ReceiveLiveAudio:receivedChannels",
         reinterpret_cast<void *>(Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels)},
        {17, "org.zem.composition.ManuallyFirableTrigger:spunOff",
         reinterpret_cast<void *>(Top__QuelloraD2Qpx2__ManuallyFirableTrigger__spunOff)},
    };
    for (const Case &c : cases) {
        // In all three trigger nodes the trigger is port 2. The queue is checked for null before
        // its label is read.
        ZemPortContext *port = zemGetNodeContextPortContext(zemGetNodeContext(state, c.node), 2);
        ASSERT_NE(zemGetPortContextTriggerQueue(port), nullptr) << c.node;
        EXPECT_STREQ(ZemDispatchQueue_getLabel(zemGetPortContextTriggerQueue(port)), c.label);
        EXPECT_EQ(zemGetPortContextTriggerFunction(port), c.function) << c.node;
    }
    // Stateful nodes have an instance-data holder, the others none.
    for (uint64_t n = 0; n < 23; ++n) {
        // The list is exact in both directions: a holder missing from one of these six nodes
        // fails, and so does one on any other node.
        bool stateful = n == 3 || n == 4 || n == 12 || n == 14 || n == 15 || n == 18;
        EXPECT_EQ(zemGetNodeContextInstanceData(zemGetNodeContext(state, n)) != nullptr, stateful) << n;
    }
}

TEST_F(CompositionGraph, DataOnlyTransmissionsFillTheInputsBeforeTheFirstEvent)
{
    // The rows follow values along their cables. The time of 0.0 becomes the first item of
    // MakeList14's list and reaches Multiply as "[0.0,0.0]"; the default Device of 1 passes
    // through DeviceOut to SelectInput6; the defaults 1.98 and 0.452 arrive as the two layer
    // widths.
    struct Case {
        const char *port;
        const char *text;  // serialization 1
    } cases[] = {
        {"PublishedInputs:time", "0.0"},
        {"PublishedInputs:width", "0"},
        {"PublishedInputs:Device", "1"},
        {"PublishedInputs:DeviceOut", "1"},
        {"SelectInput6:which", "1"},
        {"RenderLayersToImage:width", "0"},
        {"Multiply:values", "[0.0,0.0]"},
        {"MakeList14:list", "[0.0,0.0]"},
        {"MakeScaledLayer2:width", "1.98"},
        {"MakeScaledLayer:width", "0.45200000000000001"},
        {"AdjustImageColors2:hueShift", "0.0"},
        {"MakeWaveformImage:height", "1024"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(QuelloraD2Qpx2__compositionGetPortValue(state, c.port, 1, 1)), c.text) << c.port;

    // The colour went through the published input to the waveform node.
    EXPECT_EQ(take(QuelloraD2Qpx2__compositionGetPortValue(state, "MakeWaveformImage:fillColor", 1, 1)),
              take(QuelloraD2Qpx2__compositionGetPortValue(state, "PublishedInputs:FillColor", 1, 1)));
    // The layer list has its two (null) items.
    std::string layers = take(QuelloraD2Qpx2__compositionGetPortValue(state, "RenderLayersToImage:layers", 1, 1));
    // Two items although no layer exists yet: the list's length is fixed by its two inputs, which
    // are still null.
    EXPECT_EQ(layers, "[null,null]");
    // Nothing was reported: set-up sends no telemetry.
    EXPECT_TRUE(zem::test::telemetry().empty());
    // No event flag is left set anywhere.
    for (uint64_t n = 0; n < 23; ++n) {
        // A flag left over from set-up would make its node run in the first event, even if that
        // event does not reach it.
        ZemNodeContext *node = zemGetNodeContext(state, n);
        for (uint64_t p = 0; p < zemGetNodeContextPortCount(node); ++p)
            EXPECT_FALSE(zemGetPortContextEvent(zemGetNodeContextPortContext(node, p))) << n << ":" << p;
    }
}

TEST_F(CompositionGraph, APortWithAnEmptyInitialTextHoldsItsTypesValueOfTheEmptyText)
{
    // What set-up leaves in the ports that neither the published-input defaults nor the
    // data-only transmissions reach.
    const auto typesValueOfEmpty = [](uint64_t type) {
        // The expected text comes from the type's own table row, so the test needs no list of
        // defaults. It parses the empty text, reads the value back as text, then releases it; the
        // order matters, since the value must exist while its text is made.
        const zem::composition::PortType &row = zem::composition::portType(static_cast<uint32_t>(type));
        // A raw buffer of the largest value size fits a value of whichever type the row describes.
        unsigned char slot[zem::composition::kMaxValueSize] = {};
        row.parseInto(slot, "");
        std::string text = take(row.text(slot, 1));
        row.release(slot);
        return text;
    };
    // These ports also begin with an empty text, but a transmission at set-up has already put
    // another value in them, so comparing them with the type's default would fail.
    const std::set<std::string> carried = {
        "RenderLayersToImage:layers", "MakeList4:list",      "MakeList14:list",          "Multiply:values",
        "RenderLayersToImage:width",  "RenderLayersToImage:height", "MakeWaveformImage:fillColor",
        "MakeScaledLayer2:width",     "Make2DPoint:x",       "Make2DPoint:y",            "MakeScaledLayer:width",
        "AdjustImageColors2:hueShift", "SelectInput6:which", "MakeList14:1"};
    size_t checked = 0;
    for (size_t n = 0; n < zem::composition::kNodeCount; ++n) {
        const zem::composition::NodeDef &node = zem::composition::kNodes[n];
        for (size_t p = 0; p < node.portCount; ++p) {
            const zem::composition::PortDef &port = node.ports[p];
            // Four kinds of port are passed over: event-only ports, which have no value; ports
            // with an initial text of their own; the ports listed above; and those of the
            // published-input node.
            const std::string identifier = zem::composition::portIdentifier(n, p);
            // The published inputs get their defaults at set-up.
            if (port.type == zem::composition::TypeEventOnly || *port.initial != '\0' || carried.count(identifier) ||
                n == zem::composition::PublishedInputs)
                continue;
            EXPECT_EQ(take(QuelloraD2Qpx2__compositionGetPortValue(state, identifier.c_str(), 1, 1)),
                      typesValueOfEmpty(port.type))
                << identifier;
            ++checked;
        }
    }
    // Guards against a filter that passes over nearly everything, which would let the loop succeed
    // without testing much.
    EXPECT_GT(checked, 20u);

    // The ports the audit named, by what they mean: the default input and the identity.
    ZemAudioInputDevice defaultInput = ZemAudioInputDevice_makeFromString("");
    // The text is made before the device is released and is a separate allocation, so it stays
    // usable in the table below.
    std::string defaultInputText = take(ZemAudioInputDevice_getString(defaultInput));
    ZemAudioInputDevice_release(defaultInput);
    struct Case {
        const char *port;
        std::string text;
    } cases[] = {
        {"ReceiveLiveAudio:device", defaultInputText},
        {"SelectInput6:out", defaultInputText},
        {"Make2DTransform:transform", "\"identity\""},
        {"Get2DTransformTranslation:transform", "\"identity\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(QuelloraD2Qpx2__compositionGetPortValue(state, c.port, 1, 1)), c.text) << c.port;
    EXPECT_NE(defaultInputText, "{\"id\":0}") << "the empty text names no particular device";
}

TEST(CompositionPublishedPorts, NamesTypesAndDetailsAreTheFixedTables)
{
    // The counts are checked first, because the loop below indexes the three tables up to 9
    // without asking again.
    ASSERT_EQ(getPublishedInputPortCount(), 10);
    ASSERT_EQ(getPublishedOutputPortCount(), 1);
    const char *names[] = {"time", "width", "height",   "FillColor", "SizeFeedback",
                           "X",    "Y",     "SizeLine", "HueShift",  "Device"};
    const char *types[] = {"ZemReal", "ZemInteger", "ZemInteger", "ZemColor", "ZemReal",
                           "ZemReal", "ZemReal",    "ZemReal",    "ZemReal",  "ZemInteger"};
    // Compared character by character, so key order and the digits of each number matter. Changing
    // "0.10000000000000001" to "0.1" means the same number but fails.
    const char *details[] = {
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
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(getPublishedInputPortNames()[i], names[i]) << i;
        EXPECT_STREQ(getPublishedInputPortTypes()[i], types[i]) << i;
        EXPECT_STREQ(getPublishedInputPortDetails()[i], details[i]) << i;
        // An exact match does not show that the text is valid JSON, so it is parsed as well.
        // json_object_put accepts null, so a failed parse needs no separate path.
        json_object *parsed = json_tokener_parse(getPublishedInputPortDetails()[i]);
        EXPECT_TRUE(parsed && json_object_is_type(parsed, json_type_object)) << i;
        json_object_put(parsed);
    }
    EXPECT_STREQ(getPublishedOutputPortNames()[0], "outputImage");
    EXPECT_STREQ(getPublishedOutputPortTypes()[0], "ZemImage");
    EXPECT_STREQ(getPublishedOutputPortDetails()[0], "{}");
    EXPECT_FALSE(zemShouldShowSplashWindow());

    json_object *module = json_tokener_parse(QuelloraD2Qpx2__moduleDetails);
    ASSERT_NE(module, nullptr);
    json_object *dependencies = nullptr;
    // The lookup lends the member without adding a reference. Dependencies and title therefore
    // belong to the module and go with it in the single put at the end.
    ASSERT_TRUE(json_object_object_get_ex(module, "dependencies", &dependencies));
    EXPECT_EQ(json_object_array_length(dependencies), 25u);
    json_object *title = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(module, "title", &title));
    EXPECT_STREQ(json_object_get_string(title), "Quellora");
    json_object_put(module);
}

TEST(CompositionLifecycle, LeavesNoHeapValueBehind)
{
    size_t baseline = ZemHeap_getLiveCount();
    // Three rounds also show that a composition can be started again after a stop, and that
    // nothing adds up from one round to the next.
    for (int round = 0; round < 3; ++round) {
        zem::test::startComposition();
        zem::test::stopComposition();
    }
    EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline);
}

// The steps are called one by one here instead of through startComposition, because the query has
// to be set between zemSetup and zemInstanceInit, before the nodes make their instance data.
TEST(CompositionLifecycle, ANodeKeptByLiveEditingIsNotMadeAgain)
{
    size_t baseline = ZemHeap_getLiveCount();
    zemSetup();
    // Answers false for AdjustImageColors2 and true for the rest, so that node alone is treated as
    // kept.
    zemSetLiveEditingQuery([](const char *node, bool) { return std::string(node) != "AdjustImageColors2"; });
    zemInstanceInit();
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    // Node 4 is AdjustImageColors2, which normally has a holder and now has none. Node 18 answered
    // true and shows that the others are still made as usual.
    EXPECT_EQ(zemGetNodeContextInstanceData(zemGetNodeContext(state, 4)), nullptr);
    EXPECT_NE(zemGetNodeContextInstanceData(zemGetNodeContext(state, 18)), nullptr);
    zemFreeCompositionState(state);
    zemInstanceFini();
    // The query is not tied to a composition, so it would stay in force for later tests. It is
    // cleared after zemInstanceFini, which still runs with the same answers as the init did.
    zemSetLiveEditingQuery(nullptr);
    zemCleanup();
    EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline);
}

}  // namespace
