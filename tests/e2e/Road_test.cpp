// The whole road, end to end: the real composition executable, driven through the runner
// library, listening to a private PulseAudio server. Frames are read through their
// interprocess form and judged by pixel statistics with wide bounds, never by timing.
//
// Where things are in a 640x360 frame: the waveform image (512x1024) is drawn as a layer
// 0.452 wide (in units where the frame is 2 wide), centred at (0, -0.1): 144.6 pixels wide
// and 289.3 high, centred at column 320 and row 212 (y grows upwards in the scene, rows
// downwards), so it spans columns 248 to 392 and rows 68 to 356. The feedback layer (the
// previous frame, hue-shifted) is 1.98 wide, centred: nearly the whole frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "e2e/ZemRoadDriver.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace zem::road;

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

// The waveform layer's band, with a margin of a few pixels inside.
constexpr int kBandLeft = 252, kBandRight = 388, kBandTop = 72, kBandBottom = 352;
constexpr int kCentreRow = 212;

// The composition's default fill colour (the published input's default); its hue is
// computed here from the colour itself.
constexpr double kFill[3] = {0.9862515926361084, 0.00712596345692873, 0.027435721829533577};

double fillHue()
{
    double hue, saturation;
    hueOf(kFill[0], kFill[1], kFill[2], &hue, &saturation);
    return hue;
}

struct Stats {
    long fillInBand = 0;        // opaque, saturated pixels of the fill colour's hue inside the band
    long fillOutside = 0;       // the same outside the band
    long turnedInBand = 0;      // saturated pixels whose hue is opposite the fill colour's, in the band
    long visibleOffCentre = 0;  // pixels with alpha above 16 more than 8 rows from the centre row
    long visible = 0;           // pixels with alpha above 16
};

Stats measure(const Frame &f)
{
    Stats s;
    const double fill = fillHue(), opposite = std::fmod(fill + 180, 360);
    for (uint64_t y = 0; y < f.height; ++y)
        for (uint64_t x = 0; x < f.width; ++x) {
            const unsigned char *p = f.at(x, y);
            if (p[3] <= 16)
                continue;
            ++s.visible;
            const bool inBand =
                int(x) >= kBandLeft && int(x) <= kBandRight && int(y) >= kBandTop && int(y) <= kBandBottom;
            if (std::abs(int(y) - kCentreRow) > 8)
                ++s.visibleOffCentre;
            double hue, saturation;
            hueOf(p[0], p[1], p[2], &hue, &saturation);
            if (saturation < 0.6 || std::max({p[0], p[1], p[2]}) < 64)
                continue;
            if (hueDistance(hue, fill) < 15 && p[3] > 200)
                ++(inBand ? s.fillInBand : s.fillOutside);
            if (hueDistance(hue, opposite) < 30 && inBand)
                ++s.turnedInBand;
        }
    return s;
}

// The median hue of the saturated, visible pixels right of the waveform's band (columns
// 400 to 480, the band's rows), or -1000 when there are fewer than 200 of them.
double feedbackHue(const Frame &f)
{
    std::vector<double> hues;
    if (f.empty())
        return -1000;
    for (uint64_t y = kBandTop; y <= uint64_t(kBandBottom); ++y)
        for (uint64_t x = 400; x <= 480; ++x) {
            const unsigned char *p = f.at(x, y);
            double hue, saturation;
            hueOf(p[0], p[1], p[2], &hue, &saturation);
            if (p[3] > 64 && saturation > 0.6 && std::max({p[0], p[1], p[2]}) >= 64)
                hues.push_back(hue);
        }
    std::printf("feedback region: %zu saturated pixels\n", hues.size());
    if (hues.size() < 200)
        return -1000;
    // Hues near 0 and 360 are one hue: measure around the first pixel's hue.
    const double around = hues[0];
    for (double &h : hues)
        h = around + std::remainder(h - around, 360.0);
    std::nth_element(hues.begin(), hues.begin() + long(hues.size() / 2), hues.end());
    return std::fmod(hues[hues.size() / 2] + 720, 360.0);
}

void print(const char *what, const Stats &s)
{
    std::printf("%s: fill in band %ld, fill outside %ld, turned in band %ld, visible %ld (%ld off the centre row)\n",
                what, s.fillInBand, s.fillOutside, s.turnedInBand, s.visible, s.visibleOffCentre);
}

class RoadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
        ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
        ASSERT_TRUE(server.start()) << server.error();
        // The composition process inherits this environment.
        server.useInThisProcess();
    }

    // Fires `time` at 60 a second for `frames` frames (paced, never required to keep up),
    // reading every frame; answers the last one. Every frame must come, 640x360.
    Frame play(Road &road, int frames, double &t)
    {
        Frame last;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 60));
            t += 1.0 / 60;
            if (!road.fireTime(t)) {
                ADD_FAILURE() << "frame " << i << " was not finished";
                return Frame{};
            }
            last = road.readFrame();
            if (last.empty() || last.width != 640 || last.height != 360) {
                ADD_FAILURE() << "frame " << i << " is " << last.width << "x" << last.height;
                return Frame{};
            }
        }
        return last;
    }

    ZemAudioServer server;
};

TEST_F(RoadEndToEnd, ToneDrawsTheWaveformInItsBandAndHueShiftTurnsTheFeedback)
{
    ASSERT_TRUE(server.playTone(440, 600, 0.5));
    Road road(kExecutable);
    ASSERT_TRUE(road.started());
    ASSERT_TRUE(road.set("width", "640") && road.set("height", "360") && road.set("Device", "2"));

    // Three seconds at 60 frames a second, hue shift 0.
    double t = 0;
    Frame plain = play(road, 180, t);
    ASSERT_FALSE(plain.empty());
    road.drain(0.2);
    EXPECT_GT(road.eventsFinished - 180, 0) << "no audio event reached the composition";
    Stats before = measure(plain);
    print("hue shift 0", before);
    EXPECT_GT(before.fillInBand, 3000) << "the waveform's fill colour is missing from its band";
    EXPECT_LT(before.fillOutside, 50) << "fill colour outside the waveform's band";
    EXPECT_LT(before.turnedInBand, 50) << "turned hues without a hue shift";
    EXPECT_GT(before.visibleOffCentre, 3000) << "a 440 Hz tone at half level is not a flat line";

    // Hue shift 180: each frame's feedback is the previous frame with its hue turned.
    ASSERT_TRUE(road.set("HueShift", "180") && road.fire({"HueShift"}));
    Frame turned = play(road, 30, t);
    ASSERT_FALSE(turned.empty());
    Stats after = measure(turned);
    print("hue shift 180", after);
    EXPECT_GT(after.fillInBand, 3000) << "the current waveform keeps its fill colour";
    EXPECT_GT(after.turnedInBand, 300) << "the feedback region's hue has not turned";

    // The feedback layer moved 0.3 to the right (96 pixels): right of the waveform's band
    // only feedback shows, the previous frame's waveform. Its hue is the fill colour's
    // without a hue shift, and the opposite one with hue shift 180.
    ASSERT_TRUE(road.set("HueShift", "0") && road.set("X", "0.3") && road.fire({"HueShift", "X"}));
    const double fill = fillHue(), opposite = std::fmod(fill + 180, 360);
    double plainHue = feedbackHue(play(road, 30, t));
    ASSERT_TRUE(road.set("HueShift", "180") && road.fire({"HueShift"}));
    double turnedHue = feedbackHue(play(road, 31, t));
    std::printf("feedback region: hue %.1f without a shift, %.1f with 180 (fill colour's hue %.1f)\n", plainHue,
                turnedHue, fill);
    EXPECT_LT(hueDistance(plainHue, fill), 20);
    EXPECT_LT(hueDistance(turnedHue, opposite), 20);

    int status = -1;
    EXPECT_TRUE(ZemRunner_stop(road.get(), &status));
    EXPECT_EQ(status, 0);
}

// As the player reads: each frame is asked for in the batch of requests that fires the next
// one, and copied while that one renders. The frame so read is byte for byte the frame read
// alone after its output came (not the next one: consecutive frames differ, the tone's
// waveform moving), and every frame fired is read.
TEST_F(RoadEndToEnd, AFrameReadInTheBatchThatFiresTheNextIsThatFramesOwnImage)
{
    ASSERT_TRUE(server.playTone(440, 600, 0.5));
    Road road(kExecutable);
    ASSERT_TRUE(road.started());
    ASSERT_TRUE(road.set("width", "640") && road.set("height", "360") && road.set("Device", "2"));
    // Until the audio stream runs (its events finish besides the frames').
    double t = 0;
    long warm = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         road.eventsFinished - warm < 20 && std::chrono::steady_clock::now() < until; ++warm)
        play(road, 1, t);
    ASSERT_GE(road.eventsFinished - warm, 20) << "no audio event reached the composition";
    constexpr int kFrames = 30;
    long fired = 0, read = 0;
    ASSERT_TRUE(road.fireTime(t += 0.05));
    ++fired;
    Frame previous;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        // 20 frames a second: several audio buffers arrive between two frames.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
        const Frame alone = road.readFrame();
        ASSERT_FALSE(alone.empty()) << "frame " << i;
        uint64_t w = 0, h = 0;
        bool next = false;
        const unsigned char *pixels = road.readFramePixelsThenFireTime(t += 0.05, &w, &h, &next);
        ASSERT_TRUE(next) << "the frame after frame " << i << " was not fired or not finished";
        ++fired;
        ASSERT_NE(pixels, nullptr) << "frame " << i << " could not be read with the next one's firing";
        ++read;
        ASSERT_EQ(w, alone.width);
        ASSERT_EQ(h, alone.height);
        EXPECT_EQ(memcmp(pixels, alone.rgba.data(), alone.rgba.size()), 0)
            << "frame " << i << " read with the next one's firing is not the frame itself";
        EXPECT_TRUE(previous.empty() || previous.rgba != alone.rgba)
            << "frame " << i << " is the image of the frame before";
        previous = alone;
    }
    const Frame last = road.readFrame();  // the last frame fired, read alone
    ASSERT_FALSE(last.empty());
    ++read;
    EXPECT_TRUE(previous.rgba != last.rgba) << "the last frame is the image of the frame before";
    EXPECT_EQ(read, fired);
}

TEST_F(RoadEndToEnd, SilenceDrawsAFlatLine)
{
    // No tone: the default input (the idle sink's monitor) delivers zeros. At the default
    // line size the one-row line of the 1024-row waveform image is minified to 0.28 of a
    // pixel and may vanish, so the waveform layer is drawn as wide as the frame (SizeLine
    // 2: 1280 pixels tall, more than a pixel per image row).
    Road road(kExecutable);
    ASSERT_TRUE(road.started());
    ASSERT_TRUE(road.set("width", "640") && road.set("height", "360") && road.set("Device", "2") &&
                road.set("SizeLine", "2"));
    double t = 0;
    Frame last = play(road, 120, t);
    ASSERT_FALSE(last.empty());
    road.drain(0.2);
    EXPECT_GT(road.eventsFinished - 120, 0) << "no audio event reached the composition";
    Stats s = measure(last);
    print("silence", s);
    EXPECT_EQ(s.fillInBand + s.fillOutside, 0) << "silence drew fill colour";
    // The line, and its feedback copies shrinking towards the frame's centre (row 180):
    // every visible pixel lies between rows 176 and 216, and the line crosses the frame.
    long lineRow = 0, elsewhere = 0;
    for (uint64_t y = 0; y < last.height; ++y)
        for (uint64_t x = 0; x < last.width; ++x) {
            const unsigned char *p = last.at(x, y);
            if (p[3] <= 16)
                continue;
            if (y >= 176 && y <= 216)
                ++lineRow;
            else
                ++elsewhere;
        }
    std::printf("silence: %ld pixels on the line's rows, %ld elsewhere\n", lineRow, elsewhere);
    EXPECT_GT(lineRow, 300) << "the line is missing";
    EXPECT_EQ(elsewhere, 0) << "silence drew more than a flat line";
}

}  // namespace
