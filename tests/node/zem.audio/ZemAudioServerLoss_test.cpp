// The audio server is killed while streams run: logged, no crash, no busy loop, and the
// triggers stop being called until the server (and so the device) is back.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <cmath>
#include <mutex>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace std::chrono_literals;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::atomic<int> inputCalls{0}, outputCalls{0};
void onInput(const ZemList_ZemAudioSamples)
{
    ++inputCalls;
}
void onOutput(double)
{
    ++outputCalls;
}

TEST(ZemAudioServerLoss, KillingTheServerStopsTheStreamsQuietly)
{
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    server.playTone(440, 600, 0.5);
    ZemAudioLogCapture log;

    ZemAudioIn in = ZemAudioIn_getShared(ZemAudioInputDevice_makeFromString("null"));
    ZemAudioOut out = ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null"));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ZemAudioIn_addTrigger(in, onInput);
    ZemAudioOut_addTrigger(out, onOutput);
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return inputCalls > 20 && outputCalls > 20; }, 30))
        << "the streams never ran";

    server.killServer();

    // Both streams notice and stop: a stopped stream makes no more callbacks at all.
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return !ZemAudio_isStreamRunning(in) && !ZemAudio_isStreamRunning(out); }))
        << "a stream kept running without its server";
    EXPECT_TRUE(log.has("stopped working")) << "the loss was not logged";
    int inputsAfterStop = inputCalls, outputsAfterStop = outputCalls;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(inputCalls.load(), inputsAfterStop) << "the input trigger is still called";
    EXPECT_EQ(outputCalls.load(), outputsAfterStop) << "the output trigger is still called";

    // Closing the streams of the dead server neither hangs nor crashes.
    ZemAudioIn_removeTrigger(in, onInput);
    ZemAudioOut_removeTrigger(out, onOutput);
    ZemRelease(in);
    ZemRelease(out);
    // The thread that looks for the device may hold a reference a moment longer.
    EXPECT_TRUE(ZemAudioTest_waitFor([] {
        return ZemAudio_getOpenStreamCount() == 0 && ZemAudio_getRecordCount() == 0;
    })) << ZemAudio_getOpenStreamCount() << " streams open";

    // With the server gone every call answers null or empty.
    ZemList_ZemAudioInputDevice devices = ZemAudio_getInputDevices();
    EXPECT_EQ(ZemListGetCount_ZemAudioInputDevice(devices), 0u)
        << (ZemListGetCount_ZemAudioInputDevice(devices) ? ZemListGetValue_ZemAudioInputDevice(devices, 1).name : "");
    ZemList_ZemAudioInputDevice_retain(devices);
    ZemList_ZemAudioInputDevice_release(devices);
    EXPECT_EQ(ZemAudioIn_getShared(ZemAudioInputDevice_makeFromString("null")), nullptr);
    for (const std::string &l : log.lines())
        std::printf("log: %s\n", l.c_str());
}

// The server is killed and started again at the same address: the same records' streams
// (input and output, one device) run again for their users without anyone describing a
// device, and both the stop and the return are logged. The return is timed from the moment
// the restarted server answers; on a loaded machine the best of three tries counts.
TEST(ZemAudioServerLoss, TheSameDeviceIsHeardAgainWhenTheServerComesBack)
{
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    server.playTone(440, 600, 0.5);
    ZemAudioLogCapture log;

    ZemAudioIn in = ZemAudioIn_getShared(ZemAudioInputDevice_makeFromString("null"));
    ZemAudioIn second =
        ZemAudioIn_getShared(ZemAudioInputDevice_makeFromString(R"({"name":"Monitor of ZemNullSink"})"));
    ZemAudioOut out = ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null"));
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(second, in) << "two users of one device share its record";
    ASSERT_NE(out, nullptr);
    ZemAudioIn_addTrigger(in, onInput);
    ZemAudioOut_addTrigger(out, onOutput);
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return inputCalls > 20 && outputCalls > 20; }, 30))
        << "the streams never ran";

    double best = 1e9;
    for (int attempt = 0; attempt < 3 && best > 3.0; ++attempt) {
        log.clear();
        server.killServer();
        ASSERT_TRUE(ZemAudioTest_waitFor([&] {
            return !ZemAudio_isStreamRunning(in) && !ZemAudio_isStreamRunning(out);
        })) << "a stream kept running without its server";
        ASSERT_TRUE(ZemAudioTest_waitFor([&] { return log.count("stopped working") >= 2; }))
            << "the stops were not logged";
        // A few slow looks while the device is absent, and no busy loop: the process uses far
        // less than the time that passes (CPU time, which a loaded machine does not inflate).
        const double cpuBefore = processCpuSeconds();
        std::this_thread::sleep_for(2000ms);
        const double cpuWhileAbsent = processCpuSeconds() - cpuBefore;
        std::printf("attempt %d: %.3f s of CPU in 2 s without the server\n", attempt + 1, cpuWhileAbsent);
        EXPECT_LT(cpuWhileAbsent, 0.6) << "the process keeps busy while the device is absent";

        ASSERT_TRUE(server.restart()) << server.error();
        server.playTone(440, 600, 0.5);
        const auto restarted = std::chrono::steady_clock::now();
        const int inputsBefore = inputCalls, outputsBefore = outputCalls;
        ASSERT_TRUE(
            ZemAudioTest_waitFor([&] { return inputCalls > inputsBefore + 5 && outputCalls > outputsBefore + 5; }, 30))
            << "the device's streams did not come back";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
        std::printf("attempt %d: audio events again %.2f s after the server answered\n", attempt + 1, seconds);
        best = std::min(best, seconds);
        EXPECT_TRUE(ZemAudio_isStreamRunning(in));
        EXPECT_TRUE(ZemAudio_isStreamRunning(out));
        EXPECT_TRUE(log.has("The audio device (Monitor of ZemNullSink) is back; its stream runs again.")) << "input";
        EXPECT_TRUE(log.has("The audio device (ZemNullSink) is back; its stream runs again.")) << "output";
        EXPECT_FALSE(log.has("Failed to open")) << "no device was opened anew";
    }
    EXPECT_LE(best, 3.0) << "the audio came back later than 3 s after the server";
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), 2);

    ZemAudioIn_removeTrigger(in, onInput);
    ZemAudioOut_removeTrigger(out, onOutput);
    ZemRelease(second);
    ZemRelease(in);
    ZemRelease(out);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), 0);
    for (const std::string &l : log.lines())
        std::printf("log: %s\n", l.c_str());
}

// What the input trigger last heard: the number of items of its list, and the level and
// rate of the first item.
struct Heard {
    int lists = 0;
    uint64_t channels = 0;
    double rms = 0, rate = 0;
};
std::mutex heardLock;
Heard heard;

void onHeard(const ZemList_ZemAudioSamples list)
{
    Heard h;
    h.channels = ZemListGetCount_ZemAudioSamples(list);
    ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(list, 1);
    if (h.channels > 0 && s.samples) {
        double sum = 0;
        for (int64_t i = 0; i < s.sampleCount; ++i)
            sum += s.samples[i] * s.samples[i];
        h.rms = std::sqrt(sum / static_cast<double>(s.sampleCount));
        h.rate = s.samplesPerSecond;
    }
    std::lock_guard<std::mutex> g(heardLock);
    h.lists = heard.lists + 1;
    heard = h;
}

Heard lastHeard()
{
    std::lock_guard<std::mutex> g(heardLock);
    return heard;
}

// The server comes back with the same sink in another format: its record's streams (input
// on the monitor, output on the sink) are opened again with the channels the device offers
// now, the tone is heard again on them, and the log says what changed.
TEST(ZemAudioServerLoss, TheSameDeviceInAnotherFormatIsHeardAgainWithIt)
{
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    const struct {
        const char *id;
        unsigned rate, channels;
    } cases[] = {
        {"one channel instead of two", 48000, 1},
        {"96 kHz and one channel", 96000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        ZemAudioServer server;
        ASSERT_TRUE(server.start()) << server.error();
        server.useInThisProcess();
        server.playTone(440, 600, 0.5);
        ZemAudioLogCapture log;

        ZemAudioIn in = ZemAudioIn_getShared(ZemAudioInputDevice_makeFromString("null"));
        ZemAudioOut out = ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null"));
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        ZemAudioIn_addTrigger(in, onHeard);
        ASSERT_TRUE(ZemAudioTest_waitFor([] { return lastHeard().channels == 2 && lastHeard().rms > 0.1; }, 30))
            << "the tone was never heard on two channels";

        server.killServer();
        ASSERT_TRUE(ZemAudioTest_waitFor([&] {
            return !ZemAudio_isStreamRunning(in) && !ZemAudio_isStreamRunning(out);
        })) << "a stream kept running without its server";
        ASSERT_TRUE(ZemAudioTest_waitFor([&] { return log.count("stopped working") >= 2; }))
            << "the stops were not logged";

        ASSERT_TRUE(server.restartWithFormat(c.rate, c.channels)) << server.error();
        server.playTone(440, 600, 0.5);
        const int listsBefore = lastHeard().lists;
        EXPECT_TRUE(ZemAudioTest_waitFor(
            [&] {
                const Heard h = lastHeard();
                return h.lists > listsBefore + 5 && h.channels == c.channels && h.rms > 0.1;
            },
            30))
            << "the tone is not heard again: " << lastHeard().lists - listsBefore << " lists since, of "
            << lastHeard().channels << " items, rms " << lastHeard().rms;
        EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemAudio_isStreamRunning(in) && ZemAudio_isStreamRunning(out); }))
            << "the streams do not run again";
        std::printf("%s: %d lists again, %llu items at %.0f Hz, rms %.3f\n", c.id, lastHeard().lists - listsBefore,
                    static_cast<unsigned long long>(lastHeard().channels), lastHeard().rate, lastHeard().rms);
        const std::string channels = std::to_string(c.channels);
        EXPECT_TRUE(ZemAudioTest_waitFor([&] {
            return log.has("The audio device (Monitor of ZemNullSink) is back with another format; its stream runs "
                           "again with what the device offers now: " +
                           channels + " input and 0 output channels") &&
                   log.has("The audio device (ZemNullSink) is back with another format; its stream runs again with "
                           "what the device offers now: 0 input and " +
                           channels + " output channels");
        })) << "the new format was not logged";
        EXPECT_FALSE(log.has("Failed to open")) << "no device was opened anew";

        ZemAudioIn_removeTrigger(in, onHeard);
        ZemRelease(in);
        ZemRelease(out);
        EXPECT_TRUE(ZemAudioTest_waitFor([] { return ZemAudio_getRecordCount() == 0; }));
        EXPECT_EQ(ZemAudio_getOpenStreamCount(), 0);
        for (const std::string &l : log.lines())
            std::printf("log: %s\n", l.c_str());
    }
}

// A sender that sends two lists a buffer, faster than the device plays: its queue stays
// bounded while the stream runs, and once the stream stops with its server nothing stays
// queued, neither what was queued then nor what is sent while it is stopped.
int fastSender;
std::atomic<ZemAudioOut> fastOut{nullptr};

ZemList_ZemAudioSamples silence()
{
    ZemAudioSamples s = ZemAudioSamples_alloc(256);
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    ZemListAppendValue_ZemAudioSamples(list, s);
    return list;
}

void sendTwice(double)
{
    ZemAudioOut out = fastOut.load();
    ZemAudioOut_sendChannels(out, silence(), &fastSender);
    ZemAudioOut_sendChannels(out, silence(), &fastSender);
}

TEST(ZemAudioServerLoss, OutputQueuedForAStoppedStreamIsReleased)
{
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    ZemAudioLogCapture log;
    // Counted once the records of earlier tests are wholly gone.
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return ZemAudio_getRecordCount() == 0; }));
    const size_t live = ZemHeap_getLiveCount();

    ZemAudioOut out = ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null"));
    ASSERT_NE(out, nullptr);
    fastOut = out;
    ZemAudioOut_addTrigger(out, sendTwice);
    ASSERT_TRUE(ZemAudioTest_waitFor([&] { return log.has("faster than it plays"); }, 30))
        << "the queue never filled: " << ZemAudio_getPendingOutputCount(out) << " lists queued";
    EXPECT_LE(ZemAudio_getPendingOutputCount(out), 32) << "the queue has no bound";

    server.killServer();
    ASSERT_TRUE(ZemAudioTest_waitFor([&] { return !ZemAudio_isStreamRunning(out); }))
        << "the stream kept running without its server";
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemAudio_getPendingOutputCount(out) == 0; }))
        << ZemAudio_getPendingOutputCount(out) << " lists stay queued for a stopped stream";
    for (int k = 0; k < 10; ++k)
        ZemAudioOut_sendChannels(out, silence(), &fastSender);
    EXPECT_EQ(ZemAudio_getPendingOutputCount(out), 0) << "lists sent to a stopped stream are queued";
    EXPECT_EQ(log.count("faster than it plays"), 1) << "logged once";

    ZemAudioOut_removeTrigger(out, sendTwice);
    fastOut = nullptr;
    ZemRelease(out);
    EXPECT_TRUE(ZemAudioTest_waitFor([] { return ZemAudio_getRecordCount() == 0; }));
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemHeap_getLiveCount() == live; }))
        << ZemHeap_getLiveCount() - live << " heap values more than at the start";
}

}  // namespace
