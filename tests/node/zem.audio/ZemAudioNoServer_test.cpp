// No audio server at all: the device lists are empty and every call answers null or empty
// with a log line, without crashing or hanging.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

namespace {

// Zeroed once and never reset, so the checks for exactly 1 in the notices test rely on that test
// running once in the process.
int inputNotices = 0, outputNotices = 0;
// 99 is a count that an empty list cannot give, so a later 0 proves that the callback ran and
// wrote it.
uint64_t lastInputCount = 99, lastOutputCount = 99;
void onInputs(const ZemList_ZemAudioInputDevice list)
{
    ++inputNotices;
    lastInputCount = ZemListGetCount_ZemAudioInputDevice(list);
}
void onOutputs(const ZemList_ZemAudioOutputDevice list)
{
    ++outputNotices;
    lastOutputCount = ZemListGetCount_ZemAudioOutputDevice(list);
}
void neverCalled(const ZemList_ZemAudioSamples) {}

class ZemAudioNoServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZemAudioServer_useNone(); }
    ZemAudioLogCapture log;
};

TEST_F(ZemAudioNoServer, ListsAreEmpty)
{
    ZemList_ZemAudioInputDevice inputs = ZemAudio_getInputDevices();
    ZemList_ZemAudioOutputDevice outputs = ZemAudio_getOutputDevices();
    ASSERT_NE(inputs, nullptr) << "an empty list, not the null list";
    EXPECT_EQ(ZemListGetCount_ZemAudioInputDevice(inputs), 0u);
    EXPECT_EQ(ZemListGetCount_ZemAudioOutputDevice(outputs), 0u);
    // The test holds no reference of its own to a returned list, so it takes one first and then
    // gives it back to let the list go.
    ZemList_ZemAudioInputDevice_retain(inputs);
    ZemList_ZemAudioInputDevice_release(inputs);
    ZemList_ZemAudioOutputDevice_retain(outputs);
    ZemList_ZemAudioOutputDevice_release(outputs);
    EXPECT_EQ(log.count("No audio input devices found."), 1);
    EXPECT_EQ(log.count("No audio output devices found."), 1);
    EXPECT_EQ(zem::audio::pinnedApiName(), "");
}

TEST_F(ZemAudioNoServer, EveryRequestAnswersNullWithALogLine)
{
    // The first three requests fail while looking for a device. The last has a channelCount, so it
    // counts as realised, skips matching and fails only when its stream is opened.
    const struct {
        const char *id, *json, *log;
    } cases[] = {
        {"default", "null", "No audio input device matches"},
        {"by name", R"({"name":"Monitor"})", "No audio input device matches"},
        {"by id", R"({"id":0})", "No audio input device matches"},
        {"realised", R"({"id":0,"name":"Mic","channelCount":2})", "Failed to open the audio device (0): "},
    };
    for (const auto &c : cases) {
        log.clear();
        ZemAudioInputDevice d = ZemAudioInputDevice_makeFromString(c.json);
        ZemAudioInputDevice_retain(d);
        EXPECT_EQ(ZemAudioIn_getShared(d), nullptr) << c.id;
        EXPECT_EQ(log.count(c.log), 1) << c.id;
        ZemAudioInputDevice realized;
        // Realising a request that has a channelCount needs no server: the first three cases
        // answer false, the fourth true.
        EXPECT_EQ(ZemAudioInputDevice_realize(d, &realized), d.channelCount > 0) << c.id;
        // On false nothing is written to realized, which has no initial value, so it may be
        // retained only in the true case.
        if (d.channelCount > 0) {
            ZemAudioInputDevice_retain(realized);
            ZemAudioInputDevice_release(realized);
        }
        ZemAudioInputDevice_release(d);
    }
    log.clear();
    EXPECT_EQ(ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null")), nullptr);
    EXPECT_EQ(log.count("No audio output device matches"), 1);
    // A failed request must not leave a stream counted as open.
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), 0);
    ZemAudioIn_addTrigger(nullptr, neverCalled);
}

TEST_F(ZemAudioNoServer, NoticesStartStopAndReportEmptyLists)
{
    size_t live = ZemHeap_getLiveCount();
    ZemAudio_use();
    // Both triggers are called during this call with the current lists, so the counts can be
    // checked without waiting.
    ZemAudio_addDevicesChangedTriggers(onInputs, onOutputs);
    EXPECT_EQ(inputNotices, 1);
    EXPECT_EQ(outputNotices, 1);
    EXPECT_EQ(lastInputCount, 0u);
    EXPECT_EQ(lastOutputCount, 0u);
    ZemAudio_removeDevicesChangedTriggers(onInputs, onOutputs);
    ZemAudio_disuse();
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
