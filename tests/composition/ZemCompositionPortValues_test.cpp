// Port values by identifier: text forms for every type index, the write flags and the
// references they move, propagation along the data-only paths, firing, releasing, and the
// published-port calls that rest on them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"
#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"
#include "platform/ZemHeap.h"
#include "type/ZemMesh.h"
#include "platform/ZemRuntimeServices.h"
#include "type/ZemImage.h"
#include "type/list/ZemList_ZemReal.h"

namespace {

using zem::test::Kind;
using zem::test::Record;

std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}

class CompositionPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quad that image layers are drawn on is shared by the process and made at the
        // first layer: make it before the baseline, so that it does not count as a leak.
        ZemMesh_makeQuadWithoutNormals();
        baseline = ZemHeap_getLiveCount();
        zem::test::setListenedPorts({});
        zem::test::startComposition();
        state = zemCreateCompositionState(nullptr, "Top");
        zem::test::clearTelemetry();
    }
    void TearDown() override
    {
        zemFreeCompositionState(state);
        zem::test::stopComposition();
        EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline) << "a heap value outlived the composition";
    }
    std::string read(const char *port, int serialization = 1)
    {
        return take(QuelloraD2Qpx2__compositionGetPortValue(state, port, serialization, 1));
    }
    void write(const char *port, const char *text, int threadSafe = 1, int propagate = 0, int telemetry = 0,
               int releaseOld = 1, int parseNew = 1)
    {
        QuelloraD2Qpx2__compositionSetPortValue(state, port, text, threadSafe, propagate, telemetry, releaseOld,
                                                parseNew);
    }
    std::vector<std::string> reports()
    {
        std::vector<std::string> lines;
        for (const Record &r : zem::test::telemetry())
            lines.push_back(zem::test::describe(r));
        return lines;
    }
    bool anyEventFlag()
    {
        for (uint64_t n = 0; n < 23; ++n) {
            ZemNodeContext *node = zemGetNodeContext(state, n);
            for (uint64_t p = 0; p < zemGetNodeContextPortCount(node); ++p)
                if (zemGetPortContextEvent(zemGetNodeContextPortContext(node, p)))
                    return true;
        }
        return false;
    }
    ZemCompositionState *state = nullptr;
    size_t baseline = 0;
};

TEST_F(CompositionPorts, EveryTypeIndexReadsAndWritesAsText)
{
    struct Case {
        uint32_t type;
        const char *port;
        const char *text;
        const char *expected;  // the text form read back, where this build fixes it; else null
    } cases[] = {
        {1, "Make2DPoint:x", "0.5", "0.5"},
        {2, "Get2DTransformTranslation:transform", "{\"translation\":[1,2],\"rotation\":0.5,\"scale\":[1,1]}", nullptr},
        {3, "Make2DTransform:translation", "{\"x\":1,\"y\":2}", nullptr},
        {4, "HoldList2:value", "[]", nullptr},
        {5, "MakeWaveformImage:samples", "{\"samples\":[0.5,1],\"samplesPerSecond\":48000}", nullptr},
        {6, "MakeWaveformImage:height", "77", "77"},
        {7, "Multiply:values", "[1,2.5]", "[1.0,2.5]"},
        {8, "MakeList4:1", "{\"id\":7}", nullptr},
        {9, "RenderLayersToImage:layers", "[]", nullptr},
        {10, "MakeWaveformImage:attenuateEnds", "false", "false"},
        {11, "MakePointsAlongCircle:positions", "[]", nullptr},
        {12, "MakeScaledLayer:anchor", "\"left-top\"", "\"left-top\""},
        {13, "MakeScaledLayer:fixed", "\"vertical\"", "\"vertical\""},
        {14, "MakeWaveformImage:lineColor", "{\"r\":1,\"g\":0.5,\"b\":0,\"a\":1}", nullptr},
        {15, "SelectInput6:option2", "{\"id\":3,\"name\":\"Mic\"}", nullptr},
        {16, "RenderLayersToImage:colorDepth", "\"16bpc\"", "\"16bpc\""},
        {17, "RenderLayersToImage:multisampling", "\"4\"", "\"4\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(zemGetTypeIndexForPort(state, c.port), c.type);
        write(c.port, c.text);
        std::string once = read(c.port);
        EXPECT_NE(once, "(null)");
        if (c.expected) {
            EXPECT_EQ(once, c.expected);
        }
        // The text form reads back to itself.
        write(c.port, once.c_str());
        EXPECT_EQ(read(c.port), once);
        // Only images have a third form; every other type gives its text form.
        EXPECT_EQ(read(c.port, 2), once);
        EXPECT_EQ(read(c.port, 7), once);
        EXPECT_NE(read(c.port, 0), "(null)");
    }

    // Images: the same-process form names a live image.
    ZemImage image = ZemImage_makeClientOwned(
        0x7100001, 0x1908, 4, 3, [](ZemImage) {}, nullptr);
    ZemImage_retain(image);
    char *expected = ZemImage_getString(image);
    write("HoldValue2:value", expected);
    EXPECT_EQ(read("HoldValue2:value"), expected);
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 2);
    std::free(expected);
    write("HoldValue2:value", "null");
    EXPECT_EQ(read("HoldValue2:value"), "null");
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 1);
    ZemImage_release(image);

    // Text that is not valid for the type stores what the type makes of it.
    write("Make2DPoint:x", "abc");
    EXPECT_EQ(read("Make2DPoint:x"), "0.0");
    for (const char *port : {"Get2DTransformTranslation:transform", "Make2DTransform:translation", "Multiply:values",
                             "MakeWaveformImage:samples", "SelectInput6:option1", "HoldList2:value"})
        for (const char *text : {"{\"translation\":5}", "[[[", "{\"samples\":7}", "\"x\"", "", "nan", "[1,{}]"})
            zemSetInputPortValue((std::string(port)).c_str(), text);
    EXPECT_NE(read("Make2DTransform:translation"), "(null)");
}

TEST_F(CompositionPorts, UnknownAndEventOnlyPortsHaveNoValue)
{
    for (const char *port :
         {"PublishedInputs:refresh", "PublishedOutputs:gather", "Nowhere:x", "Multiply:Values", ""}) {
        EXPECT_EQ(read(port), "(null)") << port;
        write(port, "1", 1, 1, 1, 1, 1);
    }
    QuelloraD2Qpx2__compositionFireTriggerPortEvent(state, "Multiply:values");
    EXPECT_TRUE(reports().empty());
}

TEST_F(CompositionPorts, WriteFlagsMoveReferencesAsTheySay)
{
    const char *port = "Multiply:values";
    auto slotList = [&] { return *static_cast<ZemList_ZemReal *>(zemGetDataForPort(state, port)); };

    // parse new + release old: the slot moves from the old list to the new one.
    ZemList_ZemReal before = slotList();  // also held by "MakeList14:list"
    int count = ZemHeap_getReferenceCount(before);
    write(port, "[3]");
    ZemList_ZemReal parsed = slotList();
    EXPECT_EQ(ZemHeap_getReferenceCount(parsed), 1);
    EXPECT_EQ(ZemHeap_getReferenceCount(before), count - 1);

    // parse new only: the old value keeps the slot's reference.
    write(port, "[4]", 1, 0, 0, 0, 1);
    EXPECT_EQ(ZemHeap_getReferenceCount(parsed), 1);
    ZemRelease(parsed);  // the reference the slot no longer names

    // release old only: the value is released and the slot no longer names it.
    ZemList_ZemReal held = slotList();
    ZemRetain(held);
    write(port, nullptr, 1, 0, 0, 1, 0);
    EXPECT_EQ(ZemHeap_getReferenceCount(held), 1);
    EXPECT_EQ(read(port), "null");
    ZemRelease(held);

    // telemetry without parse new: reported with data and no summary.
    zem::test::clearTelemetry();
    write(port, "[1]", 1, 0, 1, 0, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"In(Multiply:values,-,data,-)"});
    write(port, "[1]", 1, 0, 1, 1, 1);
    std::vector<Record> records = zem::test::telemetry();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].hasSummary);

    // Whatever the flags, a thread-safe write leaves the node unlocked.
    EXPECT_EQ(zemGetNodeLockHolder(state, zem::composition::Multiply), 0u);
    write("PublishedInputs:X", "1", 1, 1, 0, 1, 1);
    for (uint64_t n = 0; n < 23; ++n)
        EXPECT_EQ(zemGetNodeLockHolder(state, n), 0u) << n;
}

TEST_F(CompositionPorts, PublishedInputWritePushesAllTenValuesWithoutEvents)
{
    zemSetInputPortValue("PublishedInputs:time", "2.5");
    std::vector<std::string> expected = {
        "In(HoldValue2:update,-,-,-)",
        "In(MakeList14:1,-,-,-)",
        "In(HoldList2:update,-,-,-)",
        "In(RenderLayersToImage:width,-,-,-)",
        "In(RenderLayersToImage:height,-,-,-)",
        "In(MakeWaveformImage:fillColor,-,-,-)",
        "In(MakeScaledLayer2:width,-,-,-)",
        "In(Make2DPoint:x,-,-,-)",
        "In(Make2DPoint:y,-,-,-)",
        "In(MakeScaledLayer:width,-,-,-)",
        "In(AdjustImageColors2:hueShift,-,-,-)",
        "In(SelectInput6:which,-,-,-)",
        "Out(MakeList14:list,-,-,-)",
        "In(Multiply:values,-,-,-)",
        "In(PublishedInputs:time,-,data,summary)",
    };
    EXPECT_EQ(reports(), expected);
    EXPECT_EQ(read("MakeList14:1"), "2.5");
    EXPECT_EQ(read("Multiply:values"), "[2.5,0.0]");
    EXPECT_FALSE(anyEventFlag());

    // A listener gets the value where it listens, and the summary is made for it.
    zem::test::setListenedPorts({"Make2DPoint:x"});
    zem::test::clearTelemetry();
    zemSetInputPortValue("PublishedInputs:X", "0.75");
    bool sawX = false;
    for (const Record &r : zem::test::telemetry())
        if (r.id == "Make2DPoint:x") {
            sawX = true;
            EXPECT_TRUE(r.data);
            EXPECT_TRUE(r.hasSummary);
        }
    EXPECT_TRUE(sawX);
    EXPECT_EQ(read("Make2DPoint:x"), "0.75");

    // A write to an output is overwritten by its input at once.
    zemSetInputPortValue("PublishedInputs:timeOut", "9");
    EXPECT_EQ(read("PublishedInputs:timeOut"), "2.5");
}

TEST_F(CompositionPorts, OtherPropagationsAreLocal)
{
    // Outside the four propagating nodes a write changes only its slot.
    std::string out = read("SelectInput6:out");
    zemSetInputPortValue("SelectInput6:which", "2");
    EXPECT_EQ(read("SelectInput6:which"), "2");
    EXPECT_EQ(read("SelectInput6:out"), out);

    // A write to a list node's list is replaced by the list remade from its items.
    zemSetInputPortValue("MakeList14:1", "4");
    EXPECT_EQ(read("Multiply:values"), "[4.0,0.0]");
    zemSetInputPortValue("MakeList14:list", "[5,6,7]");
    EXPECT_EQ(read("MakeList14:list"), "[4.0,0.0]");
    EXPECT_EQ(read("Multiply:values"), "[4.0,0.0]");
    EXPECT_FALSE(anyEventFlag());
    for (uint64_t n = 0; n < 23; ++n)
        EXPECT_EQ(zemGetNodeLockHolder(state, n), 0u) << n;
}

TEST_F(CompositionPorts, ReleasingPortDataReleasesRetainedTypesOnly)
{
    for (uint64_t type = 0; type <= 18; ++type) {
        SCOPED_TRACE(type);
        const zem::composition::PortType &row = zem::composition::portType((uint32_t)type);
        bool retained = type == 0 || type == 2 || type == 4 || type == 5 || type == 7 || type == 8 || type == 9 ||
                        type == 11 || type == 14 || type == 15;
        EXPECT_EQ(row.retained, retained && type != 18);
    }
    ZemList_ZemReal list = ZemListCreate_ZemReal();
    ZemRetain(list);
    ZemRetain(list);
    ZemList_ZemReal slot = list;
    QuelloraD2Qpx2__compositionReleasePortData(&slot, 7);
    EXPECT_EQ(ZemHeap_getReferenceCount(list), 1);
    EXPECT_EQ(slot, nullptr) << "the released value stayed in the slot";
    ZemList_ZemReal kept = list;
    QuelloraD2Qpx2__compositionReleasePortData(&kept, 6);  // an integer: nothing happens
    QuelloraD2Qpx2__compositionReleasePortData(&kept, 18);
    EXPECT_EQ(ZemHeap_getReferenceCount(list), 1);
    ZemRelease(list);
}

TEST_F(CompositionPorts, FiringTheAudioPortSendsTheHeldListAgain)
{
    zem::test::clearTelemetry();
    QuelloraD2Qpx2__compositionFireTriggerPortEvent(state, "ReceiveLiveAudio:receivedChannels");
    ASSERT_TRUE(zem::test::waitForFinished(1));
    std::vector<Record> records = zem::test::telemetry();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].id, "ReceiveLiveAudio:receivedChannels");

    // Firing the published-input trigger by identifier fires an event with no input marked.
    zem::test::clearTelemetry();
    QuelloraD2Qpx2__compositionFireTriggerPortEvent(state, "PublishedInputsTrigger:spunOff");
    ASSERT_TRUE(zem::test::waitForFinished(1));
    EXPECT_EQ(reports(), std::vector<std::string>{"EventFinished()"});
}

TEST_F(CompositionPorts, PublishedPortCallsNameTheirPortsExactly)
{
    setPublishedInputPortValue("width", "640");
    EXPECT_EQ(take(getPublishedInputPortValue("width", 1)), "640");
    EXPECT_EQ(take(getPublishedInputPortValue("width", 0)), "640");
    EXPECT_EQ(read("RenderLayersToImage:width"), "640");
    EXPECT_EQ(take(getPublishedInputPortValue("Width", 1)), "(null)");
    EXPECT_EQ(take(getPublishedInputPortValue("width ", 1)), "(null)");
    EXPECT_EQ(take(getPublishedOutputPortValue("outputImage", 1)), "null");
    EXPECT_EQ(take(getPublishedOutputPortValue("outputimage", 1)), "(null)");

    zem::test::clearTelemetry();
    setPublishedInputPortValue("Height", "100");
    setPublishedInputPortValue("", "100");
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(take(getPublishedInputPortValue("height", 1)), "0");

    // A set at set-up time (not running) stores only: no locks, no telemetry, no push.
    QuelloraD2Qpx2__compositionSetPublishedInputPortValue(state, "height", "33", false);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(take(getPublishedInputPortValue("height", 1)), "33");
    EXPECT_EQ(read("RenderLayersToImage:height"), "0");
}

}  // namespace
