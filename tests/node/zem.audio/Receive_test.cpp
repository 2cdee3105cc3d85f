// The live-audio receive node class against a real private PulseAudio server: a null sink
// "ZemNullSink" with a 440 Hz tone playing into it (its monitor is the default input) and a
// second, silent null sink "ZemOther". Whether a stream was reopened is told by the server
// itself: a new capture stream is a new source-output index.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "node/zem.audio/zem.audio.receive.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace std::chrono_literals;

// Shared by the whole suite. It stays null when the audio tools are absent or the server does not
// start.
ZemAudioServer *server = nullptr;
ZemAudioLogCapture *capture = nullptr;
// Receives what pactl prints when it loads the second sink; empty means that the sink is missing.
std::string otherModule;

// What the trigger saw. One trigger function serves every test; `reset` starts afresh.
std::mutex seenLock;
// This vector and the two counters below are touched only under seenLock. The flag and the counter
// after them are atomic because received uses them before it takes the lock.
std::vector<double> firstChannel;
int buffersSeen = 0;
int badBuffers = 0;
std::atomic<bool> stopped{false};
std::atomic<int> callsAfterStop{0};

void reset()
{
    std::lock_guard<std::mutex> g(seenLock);
    firstChannel.clear();
    buffersSeen = 0;
    badBuffers = 0;
    stopped = false;
    callsAfterStop = 0;
}

// Copies the samples out during the call, so nothing of the list is kept afterwards. A malformed
// buffer raises both counters but adds no samples.
void received(ZemList_ZemAudioSamples channels)
{
    if (stopped)
        ++callsAfterStop;
    std::lock_guard<std::mutex> g(seenLock);
    ++buffersSeen;
    if (ZemListGetCount_ZemAudioSamples(channels) < 1) {
        ++badBuffers;
        return;
    }
    ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(channels, 1);
    if (s.sampleCount != 512 || !s.samples) {
        ++badBuffers;
        return;
    }
    firstChannel.insert(firstChannel.end(), s.samples, s.samples + s.sampleCount);
}

int seen()
{
    std::lock_guard<std::mutex> g(seenLock);
    return buffersSeen;
}

// Returns fewer than count when not enough has arrived, so callers wait for the size before they
// measure.
std::vector<double> lastSamples(size_t count)
{
    std::lock_guard<std::mutex> g(seenLock);
    if (firstChannel.size() < count)
        return firstChannel;
    return std::vector<double>(firstChannel.end() - long(count), firstChannel.end());
}

// The server's capture streams (source outputs) by index, less the fixture's keeper.
std::set<std::string> captureStreams()
{
    std::string text;
    // In the short listing each line is one stream and its first field is the index. Comparing
    // sets of indices notices a stream that was closed and reopened, which a mere count would
    // miss.
    server->pactl({"list", "short", "source-outputs"}, &text);
    std::set<std::string> indices;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index;
        if (fields >> index)
            indices.insert(index);
    }
    return indices;
}

// The text "null" gives the description that the tests use for the default input.
ZemAudioInputDevice device(const char *json)
{
    return ZemAudioInputDevice_makeFromString(json);
}

class ReceiveLiveAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        capture = new ZemAudioLogCapture();
        if (!ZemAudioServer::toolsPresent())
            return;
        server = new ZemAudioServer();
        // Deleting the server and clearing the pointer puts a failed start in the same state as
        // missing tools.
        if (!server->start()) {
            ADD_FAILURE() << "private PulseAudio: " << server->error();
            delete server;
            server = nullptr;
            return;
        }
        // Has to come before the first test opens a stream, so that the process talks to the
        // private server.
        server->useInThisProcess();
        server->playTone(440, 3600, 0.5);
        // The description matters: the monitor of this sink is later asked for by the name
        // "Monitor of ZemOther".
        server->pactl({"load-module", "module-null-sink", "sink_name=zemother", "rate=48000",
                       "sink_properties=device.description=ZemOther"},
                      &otherModule);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete capture;
        capture = nullptr;
    }
    void SetUp() override
    {
        ZEM_SKIP_WITHOUT_AUDIO_TOOLS(server);
        // The trigger's records and the captured log outlive a single test, so both are cleared
        // before each one.
        reset();
        capture->clear();
    }
};

TEST_F(ReceiveLiveAudio, TriggerStartHearsTheDefaultDeviceInBuffersOf512AndStopEndsIt)
{
    // Later counts are compared with this one, so streams that are already open do not disturb the
    // test.
    const int streamsBefore = ZemAudio_getOpenStreamCount();
    void *instance = zem_audio_receive__nodeInstanceInit(device("null"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), streamsBefore + 1) << "init asks for the device's input";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen(), 0) << "no buffer before trigger start";

    zem_audio_receive__nodeInstanceTriggerStart(&instance, received);
    // More than 150 buffers are at least 151 * 512 = 77312 samples, so the last 48000 begin 29312
    // samples or more into the recording and leave out the start of the stream.
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return lastSamples(48000).size() >= 48000 && seen() > 150; }, 30))
        << "no audio arrived";
    {
        std::lock_guard<std::mutex> g(seenLock);
        EXPECT_EQ(badBuffers, 0) << "every buffer holds 512 samples of at least one channel";
    }
    const std::vector<double> last = lastSamples(48000);
    EXPECT_NEAR(ZemAudioMeasure_frequency(last, 48000), 440.0, 2.0);
    EXPECT_NEAR(ZemAudioMeasure_peak(last), 0.5, 0.05);

    zem_audio_receive__nodeInstanceTriggerStop(&instance, received);
    // Set only after trigger stop has returned, so a call that was still running during the stop
    // is not counted. At 48000 samples a second, the half second that follows would bring about 47
    // buffers if the trigger were still attached.
    stopped = true;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(callsAfterStop.load(), 0) << "the trigger was called after trigger stop";

    // Fini comes before the release, since it still needs the instance to let the input go.
    zem_audio_receive__nodeInstanceFini(&instance);
    ZemRelease(instance);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), streamsBefore) << "fini lets the input go";
}

TEST_F(ReceiveLiveAudio, TheSameDeviceAgainKeepsTheStreamAndTheTrigger)
{
    void *instance = zem_audio_receive__nodeInstanceInit(device("null"));
    ASSERT_NE(instance, nullptr);
    zem_audio_receive__nodeInstanceTriggerStart(&instance, received);
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return seen() > 20; }, 30)) << "no audio arrived";
    // Taken once audio is flowing, so the device's stream is certain to be in the set.
    const std::set<std::string> streams = captureStreams();
    const int openStreams = ZemAudio_getOpenStreamCount();

    // Equal descriptions, through both paths, several times; each a new description record.
    for (int i = 0; i < 3; ++i) {
        zem_audio_receive__nodeInstanceEvent(&instance, received, device("null"));
        zem_audio_receive__nodeInstanceTriggerUpdate(&instance, received, device("null"));
    }
    EXPECT_EQ(captureStreams(), streams) << "the device's stream was closed and opened again";
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), openStreams);

    // The trigger is still on the input, and on it once: one stop ends it.
    const int before = seen();
    // Twenty further buffers of 512 samples take about 0.2 s at 48000 a second; the 30 s are only
    // the limit for a slow machine.
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return seen() > before + 20; }, 30)) << "the trigger was removed";
    zem_audio_receive__nodeInstanceTriggerStop(&instance, received);
    stopped = true;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(callsAfterStop.load(), 0) << "the trigger was added more than once";

    zem_audio_receive__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

TEST_F(ReceiveLiveAudio, ANewDeviceThroughTheEventBeforeTriggerStartChangesNothing)
{
    ASSERT_FALSE(otherModule.empty()) << "the second sink was not loaded";
    void *instance = zem_audio_receive__nodeInstanceInit(device("null"));
    ASSERT_NE(instance, nullptr);
    const std::set<std::string> streams = captureStreams();
    // Before trigger start the event must not switch devices, so the stream set has to stay as it
    // was after init.
    zem_audio_receive__nodeInstanceEvent(&instance, received, device(R"({"name":"Monitor of ZemOther"})"));
    EXPECT_EQ(captureStreams(), streams) << "the event opened the other device";

    // Started, the node hears the tone of the initial device, not the silent other one.
    zem_audio_receive__nodeInstanceTriggerStart(&instance, received);
    // 101 buffers hold 51712 samples, so the 24000 measured ones leave out at least the first
    // 27712.
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return lastSamples(24000).size() >= 24000 && seen() > 100; }, 30))
        << "no audio arrived";
    const std::vector<double> last = lastSamples(24000);
    EXPECT_NEAR(ZemAudioMeasure_frequency(last, 48000), 440.0, 2.0);
    // A sine with a peak of 0.5 has an RMS of about 0.35, while the other sink would give nearly
    // 0.
    EXPECT_GT(ZemAudioMeasure_rms(last), 0.2);

    // Once started, the same event moves the trigger to the other (silent) device.
    zem_audio_receive__nodeInstanceEvent(&instance, received, device(R"({"name":"Monitor of ZemOther"})"));
    // Comes after the event, so that no buffer of the old device stays in the record. A reset
    // before it would let the tone back in and spoil the silence check.
    reset();
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return lastSamples(24000).size() >= 24000; }, 30))
        << "no audio from the other device";
    EXPECT_LT(ZemAudioMeasure_peak(lastSamples(24000)), 0.01) << "still hearing the tone";

    zem_audio_receive__nodeInstanceTriggerStop(&instance, received);
    zem_audio_receive__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

TEST_F(ReceiveLiveAudio, ADeviceThatMatchesNothingGivesNoAudioAndNoError)
{
    const int streamsBefore = ZemAudio_getOpenStreamCount();
    const std::set<std::string> streams = captureStreams();
    // The composition's first option: a microphone this machine does not have.
    void *instance = zem_audio_receive__nodeInstanceInit(
        device(R"({"modelUid":"AppleHDA:128","name":"Apple Inc.: Micr\u00f3fono integrado"})"));
    // Init succeeds even when no device matches; the instance simply has no input yet.
    ASSERT_NE(instance, nullptr);
    zem_audio_receive__nodeInstanceTriggerStart(&instance, received);
    zem_audio_receive__nodeInstanceTriggerUpdate(&instance, received, device(R"({"name":"Nothing like it"})"));
    // One second would bring about 93 buffers if any device had been opened.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(seen(), 0);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), streamsBefore);
    EXPECT_EQ(captureStreams(), streams);
    EXPECT_FALSE(capture->has("Failed to open")) << "nothing was opened, so nothing failed";
    EXPECT_FALSE(capture->has("Error"));

    // A device that does match, given later, is heard.
    zem_audio_receive__nodeInstanceTriggerUpdate(&instance, received, device("null"));
    // The trigger was started while there was no input, so this shows that the instance remembers
    // it and attaches it once a device matches.
    EXPECT_TRUE(ZemAudioTest_waitFor([] { return seen() > 10; }, 30)) << "the default device was not heard";
    zem_audio_receive__nodeInstanceTriggerStop(&instance, received);
    zem_audio_receive__nodeInstanceFini(&instance);
    ZemRelease(instance);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), streamsBefore);
}

// Covers a holder that contains null for each call after init, and for fini a null holder as well.
// No call may reach the trigger.
TEST_F(ReceiveLiveAudio, NullHolderIsHarmless)
{
    void *nothing = nullptr;
    zem_audio_receive__nodeInstanceTriggerStart(&nothing, received);
    zem_audio_receive__nodeInstanceEvent(&nothing, received, device("null"));
    zem_audio_receive__nodeInstanceTriggerUpdate(&nothing, received, device("null"));
    zem_audio_receive__nodeInstanceTriggerStop(&nothing, received);
    zem_audio_receive__nodeInstanceFini(&nothing);
    zem_audio_receive__nodeInstanceFini(nullptr);
    EXPECT_EQ(seen(), 0);
}

}  // namespace
