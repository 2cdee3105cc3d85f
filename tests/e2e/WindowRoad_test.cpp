// The composition's own frames in a graphics window: the real composition executable,
// driven through the runner at 640x360 and listening to a private PulseAudio server playing
// a tone, renders frames; each frame the runner reads is handed to a window's draw callback
// as a pool surface, and the window's content, read back from the private X server, must
// show it pixel for pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e/ZemRoadDriver.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "support/ZemAudioServerFixture.h"

using namespace zemtest;
using namespace zem::road;

namespace {

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

class WindowRoad : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
        if (!ZemAudioServer::toolsPresent()) {
            if (getenv("CI"))
                FAIL() << "pulseaudio, pactl, parec or sox is not installed (CI is set)";
            GTEST_SKIP() << "pulseaudio, pactl, parec or sox is not installed";
        }
        ASSERT_TRUE(server.start()) << server.error();
        server.useInThisProcess();  // the composition process inherits it
    }
    ZemAudioServer server;
};

// A runner frame (RGBA, top row first) as surface pixels (BGRA, bottom row first).
std::vector<uint8_t> surfacePixelsOf(const Frame &frame)
{
    std::vector<uint8_t> pixels(frame.rgba.size());
    for (uint64_t y = 0; y < frame.height; ++y)
        for (uint64_t x = 0; x < frame.width; ++x) {
            const unsigned char *p = frame.at(x, frame.height - 1 - y);
            uint8_t *q = &pixels[4 * (y * frame.width + x)];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    return pixels;
}

}  // namespace

TEST_F(WindowRoad, theRunnersFramesShowPixelForPixel)
{
    ASSERT_TRUE(server.playTone(440, 600, 0.5));
    Road road(kExecutable);
    ASSERT_TRUE(road.started());
    ASSERT_TRUE(road.set("width", "640") && road.set("height", "360") && road.set("Device", "2"));

    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long content = contentXid(window);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(toplevelXid(window)).mapped; }));

    double t = 0;
    uint64_t frames = layerOf(window)->framesDrawn.load();
    for (int shown = 0; shown < 3; ++shown) {
        SCOPED_TRACE("frame shown " + std::to_string(shown));
        // Frames at 60 a second (paced, never required to keep up): three seconds before the
        // first frame shown, so that the tone has reached the composition, then a third.
        Frame frame;
        const auto start = std::chrono::steady_clock::now();
        const int count = shown == 0 ? 180 : 20;
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 60));
            t += 1.0 / 60;
            ASSERT_TRUE(road.fireTime(t)) << "frame " << i << " was not finished";
        }
        frame = road.readFrame();
        ASSERT_EQ(frame.width, 640u);
        ASSERT_EQ(frame.height, 360u);

        const std::vector<uint8_t> pixels = surfacePixelsOf(frame);
        ZemIoSurface surface = makeSurface(640, 360, pixels);
        ASSERT_NE(surface, nullptr);
        callbacks.push(surface);
        ASSERT_TRUE(drawUntil(window, callbacks, ++frames));
        const Screenshot shot = takeScreenshot(content);
        ASSERT_EQ(shot.height, 768);

        // The frame's lower-left corner sits at the content's lower-left corner.
        long differing = 0, coloured = 0;
        for (uint64_t y = 0; y < 360; ++y)
            for (uint64_t x = 0; x < 640; ++x) {
                const unsigned char *p = frame.at(x, y);
                const Rgb seen = shot.at(static_cast<int>(x), shot.height - 360 + static_cast<int>(y));
                coloured += p[0] > 32 || p[1] > 32 || p[2] > 32;
                if (std::abs(seen.r - p[0]) > 1 || std::abs(seen.g - p[1]) > 1 || std::abs(seen.b - p[2]) > 1) {
                    if (differing++ < 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): frame " << int(p[0]) << "," << int(p[1])
                                      << "," << int(p[2]) << ", window " << int(seen.r) << "," << int(seen.g) << ","
                                      << int(seen.b);
                }
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(coloured, 3000) << "the frame should show the waveform";
    }

    closeAndWait(window);
    ZemRelease(window);
    int status = -1;
    EXPECT_TRUE(ZemRunner_stop(road.get(), &status));
    EXPECT_EQ(status, 0);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return runWindowTests({.width = 1280, .height = 1024});
}
