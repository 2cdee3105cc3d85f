// The matching passes of device realisation over a fixed device list, with the default
// device given.

#include <gtest/gtest.h>

#include <string>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"

namespace {

// Device 1 has outputs only, so it is not in the input list.
const char *devicesJson = R"([
    {"id":0,"modelUid":"AppleUSB:1","name":"USB Mic","channelCount":1},
    {"id":2,"modelUid":"BuiltIn:7","name":"Built-in Microphone","channelCount":2},
    {"id":3,"modelUid":"AppleUSB:1","name":"Desk Mic","channelCount":1}
])";

// Each request is parsed from JSON and matched against the same three devices, so a case differs
// from the next only in its request and default id. The expectations are soft, so one failing case
// still lets the others run and names itself through its id text.
TEST(ZemAudioMatching, PassesTable)
{
    // Expected values are device ids, not list positions, and 0 is a real device, which is why no
    // match needs -1. Texts match on a part of the device's text: "Desk" finds "Desk Mic". With
    // "AppleUSB" and "Built-in" no device has both, devices 0 and 3 fit the model and 2 fits the
    // name, and the first in list order, 0, is expected.
    const struct {
        const char *id, *request;
        long defaultId;
        long long expected;  // -1: no match
    } cases[] = {
        {"by id", R"({"id":2})", 0, 2},
        {"id before texts", R"({"id":3,"name":"USB"})", 0, 3},
        {"absent id with a name: by the name", R"({"id":5,"name":"USB"})", 0, 0},
        {"absent id without texts", R"({"id":5})", 0, -1},
        {"model and name together", R"({"modelUid":"AppleUSB","name":"Desk"})", 0, 3},
        {"model or name when none has both", R"({"modelUid":"AppleUSB","name":"Built-in"})", 0, 0},
        {"name only", R"({"name":"Built-in"})", 0, 2},
        {"model only", R"({"modelUid":"BuiltIn"})", 0, 2},
        {"no match, and the default is not used", R"({"modelUid":"Nope","name":"Nope"})", 0, -1},
        {"case matters", R"({"name":"usb mic"})", 0, -1},
        {"nothing gives the default", "null", 2, 2},
        {"empty texts count as nothing", R"({"modelUid":"","name":""})", 3, 3},
        {"a default without inputs gives the first device that has", "null", 1, 0},
        {"no default known", "null", -1, -1},
    };
    // Counted before the list is parsed, so the comparison at the end covers the list, every
    // request and every result.
    size_t live = ZemHeap_getLiveCount();
    ZemList_ZemAudioInputDevice devices = ZemList_ZemAudioInputDevice_makeFromString(devicesJson);
    ZemList_ZemAudioInputDevice_retain(devices);
    ASSERT_EQ(ZemListGetCount_ZemAudioInputDevice(devices), 3u);
    for (const auto &c : cases) {
        ZemAudioInputDevice request = ZemAudioInputDevice_makeFromString(c.request);
        ZemAudioInputDevice_retain(request);
        // No listed device has the id -7, so a changed id after a false return reveals a write to
        // the output.
        ZemAudioInputDevice realized = {-7, nullptr, nullptr, -7};
        bool found = zem::audio::realizeInputAmong(request, devices, c.defaultId, &realized);
        ZemAudioInputDevice_release(request);
        EXPECT_EQ(found, c.expected >= 0) << c.id;
        if (!found) {
            EXPECT_EQ(realized.id, -7) << c.id << ": written on false";
            continue;
        }
        ZemAudioInputDevice_retain(realized);
        EXPECT_EQ(realized.id, c.expected) << c.id;
        // List positions count from 1 while ids start at 0: id 0 sits at position 1. The first
        // device is only a starting value, which keeps the comparisons below defined if an
        // unexpected match was reported.
        ZemAudioInputDevice wanted = ZemListGetValue_ZemAudioInputDevice(devices, 1);
        for (uint64_t i = 1; i <= 3; ++i)
            if (ZemListGetValue_ZemAudioInputDevice(devices, i).id == c.expected)
                wanted = ZemListGetValue_ZemAudioInputDevice(devices, i);
        EXPECT_TRUE(ZemAudioInputDevice_areEqual(realized, wanted)) << c.id << ": all four fields of the device";
        // Compares addresses, since the contents were just found equal: the result must hold its
        // own copy of the name, not share the list's.
        EXPECT_NE(realized.name, wanted.name) << c.id << ": new texts";
        ZemAudioInputDevice_release(realized);
    }

    ZemAudioInputDevice none;
    ZemList_ZemAudioInputDevice empty = ZemListCreate_ZemAudioInputDevice();
    ZemList_ZemAudioInputDevice_retain(empty);
    EXPECT_FALSE(zem::audio::realizeInputAmong(ZemAudioInputDevice_makeFromString("null"), empty, 0, &none))
        << "with no input device present the default fails";
    ZemList_ZemAudioInputDevice_release(empty);
    ZemList_ZemAudioInputDevice_release(devices);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ZemAudioMatching, ARealisedDescriptionIsCopiedUnchanged)
{
    ZemAudioInputDevice request =
        ZemAudioInputDevice_makeFromString(R"({"id":9,"modelUid":"M","name":"N","channelCount":2})");
    ZemAudioInputDevice_retain(request);
    ZemAudioInputDevice realized;
    // A fatal check, because the result has no initial value and must not be retained or compared
    // unless it was filled in.
    ASSERT_TRUE(ZemAudioInputDevice_realize(request, &realized)) << "nothing is listed for it";
    ZemAudioInputDevice_retain(realized);
    EXPECT_TRUE(ZemAudioInputDevice_areEqual(request, realized));
    EXPECT_NE(request.name, realized.name);
    ZemAudioInputDevice_release(realized);
    ZemAudioInputDevice_release(request);
}

}  // namespace
