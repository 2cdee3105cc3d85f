// Events through the graph: the telemetry each kind of event sends, node by node; the order
// the chain tables impose under random scheduling delays; pause, drop and trigger stop.

#include <gtest/gtest.h>
#include "type/ZemMesh.h"
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"
#include "composition/ZemComposition_internal.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeServices.h"

#include "type/ZemImage.h"
#include "type/list/ZemList_ZemAudioSamples.h"

namespace {

using zem::test::Kind;
using zem::test::Record;

// Which node's step sends each input-port report: the node at the cable's other end.
const std::map<std::string, std::string> kSourceOfInput = {
    {"HoldValue2:update", "PublishedInputs"},
    {"MakeList14:1", "PublishedInputs"},
    {"HoldList2:update", "PublishedInputs"},
    {"RenderLayersToImage:width", "PublishedInputs"},
    {"RenderLayersToImage:height", "PublishedInputs"},
    {"MakeWaveformImage:fillColor", "PublishedInputs"},
    {"MakeScaledLayer2:width", "PublishedInputs"},
    {"Make2DPoint:x", "PublishedInputs"},
    {"Make2DPoint:y", "PublishedInputs"},
    {"MakeScaledLayer:width", "PublishedInputs"},
    {"AdjustImageColors2:hueShift", "PublishedInputs"},
    {"SelectInput6:which", "PublishedInputs"},
    {"ReceiveLiveAudio:device", "SelectInput6"},
    {"HoldList2:value", "ReceiveLiveAudio"},
    {"MakeScaledLayer2:image", "AdjustImageColors2"},
    {"GetFirstItemInList:list", "HoldList2"},
    {"MakeWaveformImage:samples", "GetFirstItemInList"},
    {"Make2DTransform:translation", "Make2DPoint"},
    {"Get2DTransformTranslation:transform", "Make2DTransform"},
    {"MakeScaledLayer2:center", "Get2DTransformTranslation"},
    {"Multiply:values", "MakeList14"},
    {"MakeScaledLayer:rotation", "Multiply"},
    {"MakeScaledLayer2:rotation", "Multiply"},
    {"MakeList4:2", "MakeScaledLayer"},
    {"AdjustImageColors2:image", "HoldValue2"},
    {"MakeList4:1", "MakeScaledLayer2"},
    {"MakeScaledLayer:image", "MakeWaveformImage"},
    {"RenderLayersToImage:layers", "MakeList4"},
    {"GetImageWidth:image", "RenderLayersToImage"},
    {"HoldValue2:value", "RenderLayersToImage"},
    {"PublishedOutputs:outputImage", "RenderLayersToImage"},
    {"MakePointsAlongCircle:sides", "GetImageWidth"},
};

// An input report names the port that received it, so its sender has to be looked up in
// kSourceOfInput: In(MakeList4:2) belongs to MakeScaledLayer, not to MakeList4. A started or
// finished record already carries the node's name.
std::string producer(const Record &r)
{
    switch (r.kind) {
    case Kind::Started:
    case Kind::Finished: return r.id;
    // Cuts the port name off: "MakeList4:list" gives "MakeList4".
    case Kind::OutputUpdated: return r.id.substr(0, r.id.find(':'));
    case Kind::InputUpdated: {
        auto it = kSourceOfInput.find(r.id);
        // An input absent from the table gets a key of its own, such as "?Foo:bar". It then
        // appears as an unexpected group in byNode's map and fails the comparison instead of
        // vanishing into another node's list.
        return it == kSourceOfInput.end() ? "?" + r.id : it->second;
    }
    case Kind::EventFinished:
    case Kind::PublishedOutputUpdated: return "PublishedOutputs";
    case Kind::EventDropped: return "ReceiveLiveAudio";
    }
    return "?";
}

/// The records of one event grouped by the node whose step sent them, in order.
std::map<std::string, std::vector<std::string>> byNode(const std::vector<Record> &records)
{
    // Nodes on separate branches may report in a different order from one run to the next, so
    // tests of branching events compare this map. Order still counts within a node: HoldValue2,
    // which steps twice in a time event, gets both steps in one list, one after the other.
    std::map<std::string, std::vector<std::string>> nodes;
    for (const Record &r : records)
        nodes[producer(r)].push_back(zem::test::describe(r));
    return nodes;
}

// Keeps the order across nodes, so it suits events that follow a single path, where the whole
// sequence is fixed.
std::vector<std::string> describeAll(const std::vector<Record> &records)
{
    std::vector<std::string> all;
    for (const Record &r : records)
        all.push_back(zem::test::describe(r));
    return all;
}

// This and the next three helpers spell the text that describe() gives for a record, so expected
// lists can be compared with it as plain strings.
std::string step(const char *node)
{
    return std::string("Started(") + node + ")";
}
std::string done(const char *node)
{
    return std::string("Finished(") + node + ")";
}
// The three fields after the port are event, data and summary. A dash means absent, as for a port
// nobody listens to; a listened port reads "event,data,summary" instead.
std::string out(const char *port)
{
    return std::string("Out(") + port + ",event,-,-)";
}
std::string in(const char *port)
{
    return std::string("In(") + port + ",event,-,-)";
}

/// A node's usual step: started, finished, one output and its targets.
std::vector<std::string> ran(const char *node, const char *output, std::vector<const char *> targets)
{
    // The order is part of the expectation: the node reports finished before its output goes out,
    // and the targets follow in cable order. With no targets, as for MakePointsAlongCircle, the
    // list ends at the output.
    std::vector<std::string> lines = {step(node), done(node), out(output)};
    for (const char *target : targets)
        lines.push_back(in(target));
    return lines;
}

// Names are passed as given, so a wrong one reaches the composition unchanged. An empty vector
// passes a count of 0, which still makes an event that finishes.
void fire(std::vector<const char *> names)
{
    firePublishedInputPortEvent(names.data(), static_cast<uint32_t>(names.size()));
}

/// Two channels of 512 samples: silence, or a tone of that amplitude.
void *makeChannels(double amplitude = 0)
{
    // The list is handed over with the event. The tests check that the composition frees it even
    // when the event is paused, dropped or comes after trigger stop, so a test must not free it
    // after audio().
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    for (int channel = 0; channel < 2; ++channel) {
        ZemAudioSamples samples = ZemAudioSamples_alloc(512);
        // One period is 2π / 0.05, about 126 samples, so the 512 samples hold about four waves.
        // With the default amplitude of 0 they are all zero.
        for (int i = 0; i < 512; ++i)
            samples.samples[i] = amplitude * std::sin(i * 0.05);
        samples.samplesPerSecond = 48000;
        ZemListAppendValue_ZemAudioSamples(list, samples);
    }
    return list;
}

// Stands in for the audio device: it calls the trigger's own function directly, so a test decides
// when buffers arrive. The void pointer lets tests keep the list in a plain static variable.
void audio(void *channels)
{
    Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(static_cast<ZemList_ZemAudioSamples_struct *>(channels));
}

std::string value(const char *port, int serialization = 1)
{
    // The state serves this one read and is freed before the text is used; the text is a separate
    // allocation that the caller frees. A null text becomes "(null)", which differs from "null",
    // the text of a port holding no image.
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    char *text = QuelloraD2Qpx2__compositionGetPortValue(state, port, serialization, 1);
    zemFreeCompositionState(state);
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}

// Gives each test a freshly started composition with a 64 by 48 output and an empty telemetry log,
// and checks afterwards that the number of live heap values is back where it was before the start.
class CompositionEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quad that image layers are drawn on is shared by the process and made at the
        // first layer: make it before the baseline, so that it does not count as a leak.
        ZemMesh_makeQuadWithoutNormals();
        baseline = ZemHeap_getLiveCount();
        // Pause and the listened ports are set from outside the composition, so a value left by an
        // earlier test would carry over; both are reset before the start.
        zem::test::setPaused(false);
        zem::test::setListenedPorts({});
        zem::test::startComposition();
        // Both sizes are 0 after set-up, so a frame could not have the expected 64 by 48 pixels
        // without these. Setting a value also passes it on to the node that uses it, with no event
        // fired.
        setPublishedInputPortValue("width", "64");
        setPublishedInputPortValue("height", "48");
        // Comes after start and sets, so that a test which reads the log directly sees its own
        // events alone.
        zem::test::clearTelemetry();
    }
    void TearDown() override
    {
        // Delays and pause are undone before the stop, so that the composition shuts down under
        // normal conditions and the next test does not inherit them.
        zemSetSchedulingJitter(0);
        zem::test::setPaused(false);
        zem::test::stopComposition();
        // Waits for the count instead of reading it once, then compares, so a value still on its
        // way to being released is not taken for a leak.
        EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline) << "a heap value outlived the composition";
    }
    /// Runs one event and answers its records.
    std::vector<Record> run(void (*start)())
    {
        // Clearing first makes waitForFinished(1) count this event and no earlier one. The start
        // function is a plain function pointer, which a lambda converts to only if it captures
        // nothing; that is why the tests pass their lists and states through static variables.
        zem::test::clearTelemetry();
        start();
        EXPECT_TRUE(zem::test::waitForFinished(1));
        // Nothing is sent after the event is reported finished, except its published output.
        ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
        // The published output is reported after EventFinished, so returning at the first finish
        // could miss the Published record. Once no event is scheduled, the log is complete.
        while (zemGetScheduledEventCount(state) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zemFreeCompositionState(state);
        return zem::test::telemetry();
    }
    size_t baseline = 0;
};

// HoldList2 passes its list on when its update input has an event. An audio event reaches its
// value input instead, so the node runs and stores the list but sends no output, and the event
// ends there.
TEST_F(CompositionEvents, AudioEventStopsAtTheHoldNode)
{
    void *channels = makeChannels();
    static void *pending;
    pending = channels;
    std::vector<Record> records = run([] { audio(pending); });
    std::vector<std::string> expected = {out("ReceiveLiveAudio:receivedChannels"), in("HoldList2:value"),
                                         step("HoldList2"), done("HoldList2"), "EventFinished()"};
    // A single path, so the full order is fixed. There is no Published record, because the event
    // never reaches the outputImage port.
    EXPECT_EQ(describeAll(records), expected);
    // The list waits at the wall, and in the trigger port.
    EXPECT_EQ(value("HoldList2:value"), value("ReceiveLiveAudio:receivedChannels"));
    // Beyond the hold node, its output and the input it feeds still hold the same value.
    EXPECT_EQ(value("HoldList2:heldValue"), value("GetFirstItemInList:list"));
}

// The listened port is the cable's target, yet the source's report carries data and summary too.
// Both describe one value, so the summaries must be equal.
TEST_F(CompositionEvents, AudioEventSummariesOnlyWhereSomeoneListens)
{
    zem::test::setListenedPorts({"HoldList2:value"});
    static void *pending;
    pending = makeChannels();
    std::vector<Record> records = run([] { audio(pending); });
    // Stops the test before records[0] and records[1] are read from a log that is too short.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].kind, Kind::OutputUpdated);
    EXPECT_TRUE(records[0].data);
    EXPECT_EQ(records[1].kind, Kind::InputUpdated);
    EXPECT_TRUE(records[1].data);
    EXPECT_TRUE(records[0].hasSummary);
    EXPECT_EQ(records[0].summary, records[1].summary);
}

// A time event opens both hold nodes and so runs the whole drawing path. Branches overlap in time,
// hence the comparison by node. HoldValue2 steps twice: first its update input sends the previous
// frame on, then the new frame arrives at its value input and is stored without an output.
TEST_F(CompositionEvents, TimeEventRendersAFrameAndFeedsItBack)
{
    std::vector<Record> records = run([] { fire({"time"}); });
    std::map<std::string, std::vector<std::string>> expected = {
        {"PublishedInputs", {in("HoldValue2:update"), in("MakeList14:1"), in("HoldList2:update")}},
        {"MakeList14", ran("MakeList14", "MakeList14:list", {"Multiply:values"})},
        {"Multiply", ran("Multiply", "Multiply:product", {"MakeScaledLayer:rotation", "MakeScaledLayer2:rotation"})},
        {"HoldValue2",
         {step("HoldValue2"), done("HoldValue2"), out("HoldValue2:heldValue"), in("AdjustImageColors2:image"),
          step("HoldValue2"), done("HoldValue2")}},
        {"HoldList2", ran("HoldList2", "HoldList2:heldValue", {"GetFirstItemInList:list"})},
        {"GetFirstItemInList",
         ran("GetFirstItemInList", "GetFirstItemInList:firstItem", {"MakeWaveformImage:samples"})},
        {"MakeWaveformImage", ran("MakeWaveformImage", "MakeWaveformImage:image", {"MakeScaledLayer:image"})},
        {"AdjustImageColors2",
         ran("AdjustImageColors2", "AdjustImageColors2:adjustedImage", {"MakeScaledLayer2:image"})},
        {"MakeScaledLayer2", ran("MakeScaledLayer2", "MakeScaledLayer2:layer", {"MakeList4:1"})},
        {"MakeScaledLayer", ran("MakeScaledLayer", "MakeScaledLayer:layer", {"MakeList4:2"})},
        {"MakeList4", ran("MakeList4", "MakeList4:list", {"RenderLayersToImage:layers"})},
        {"RenderLayersToImage", ran("RenderLayersToImage", "RenderLayersToImage:image",
                                    {"GetImageWidth:image", "HoldValue2:value", "PublishedOutputs:outputImage"})},
        {"GetImageWidth", ran("GetImageWidth", "GetImageWidth:width", {"MakePointsAlongCircle:sides"})},
        {"MakePointsAlongCircle", ran("MakePointsAlongCircle", "MakePointsAlongCircle:positions", {})},
        {"PublishedOutputs", {"EventFinished()", "Published(outputImage,-,data,summary)"}},
    };
    EXPECT_EQ(byNode(records), expected);

    // The new frame is held for the next one and published.
    EXPECT_NE(value("PublishedOutputs:outputImage"), "null");
    // The hold node and the published output were fed by the same cable source, so they must show
    // the same image.
    EXPECT_EQ(value("HoldValue2:value"), value("PublishedOutputs:outputImage"));
    // The width set in SetUp travels through the rendered image: 64 goes in as the render width,
    // is read back from the image, and arrives as the number of sides.
    EXPECT_EQ(value("GetImageWidth:width"), "64");
    EXPECT_EQ(value("MakePointsAlongCircle:sides"), "64");
    // The frame reached the hold node before the event was reported finished.
    size_t fedBack = 0, finished = 0;
    // Positions in the log stand for time. Both records are known to exist from the map comparison
    // above, so the starting zeros are always replaced.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == Kind::InputUpdated && records[i].id == "HoldValue2:value")
            fedBack = i;
        if (records[i].kind == Kind::EventFinished)
            finished = i;
    }
    EXPECT_LT(fedBack, finished);
}

TEST_F(CompositionEvents, ANonFiniteTimeDrawsTheFrameOfTimeZero)
{
    // The rotation is the product of (time, 0): 0 for every time, so every time draws the
    // same first frame.
    struct Case {
        // 1e999 lies far beyond the largest double, about 1.8e308, so it stands for infinity. The
        // zero case must come first, because its frame becomes the one the other three are
        // compared with.
        const char *id, *time;
    } cases[] = {{"zero", "0"}, {"infinite", "1e999"}, {"negative infinite", "-1e999"}, {"not a number", "nan"}};
    std::vector<unsigned char> first;
    for (const Case &c : cases) {
        // Each case draws the first frame of a new start, with no earlier frame fed back.
        zem::test::stopComposition();
        zem::test::startComposition();
        setPublishedInputPortValue("width", "64");
        setPublishedInputPortValue("height", "48");
        setPublishedInputPortValue("time", c.time);
        static void *pending;
        // A tone instead of silence, so that the waveform has a shape to draw. The audio event
        // goes first: its samples wait at HoldList2 until the time event lets them through, and in
        // the other order the frame would be drawn without them.
        pending = makeChannels(0.8);
        run([] { audio(pending); });
        run([] { fire({"time"}); });
        // Ordinary floating-point arithmetic gives NaN for infinity times 0, so a product of "0.0"
        // shows that the non-finite time was not multiplied as it stands.
        EXPECT_EQ(value("Multiply:product"), "0.0") << c.id;
        EXPECT_EQ(value("MakeScaledLayer:rotation"), "0.0") << c.id;
        EXPECT_EQ(value("MakeScaledLayer2:rotation"), "0.0") << c.id;

        ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
        // The data pointer leads to the port's slot, and the slot holds the image. run() has
        // returned, so no event is replacing that image while its pixels are read.
        ZemImage frame = *static_cast<ZemImage *>(zemGetDataForPort(state, "PublishedOutputs:outputImage"));
        zemFreeCompositionState(state);
        ASSERT_NE(frame, nullptr) << c.id;
        // Guards the copy below, which takes 64 * 48 * 4 = 12288 bytes at four bytes per RGBA
        // pixel.
        ASSERT_EQ(frame->pixelsWide * frame->pixelsHigh, 64u * 48u) << c.id;
        const unsigned char *pixels = ZemImage_getBuffer(frame, GL_RGBA);
        ASSERT_NE(pixels, nullptr) << c.id;
        // Copied because the next case stops this composition, and the reference frame has to
        // outlive it.
        std::vector<unsigned char> bytes(pixels, pixels + 64 * 48 * 4);
        if (first.empty()) {
            first = bytes;
            bool drawn = false;
            // Bytes 3, 7, 11 and so on are the alpha values. Without one that is not zero, all
            // four cases could draw an empty frame and still compare equal.
            for (size_t i = 3; i < bytes.size(); i += 4)
                drawn = drawn || bytes[i] != 0;
            EXPECT_TRUE(drawn) << "the frame of time 0 shows the waveform";
        } else {
            EXPECT_EQ(bytes, first) << c.id;
        }
    }
}

// The event enters at AdjustImageColors2 and runs what lies downstream of it. The waveform and
// rotation branches are missing from the expected map: their nodes do not run, and MakeList4 uses
// the layer stored earlier. HoldValue2 steps once, to store the new frame.
TEST_F(CompositionEvents, HueShiftEventRunsOnlyTheNodesItReaches)
{
    run([] { fire({"time"}); });  // a first frame, so that there is an image to shift
    // run() clears the log first, so the records of the first frame are not in the comparison.
    std::vector<Record> records = run([] { fire({"HueShift"}); });
    std::map<std::string, std::vector<std::string>> expected = {
        {"PublishedInputs", {in("AdjustImageColors2:hueShift")}},
        {"AdjustImageColors2",
         ran("AdjustImageColors2", "AdjustImageColors2:adjustedImage", {"MakeScaledLayer2:image"})},
        {"MakeScaledLayer2", ran("MakeScaledLayer2", "MakeScaledLayer2:layer", {"MakeList4:1"})},
        {"MakeList4", ran("MakeList4", "MakeList4:list", {"RenderLayersToImage:layers"})},
        {"RenderLayersToImage", ran("RenderLayersToImage", "RenderLayersToImage:image",
                                    {"GetImageWidth:image", "HoldValue2:value", "PublishedOutputs:outputImage"})},
        {"GetImageWidth", ran("GetImageWidth", "GetImageWidth:width", {"MakePointsAlongCircle:sides"})},
        {"MakePointsAlongCircle", ran("MakePointsAlongCircle", "MakePointsAlongCircle:positions", {})},
        {"HoldValue2", {step("HoldValue2"), done("HoldValue2")}},
        {"PublishedOutputs", {"EventFinished()", "Published(outputImage,-,data,summary)"}},
    };
    EXPECT_EQ(byNode(records), expected);
}

// The time output feeds three cables, and a listener on one of them must not make the others carry
// data: MakeList14:1 alone has data and summary, between two plain reports.
TEST_F(CompositionEvents, OnlyAListenedInputMakesASummary)
{
    zem::test::setListenedPorts({"MakeList14:1"});
    std::vector<Record> records = run([] { fire({"time"}); });
    std::vector<std::string> expected = {in("HoldValue2:update"), "In(MakeList14:1,event,data,summary)",
                                         in("HoldList2:update")};
    EXPECT_EQ(byNode(records)["PublishedInputs"], expected);
}

TEST_F(CompositionEvents, RefreshOpensEveryDoorOutput)
{
    // Run the published-input node's step by hand with an event at its refresh input only.
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    // The step is run outside the scheduler, so the test makes its own event number and sets the
    // flag at port 0, the refresh input, by itself.
    uint64_t eventId = zemGetNextEventId(state);
    ZemNodeContext *node = zemGetNodeContext(state, zem::composition::PublishedInputs);
    zemSetPortContextEvent(zemGetNodeContextPortContext(node, 0), true);
    bool executed = zem::composition::executeNode(state, zem::composition::PublishedInputs, eventId);
    EXPECT_TRUE(executed);
    // Ports 11 to 20 are the node's ten outputs. None of the published inputs has an event here,
    // so the refresh flag alone must have opened them.
    for (uint64_t output = 11; output <= 20; ++output)
        EXPECT_TRUE(zemGetPortContextEvent(zemGetNodeContextPortContext(node, output))) << output;
    zem::composition::transmitNode(state, zem::composition::PublishedInputs, executed);
    std::vector<std::string> targets;
    for (const Record &r : zem::test::telemetry())
        targets.push_back(zem::test::describe(r));
    // Twelve cables for ten outputs: time feeds three inputs and each of the other nine feeds one.
    EXPECT_EQ(targets.size(), 12u);  // every cable of the ten outputs, in cable order
    EXPECT_EQ(targets.front(), in("HoldValue2:update"));
    EXPECT_EQ(targets.back(), in("SelectInput6:which"));
    // A node without input events does nothing and leaves its flags alone.
    zem::test::clearTelemetry();
    // Multiply is fed by MakeList14, which has not run, so the transmission above gave it no
    // event. The step answers false, and passing that on to transmitNode must send nothing.
    EXPECT_FALSE(zem::composition::executeNode(state, zem::composition::Multiply, eventId));
    zem::composition::transmitNode(state, zem::composition::Multiply, false);
    EXPECT_TRUE(zem::test::telemetry().empty());
    // Clear the events the hand-run step left downstream, as their nodes' steps would.
    for (uint64_t n = 0; n < 23; ++n)
        zemResetNodeContextEvents(zemGetNodeContext(state, n));
    zemFreeCompositionState(state);
}

TEST_F(CompositionEvents, EventWithoutInputsStillFinishes)
{
    // Neither name matches: one differs in case, the other has a trailing space. The event still
    // has to be reported finished, or whoever waits for it would wait in vain.
    std::vector<Record> records = run([] { fire({"Width", "time "}); });  // names compare exactly
    EXPECT_EQ(describeAll(records), std::vector<std::string>{"EventFinished()"});
    records = run([] { fire({}); });
    EXPECT_EQ(describeAll(records), std::vector<std::string>{"EventFinished()"});
    records = run([] { fire({"width"}); });
    EXPECT_EQ(byNode(records)["PublishedInputs"], std::vector<std::string>{in("RenderLayersToImage:width")});
}

TEST_F(CompositionEvents, ManualFireReachesNoNode)
{
    static ZemCompositionState *state;
    // Static, so that the lambdas below can use it without a capture.
    state = zemCreateCompositionState(nullptr, "Top");
    std::vector<Record> records =
        run([] { QuelloraD2Qpx2__compositionFireTriggerPortEvent(state, "ManuallyFirableTrigger:spunOff"); });
    EXPECT_EQ(describeAll(records),
              (std::vector<std::string>{"Out(ManuallyFirableTrigger:spunOff,event,-,-)", "EventFinished()"}));
    // While paused, even the output report of the trigger is left out and just the finish remains.
    // TearDown lifts the pause.
    zem::test::setPaused(true);
    records = run([] { QuelloraD2Qpx2__compositionFireTriggerPortEvent(state, "ManuallyFirableTrigger:spunOff"); });
    EXPECT_EQ(describeAll(records), std::vector<std::string>{"EventFinished()"});
    zemFreeCompositionState(state);
}

TEST_F(CompositionEvents, PausedEventsFinishAtOnceAndStoreNothing)
{
    static void *pending;
    pending = makeChannels();
    // One event before the pause puts a known list in the ports, so that the checks below can tell
    // an unchanged value from an empty one.
    run([] { audio(pending); });
    std::string held = value("HoldList2:value");
    std::string frame = value("PublishedOutputs:outputImage");

    zem::test::setPaused(true);
    pending = makeChannels();
    EXPECT_EQ(describeAll(run([] { audio(pending); })), std::vector<std::string>{"EventFinished()"});
    EXPECT_EQ(value("HoldList2:value"), held);
    // The trigger's own port must keep the earlier list too, not just the hold node's input: a
    // paused event is turned away before its list is stored anywhere.
    EXPECT_EQ(value("ReceiveLiveAudio:receivedChannels"), held);
    EXPECT_FALSE(ZemHeap_isRegistered(pending)) << "the paused event's list was not freed";
    EXPECT_EQ(describeAll(run([] { fire({"time"}); })), std::vector<std::string>{"EventFinished()"});
    EXPECT_EQ(value("PublishedOutputs:outputImage"), frame);

    // The published-input nodes were released: a set goes through.
    setPublishedInputPortValue("X", "0.25");
    // The value has already arrived at the next node, although no event was fired for X.
    EXPECT_EQ(value("Make2DPoint:x"), "0.25");
    // Many paused audio events: each gives the trigger's one place back.
    for (int i = 0; i < 50; ++i) {
        // If a paused event kept the trigger's place, the next one would be dropped and run()
        // would not see it finish.
        pending = makeChannels();
        run([] { audio(pending); });
    }
    zem::test::setPaused(false);
    pending = makeChannels();
    // Five records make a complete audio event: the output, the input of HoldList2, its start, its
    // finish, and the event's finish.
    EXPECT_EQ(run([] { audio(pending); }).size(), 5u);
}

TEST_F(CompositionEvents, AudioEventArrivingWhileTheTriggerNodeIsBusyIsDropped)
{
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    uint64_t holder = zemGetNextEventId(state);
    // The lock is taken under a separate event number, so the first audio event has to wait and
    // the overlap does not depend on timing.
    zemLockNode(state, zem::composition::ReceiveLiveAudio, holder);  // an event of our own holds the trigger node
    void *first = makeChannels();
    void *second = makeChannels();
    audio(first);   // taken: its worker waits for the trigger node
    audio(second);  // the first has not left the trigger node: dropped
    std::vector<Record> records = zem::test::telemetry();
    // The drop is reported before audio() returns, so no wait is needed. The first event is still
    // held at its lock and has sent nothing, which leaves exactly one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(zem::test::describe(records[0]), "Dropped(ReceiveLiveAudio:receivedChannels)");
    EXPECT_FALSE(ZemHeap_isRegistered(second)) << "the dropped list was not freed";
    // Lets the first event run. It must finish before tear-down, or its list could still be in use
    // when the live values are counted.
    zemUnlockNode(state, zem::composition::ReceiveLiveAudio);
    EXPECT_TRUE(zem::test::waitForFinished(1));
    zemFreeCompositionState(state);
}

TEST_F(CompositionEvents, ChainsKeepTheirOrderUnderRandomSchedulingDelays)
{
    // Random delays make a missing wait between chains likely to show as records in the wrong
    // order. TearDown sets this back to 0.
    zemSetSchedulingJitter(3000);
    // The chains of the published-input event, their nodes and the chains they wait for.
    struct Chain {
        // Node names as producer() gives them, apart from "HoldValue2 again", which the loop below
        // makes up to tell that node's second step from its first.
        std::vector<std::string> nodes;
        std::vector<int> upstream;
    };
    const std::map<int, Chain> chains = {
        {0, {{"PublishedInputs"}, {}}},
        {1, {{"MakeList14", "Multiply"}, {0}}},
        {3, {{"HoldValue2"}, {0}}},
        {4, {{"HoldList2", "GetFirstItemInList"}, {0}}},
        {5, {{"MakeWaveformImage"}, {0, 4}}},
        {6, {{"AdjustImageColors2"}, {0, 3}}},
        {7, {{"MakeScaledLayer2"}, {0, 1, 6}}},
        {8, {{"MakeScaledLayer"}, {0, 1, 5}}},
        {9, {{"MakeList4"}, {7, 8}}},
        {10, {{"RenderLayersToImage"}, {0, 9}}},
        {12, {{"GetImageWidth", "MakePointsAlongCircle"}, {10}}},
        {13, {{"HoldValue2 again"}, {0, 10}}},
        {14, {{"PublishedOutputs"}, {3, 10, 12, 13}}},
    };
    for (int round = 0; round < 12; ++round) {
        std::vector<Record> records = run([] { fire({"time"}); });
        // The index range of each chain's records (HoldValue2's second step is chain 13).
        std::map<int, std::pair<size_t, size_t>> span;
        // HoldValue2 sends six records in a time event: started, finished, output, input, started,
        // finished. The second start switches the name, so the first four count for chain 3 and
        // the last two for chain 13.
        int holdSteps = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            std::string node = producer(records[i]);
            if (node == "HoldValue2" && records[i].kind == Kind::Started && ++holdSteps == 2)
                node = "HoldValue2 again";
            else if (node == "HoldValue2" && holdSteps == 2)
                node = "HoldValue2 again";
            for (const auto &[index, chain] : chains) {
                if (std::find(chain.nodes.begin(), chain.nodes.end(), node) == chain.nodes.end())
                    continue;
                // A chain's first record opens the range i to i and later ones widen it. Records
                // at 4, 5 and 9 give the range 4 to 9, whatever other chains sent between them.
                auto [it, fresh] = span.try_emplace(index, i, i);
                it->second.first = std::min(it->second.first, i);
                it->second.second = std::max(it->second.second, i);
            }
        }
        // Needed before the comparison below, where span[...] would quietly add a range of 0 to 0
        // for a chain that sent nothing.
        ASSERT_EQ(span.size(), chains.size()) << "round " << round;
        // A chain may begin only after the last record of each chain it waits for. If chain 4 ends
        // at record 14, chain 5 has to start at 15 or later.
        for (const auto &[index, chain] : chains)
            for (int upstream : chain.upstream)
                EXPECT_LT(span[upstream].second, span[index].first)
                    << "chain " << index << " ran before chain " << upstream << " ended, round " << round;
    }
}

TEST_F(CompositionEvents, NoAudioEventAfterTheTriggerStops)
{
    // run() is not used here, because an event that arrives after trigger stop is never reported
    // finished. The list is freed and the log is still empty by the time audio() returns, so not
    // even a drop is reported.
    zemInstanceTriggerStop();
    void *late = makeChannels();
    audio(late);
    EXPECT_TRUE(zem::test::telemetry().empty());
    EXPECT_FALSE(ZemHeap_isRegistered(late));
    zemInstanceTriggerStart();  // so that tear-down stops it as usual
}

}  // namespace
