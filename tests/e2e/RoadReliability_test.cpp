// The road over many frames: the composition process's resident memory stays flat after
// warm-up, and the audio server killed and started again mid-run neither crashes nor hangs
// the composition (every frame still comes, 640x360), which hears the restarted server's
// device again without being told anything. Frames are fired back to back and
// each is read through its interprocess form, as a player reads them.
//
// The composition reaches the audio server through a symbolic link that the test points
// at whichever server runs, so that the restarted server has the same address.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "e2e/ZemRoadDriver.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace zem::road;

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory in quarantine and grow their own tables: the resident
// memory is reported there but not bounded, and fewer frames keep the run short.
constexpr bool kBoundMemory = false;
constexpr int kFrames = 900, kWarmup = 300;
#else
constexpr bool kBoundMemory = true;
constexpr int kFrames = 3000, kWarmup = 1000;
#endif
constexpr long kGrowthBoundKilobytes = 10 * 1024;

// Points `link` at `server`'s socket (replacing what it pointed at in one step).
bool pointAt(const std::string &link, const ZemAudioServer &server)
{
    const std::string target = server.folder() + "/xdg/pulse/native", next = link + ".next";
    std::error_code e;
    std::filesystem::remove(next, e);
    std::filesystem::create_symlink(target, next, e);
    if (e)
        return false;
    std::filesystem::rename(next, link, e);
    return !e;
}

TEST(RoadReliability, MemoryStaysFlatAndTheAudioServerMayComeAndGo)
{
    ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    ZemAudioServer first, second;
    ASSERT_TRUE(first.start()) << first.error();
    first.useInThisProcess();
    ASSERT_TRUE(first.playTone(440, 600, 0.5));
    char linkDir[] = "/tmp/zem-road-XXXXXX";
    ASSERT_NE(mkdtemp(linkDir), nullptr);
    const std::string link = std::string(linkDir) + "/native";
    ASSERT_TRUE(pointAt(link, first));
    setenv("PULSE_SERVER", ("unix:" + link).c_str(), 1);

    Road road(kExecutable);
    ASSERT_TRUE(road.started());
    ASSERT_TRUE(road.set("width", "640") && road.set("height", "360") && road.set("Device", "2"));

    const int killAt = kFrames / 2, restartAt = kFrames / 2 + kFrames / 10;
    long rssWarm = -1, rssEnd = -1, rssMax = 0, audioBeforeKill = 0, audioAfterRestart = 0;
    long finishedAtRestart = 0;
    for (int i = 0; i < kFrames; ++i) {
        if (i == killAt) {
            audioBeforeKill = road.eventsFinished - i;
            first.killServer();
        }
        if (i == restartAt) {
            ASSERT_TRUE(second.start()) << second.error();
            ASSERT_TRUE(second.playTone(440, 600, 0.5));
            ASSERT_TRUE(pointAt(link, second));
            finishedAtRestart = road.eventsFinished - i;
        }
        ASSERT_TRUE(road.fireTime(i / 60.0)) << "frame " << i << " was not finished (the composition hangs)";
        Frame f = road.readFrame();
        ASSERT_FALSE(f.empty()) << "frame " << i;
        ASSERT_EQ(f.width, 640u) << "frame " << i;
        ASSERT_EQ(f.height, 360u) << "frame " << i;
        const long rss = residentKilobytes(road.pid());
        ASSERT_GT(rss, 0) << "the composition process has gone at frame " << i;
        rssMax = std::max(rssMax, rss);
        if (i % (kFrames / 10) == 0)
            std::printf("frame %d: %ld kB\n", i, rss);
        // The resident memory moves by a few megabytes from frame to frame (textures and
        // surfaces come and go in their pools): the largest of a window after warm-up is
        // compared with the largest of the run's last fifth.
        if (i >= kWarmup && i < kWarmup + kFrames / 5)
            rssWarm = std::max(rssWarm, rss);
        if (i >= kFrames - kFrames / 5)
            rssEnd = std::max(rssEnd, rss);
    }
    road.drain(0.5);
    // The device is looked for once a second while it is absent: a short run after the
    // restart (the sanitizer builds) may end before it is heard again.
    for (int i = 0; i < 40 && road.eventsFinished - kFrames - finishedAtRestart <= 0; ++i)
        road.drain(0.5);
    audioAfterRestart = road.eventsFinished - kFrames - finishedAtRestart;
    std::printf("frames %d: largest resident memory %ld kB after warm-up (frames %d to %d), %ld kB in the last fifth "
                "(growth %ld kB, bound %ld kB; largest of the run %ld kB)\n",
                kFrames, rssWarm, kWarmup, kWarmup + kFrames / 5 - 1, rssEnd, rssEnd - rssWarm, kGrowthBoundKilobytes,
                rssMax);
    std::printf("audio events: %ld before the server was killed, %ld after it was started again; %ld dropped\n",
                audioBeforeKill, audioAfterRestart, road.eventsDropped);
    EXPECT_GT(audioBeforeKill, 0) << "no audio reached the composition";
    EXPECT_GT(audioAfterRestart, 0) << "the composition never heard the restarted server";
    if (kBoundMemory) {
        EXPECT_LT(rssEnd - rssWarm, kGrowthBoundKilobytes) << "the composition's memory grows after warm-up";
    }

    int status = -1;
    EXPECT_TRUE(ZemRunner_stop(road.get(), &status));
    EXPECT_EQ(status, 0);
    std::error_code e;
    std::filesystem::remove_all(linkDir, e);
}

}  // namespace
