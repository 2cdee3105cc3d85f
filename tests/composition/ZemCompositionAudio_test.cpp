// The composition with its audio receive node on a real device: a private PulseAudio
// server whose null sink plays a tone, its monitor the default input. Published input
// "Device" 2 selects the second option, the default input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"
#include "composition/ZemComposition_internal.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeServices.h"
#include "support/ZemAudioServerFixture.h"
#include "type/ZemMesh.h"

namespace {

using zem::test::Kind;
using zem::test::Record;

ZemAudioServer *server = nullptr;

size_t audioEvents()
{
    size_t count = 0;
    for (const Record &r : zem::test::telemetry())
        if (r.kind == Kind::OutputUpdated && r.id == "ReceiveLiveAudio:receivedChannels")
            ++count;
    return count;
}

class CompositionAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!ZemAudioServer::toolsPresent())
            return;
        server = new ZemAudioServer();
        if (!server->start()) {
            ADD_FAILURE() << "private PulseAudio: " << server->error();
            delete server;
            server = nullptr;
            return;
        }
        server->useInThisProcess();
        server->playTone(440, 3600, 0.5);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server) {
            if (std::getenv("CI"))
                FAIL() << "pulseaudio, pactl, parec or sox is not installed";
            GTEST_SKIP() << "pulseaudio, pactl, parec or sox is not installed";
        }
        ZemMesh_makeQuadWithoutNormals();  // shared by the process, made before the baseline
        baseline = ZemHeap_getLiveCount();
        zem::test::setPaused(false);
        zem::test::setListenedPorts({});
        zem::test::startComposition();
        setPublishedInputPortValue("width", "64");
        setPublishedInputPortValue("height", "48");
        setPublishedInputPortValue("Device", "2");
        const char *names[] = {"Device"};
        firePublishedInputPortEvent(names, 1);
        zem::test::clearTelemetry();
    }
    void TearDown() override
    {
        if (!server)
            return;
        zem::test::stopComposition();
        EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline) << "a heap value outlived the composition";
    }
    size_t baseline = 0;
};

// With the audio device still delivering buffers from its own thread, trigger stop returns
// only once no firing is under way and no event is in the graph; nothing arrives after.
TEST_F(CompositionAudio, TriggerStopWaitsForAFiringInProgress)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audioEvents() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(audioEvents(), 20u) << "the device's buffers did not reach the composition";
    zemInstanceTriggerStop();
    size_t reported = zem::test::telemetry().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(zem::test::telemetry().size(), reported) << "an event ran after trigger stop returned";
    ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
    EXPECT_EQ(zemGetScheduledEventCount(state), 0u);
    for (uint64_t n = 0; n < zem::composition::kNodeCount; ++n)
        EXPECT_EQ(zemGetNodeLockHolder(state, n), 0u) << n;
    zemFreeCompositionState(state);
    zemInstanceTriggerStart();  // so that tear-down stops it as usual
    // Started again, the node hears the device again.
    size_t before = audioEvents();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audioEvents() < before + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(audioEvents(), before + 5) << "trigger start did not subscribe the node again";
}

// The audio server is killed under the running composition and started again at the same
// address: the composition's device (no new description given) is heard again within 3 s of
// the server answering (the best of three tries, for a loaded machine), and the log says
// when it stopped and when it came back.
TEST_F(CompositionAudio, TheDeviceIsHeardAgainAfterTheServerRestarts)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audioEvents() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(audioEvents(), 20u) << "the device's buffers did not reach the composition";
    double best = 1e9;
    for (int attempt = 0; attempt < 3 && best > 3.0; ++attempt) {
        ZemAudioLogCapture log;
        server->killServer();
        ASSERT_TRUE(ZemAudioTest_waitFor([&] { return log.has("stopped working"); })) << "the stop was not logged";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const size_t silent = audioEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(audioEvents(), silent) << "audio events without a server";

        ASSERT_TRUE(server->restart()) << server->error();
        server->playTone(440, 3600, 0.5);
        const auto restarted = std::chrono::steady_clock::now();
        const size_t before = audioEvents();
        ASSERT_TRUE(ZemAudioTest_waitFor([&] { return audioEvents() >= before + 5; }, 30))
            << "the composition never heard the device again";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
        std::printf("attempt %d: audio events again %.2f s after the server answered\n", attempt + 1, seconds);
        best = std::min(best, seconds);
        EXPECT_TRUE(log.has("The audio device (Monitor of ZemNullSink) is back; its stream runs again."));
    }
    EXPECT_LE(best, 3.0) << "the composition heard the device again later than 3 s after the server";
}

}  // namespace
