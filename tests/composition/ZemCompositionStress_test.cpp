// A bounded stress run: audio events from a fake source at about 94 per second, 2000 time
// events and random published-input sets and fires from other threads, all at once, under a
// watchdog. No deadlock, every event finished exactly once, the heap back to its baseline.

#include <gtest/gtest.h>
#include "type/ZemMesh.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"
#include "composition/ZemComposition_internal.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeServices.h"

#include "type/list/ZemList_ZemAudioSamples.h"

namespace {

using zem::test::Kind;
using zem::test::Record;

void *makeChannels()
{
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    ZemAudioSamples samples = ZemAudioSamples_alloc(512);
    for (int i = 0; i < 512; ++i)
        samples.samples[i] = (i % 64) / 32.0 - 1;
    samples.samplesPerSecond = 48000;
    ZemListAppendValue_ZemAudioSamples(list, samples);
    return list;
}

/// Aborts the process (with a message) when the run takes far longer than it may.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              auto deadline = std::chrono::steady_clock::now() + limit;
              while (!done_.load()) {
                  if (std::chrono::steady_clock::now() > deadline) {
                      std::fprintf(stderr, "watchdog: the stress run is stuck (deadlock?)\n");
                      std::abort();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(CompositionStress, AudioTimeEventsAndSetsTogether)
{
    // The quad that image layers are drawn on is shared by the process and made at the
    // first layer: make it before the baseline, so that it does not count as a leak.
    ZemMesh_makeQuadWithoutNormals();
    size_t baseline = ZemHeap_getLiveCount();
    zem::test::setPaused(false);
    zem::test::setListenedPorts({"MakeList14:1", "RenderLayersToImage:image", "HoldList2:value"});
    Watchdog watchdog(std::chrono::seconds(500));
    zem::test::startComposition();
    setPublishedInputPortValue("width", "32");
    setPublishedInputPortValue("height", "16");
    zem::test::clearTelemetry();
    zemSetSchedulingJitter(200);

    constexpr int kTimeEvents = 2000;
    std::atomic<bool> running{true};
    std::atomic<int> audioFired{0}, setsDone{0}, extraFires{0};

    std::thread audio([&] {
        // About 94 buffers a second (48000 / 512), as the audio thread delivers them.
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            Top__QuelloraD2Qpx2__ReceiveLiveAudio__receivedChannels(
                static_cast<ZemList_ZemAudioSamples_struct *>(makeChannels()));
            audioFired.fetch_add(1);
            next += std::chrono::microseconds(10667);
            std::this_thread::sleep_until(next);
        }
    });
    std::thread setter([&] {
        std::mt19937 random(7);
        const char *names[] = {"X", "Y", "HueShift", "SizeLine", "SizeFeedback", "FillColor", "width", "Device"};
        const char *values[] = {"0.1", "0.9", "45", "0.3", "2", "{\"r\":0,\"g\":1,\"b\":0,\"a\":1}", "24", "2"};
        while (running.load()) {
            size_t i = random() % 8;
            setPublishedInputPortValue(names[i], values[i]);
            setsDone.fetch_add(1);
            if (random() % 4 == 0) {
                const char *fired[] = {names[i]};
                firePublishedInputPortEvent(fired, 1);
                extraFires.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int i = 0; i < kTimeEvents; ++i) {
        const char *time[] = {"time"};
        firePublishedInputPortEvent(time, 1);
    }
    running = false;
    audio.join();
    setter.join();

    // Every published event, and every audio event that was not dropped, finishes.
    size_t dropped = 0;
    for (const Record &r : zem::test::telemetry())
        dropped += r.kind == Kind::EventDropped;
    size_t expected = kTimeEvents + extraFires.load() + (audioFired.load() - dropped);
    ASSERT_TRUE(zem::test::waitForFinished(expected, 400)) << "not every event finished";
    zemSetSchedulingJitter(0);
    zem::test::stopComposition();

    // ... exactly once each, and nothing after the stop.
    std::map<uint64_t, int> finished;
    for (const Record &r : zem::test::telemetry())
        if (r.kind == Kind::EventFinished)
            ++finished[r.eventId];
    EXPECT_EQ(finished.size(), expected);
    for (const auto &[id, count] : finished)
        EXPECT_EQ(count, 1) << "event " << id;
    std::printf("%d time events, %d extra fires, %d audio buffers (%zu dropped), %d sets\n", kTimeEvents,
                extraFires.load(), audioFired.load(), dropped, setsDone.load());
    EXPECT_EQ(zem::test::waitForLiveCount(baseline), baseline) << "a heap value outlived the composition";
}

}  // namespace
