// The waveform drawing, without GL, and the node around it.

#include "node/zem.audio/zem.audio.image.waveform2.h"
#include "platform/ZemHeap.h"
#include "type/ZemCurve.h"
#include "type/ZemImage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

struct Drawing {
    std::vector<unsigned char> pixels;
    int64_t width = 0, height = 0;
    const unsigned char *at(int64_t row, int64_t column) const { return &pixels[size_t(row * width + column) * 4]; }
};

ZemColor color(float r, float g, float b, float a)
{
    ZemColor c = {r, g, b, a};
    return c;
}

Drawing draw(const std::vector<double> &previous, const std::vector<double> &current, int64_t height,
             double syncAmplitude = 0, double syncCenter = 0, bool attenuate = false, int64_t maximumHeight = 0,
             ZemColor fill = color(1, 0.5f, 0, 1), ZemColor line = color(0, 0, 1, 1))
{
    Drawing d;
    unsigned char *p = zem_audio_image_waveform2_draw(previous.data(), int64_t(previous.size()), current.data(),
                                                      int64_t(current.size()), fill, line, height, syncAmplitude,
                                                      syncCenter, attenuate, maximumHeight, &d.width, &d.height);
    if (p) {
        d.pixels.assign(p, p + size_t(d.width * d.height) * 4);
        free(p);
    }
    return d;
}

TEST(Waveform, SilenceDrawsOnlyTheMiddleRowInTheLineColour)
{
    std::vector<double> silence(512, 0.0);
    Drawing d = draw(silence, silence, 64, 0, 0, false, 0, color(1, 0.5f, 0, 1), color(0.2f, 0.4f, 1, 0.5f));
    ASSERT_EQ(d.width, 512);
    ASSERT_EQ(d.height, 64);
    int64_t half = (64 - 1) / 2;
    for (int64_t row = 0; row < d.height; ++row)
        for (int64_t column = 0; column < d.width; ++column) {
            const unsigned char *p = d.at(row, column);
            if (row == half) {
                // 255 × alpha 0.5 = 127.5, times each channel, truncated (blue, green, red, alpha).
                ASSERT_EQ(p[0], (unsigned char)(127.5 * 1.0)) << column;
                ASSERT_EQ(p[1], (unsigned char)(127.5 * 0.4f)) << column;
                ASSERT_EQ(p[2], (unsigned char)(127.5 * 0.2f)) << column;
                ASSERT_EQ(p[3], 127) << column;
            } else {
                ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << "row " << row << " column " << column;
            }
        }
}

TEST(Waveform, SizesHeightsAndNoSamples)
{
    std::vector<double> full(512, 0.1), part(256, 0.1);
    struct Row {
        const char *id;
        const std::vector<double> &previous, &current;
        int64_t height, maximum, width, expectedHeight;
    } rows[] = {
        {"height 1 draws 3", full, full, 1, 0, 512, 3},
        {"height 2 draws 3", full, full, 2, 0, 512, 3},
        {"negative height draws 3", full, full, -7, 0, 512, 3},
        {"fewer samples than before", full, part, 100, 0, 256, 100},
        {"capped at the largest texture", full, full, 100000, 8192, 512, 8192},
    };
    for (auto &row : rows) {
        Drawing d = draw(row.previous, row.current, row.height, 0, 0, false, row.maximum);
        EXPECT_EQ(d.width, row.width) << row.id;
        EXPECT_EQ(d.height, row.expectedHeight) << row.id;
    }
    // A count of 0 is no samples: no buffer, nothing read.
    int64_t w = -1, h = -1;
    std::vector<double> empty;
    EXPECT_EQ(zem_audio_image_waveform2_draw(full.data(), 512, empty.data(), 0, color(1, 1, 1, 1), color(1, 1, 1, 1),
                                             10, 0, 0, false, 0, &w, &h),
              nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(zem_audio_image_waveform2_draw(nullptr, 512, full.data(), 512, color(1, 1, 1, 1), color(1, 1, 1, 1), 10,
                                             0, 0, false, 0, &w, &h),
              nullptr);
}

// The column of the line's brightest pixel in a row, or −1.
int64_t lineRowOfColumn(const Drawing &d, int64_t column)
{
    int64_t best = -1, bestBlue = 0;
    for (int64_t row = 0; row < d.height; ++row) {
        int blue = d.at(row, column)[0];  // the line is pure blue, the fill has none
        if (blue > bestBlue)
            bestBlue = blue, best = row;
    }
    return best;
}

// A sine whose rising zero crossing is at a known sample: with sync centre 0 the crossing
// lands on column 256; with −1 on column 0.
TEST(Waveform, SyncPutsTheRisingCrossingWhereTheCentreSays)
{
    const double period = 64;
    const int crossing = 700;  // a rising zero crossing, counted over previous + current
    std::vector<double> all(1024);
    for (int n = 0; n < 1024; ++n)
        all[size_t(n)] = std::sin(2 * M_PI * (n - crossing) / period + 1e-9);
    std::vector<double> previous(all.begin(), all.begin() + 512), current(all.begin() + 512, all.end());
    for (double centre : {0.0, -1.0}) {
        Drawing d = draw(previous, current, 129, 0, centre);
        int64_t column = int64_t((centre / 2 + 0.5) * 512);
        int64_t half = (129 - 1) / 2;
        // Just after the crossing the wave is above the centre line, just before below it.
        int64_t rowAfter = lineRowOfColumn(d, column + 4),
                rowBefore = column >= 4 ? lineRowOfColumn(d, column - 4) : -1;
        EXPECT_GT(rowAfter, half) << centre;
        if (rowBefore >= 0) {
            EXPECT_LT(rowBefore, half) << centre;
        }
        // The crossing itself (a sample of about 0) is drawn on column `start`.
        EXPECT_NEAR(double(lineRowOfColumn(d, column)), double(half), 2.0) << centre;
    }
}

TEST(Waveform, ValuesBeyondOneAreDrawnAtTheEdgesAndHighThresholdsStartTheCurrentBuffer)
{
    std::vector<double> loud(512, 3.0);
    Drawing d = draw(loud, loud, 33, 10);  // threshold above every sample: offset 512
    ASSERT_EQ(d.height, 33);
    // The fill runs from the centre to the top row.
    EXPECT_GT(d.at(32, 100)[3], 0);
    std::vector<double> quiet(512, -3.0);
    d = draw(quiet, quiet, 33, 10);
    EXPECT_GT(d.at(0, 100)[3], 0);
}

// A wave that crosses many rows, so that the fill and the line cover most of the image.
std::vector<double> sweep(double phase)
{
    std::vector<double> wave(512);
    for (size_t n = 0; n < wave.size(); ++n)
        wave[n] = 0.9 * std::sin(2 * M_PI * double(n) / 37.0 + phase) + 0.05 * std::sin(double(n) * 1.7);
    return wave;
}

// Colours out of 0..1 are drawn as their clamped value, NaN as 0: the drawing never converts
// a non-finite or out-of-range value to a byte (the sanitizer run stops on that).
TEST(Waveform, ColoursOutOfRangeAreClampedAndNaNIsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char *id;
        ZemColor fill, line, fillClamped, lineClamped;
    } rows[] = {
        {"NaN fill component", color(nan, 0.5f, 0.2f, 1), color(0, 0, 1, 1), color(0, 0.5f, 0.2f, 1),
         color(0, 0, 1, 1)},
        {"NaN fill alpha", color(1, 0.5f, 0.2f, nan), color(0, 0, 1, 1), color(1, 0.5f, 0.2f, 0), color(0, 0, 1, 1)},
        {"infinite fill", color(inf, -inf, 0.5f, inf), color(0, 0, 1, 1), color(1, 0, 0.5f, 1), color(0, 0, 1, 1)},
        {"negative line red", color(1, 0.5f, 0, 1), color(-5, 0.3f, 1, 1), color(1, 0.5f, 0, 1), color(0, 0.3f, 1, 1)},
        {"line above one", color(1, 0.5f, 0, 0.5f), color(7, 0.3f, 1, 3), color(1, 0.5f, 0, 0.5f),
         color(1, 0.3f, 1, 1)},
        {"NaN line", color(1, 0.5f, 0, 1), color(nan, nan, nan, nan), color(1, 0.5f, 0, 1), color(0, 0, 0, 0)},
    };
    std::vector<double> previous = sweep(0), current = sweep(1);
    for (auto &row : rows) {
        Drawing got = draw(previous, current, 97, 0, 0, true, 0, row.fill, row.line);
        Drawing want = draw(previous, current, 97, 0, 0, true, 0, row.fillClamped, row.lineClamped);
        ASSERT_EQ(got.width, 512) << row.id;
        EXPECT_TRUE(got.pixels == want.pixels) << row.id;
    }
}

// The sync centre is limited to −1..1 like any real, and NaN takes the lower limit.
TEST(Waveform, NaNSyncCentreIsTheLowerLimit)
{
    std::vector<double> previous = sweep(0), current = sweep(2);
    Drawing nanCentre = draw(previous, current, 65, 0.1, std::numeric_limits<double>::quiet_NaN());
    Drawing lowest = draw(previous, current, 65, 0.1, -1);
    Drawing middle = draw(previous, current, 65, 0.1, 0);
    EXPECT_TRUE(nanCentre.pixels == lowest.pixels);
    EXPECT_FALSE(nanCentre.pixels == middle.pixels);
    EXPECT_TRUE(draw(previous, current, 65, 0.1, -40).pixels == lowest.pixels);
}

// The fill of each column, worked out from the curve as the drawing's steps say: every
// visited pixel gets trunc(v × component) with v from the linear, eased curve from the
// peak down to 0. With a transparent line the image is the fill alone.
TEST(Waveform, FillValuesComeFromTheCurve)
{
    std::vector<double> previous(512, 0.0), current = sweep(0.5);
    const int64_t H = 201, half = (H - 1) / 2;
    // (Full alpha shows the rounding: 255 × (1 − 4/5) is 50.99… while the curve gives 51.)
    ZemColor fill = color(1, 0.00712596345692873f, 0.027435721829533577f, 1);
    Drawing d = draw(previous, current, H, 2, 1, false, 0, fill, color(0, 0, 0, 0));  // offset 512: `current` as is
    ASSERT_EQ(d.height, H);
    std::vector<unsigned char> want(size_t(d.width * H) * 4, 0);
    // The window starts at the current buffer; before it lie the previous buffer's zeros.
    auto s = [&](int64_t n) { return n < 0 ? 0.0 : current[size_t(std::min<int64_t>(n, 511))]; };
    auto row = [&](double v) { return int64_t(std::clamp(double(half) * (1 + v), 0.0, double(H - 1))); };
    const double peak = double(fill.a) * 255;
    for (int64_t j = 0; j < d.width; ++j) {
        double a = s(j - 1), b = s(j), c = s(j + 1);
        double extreme = b > 0 ? std::max({a, b, c}) : std::min({a, b, c});
        int64_t yb = row(b), ye = row(extreme), step = half < yb ? 1 : -1;
        for (int64_t k = half;; k += step) {
            double v = ZemReal_curve(double(k - yb + step), peak, 0, double(ye - yb + step), ZemCurve_Linear,
                                     ZemCurveEasing_InOut, ZemLoopType_None);
            unsigned char *p = &want[size_t(k * d.width + j) * 4];
            p[0] = (unsigned char)(v * fill.b);
            p[1] = (unsigned char)(v * fill.g);
            p[2] = (unsigned char)(v * fill.r);
            p[3] = (unsigned char)v;
            if (k == ye)
                break;
        }
    }
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i)
        differing += want[i] != d.pixels[i];
    EXPECT_EQ(differing, 0);
}

// The whole image worked out pixel by pixel as the drawing's steps say, for any input: the
// sync offset, then for each column the fill (the curve at every visited row) and the line
// added over it.
std::vector<unsigned char> drawnPixelByPixel(const std::vector<double> &previous, const std::vector<double> &current,
                                             int64_t W, int64_t H, ZemColor fill, ZemColor line, double syncAmplitude,
                                             double syncCenter, bool attenuate)
{
    auto unit = [](float c) { return c > 0 ? (c < 1 ? c : 1) : 0; };
    fill = color(unit(fill.r), unit(fill.g), unit(fill.b), unit(fill.a));
    line = color(unit(line.r), unit(line.g), unit(line.b), unit(line.a));
    const int64_t P = int64_t(previous.size()), C = int64_t(current.size()), half = (H - 1) / 2;
    auto s = [&](int64_t n) {
        return n < P ? previous[size_t(std::max<int64_t>(n, 0))] : current[size_t(std::min(n - P, C - 1))];
    };
    auto row = [&](double v) -> int64_t {
        double r = double(half) * (1 + v);
        return r >= 0 ? int64_t(std::min(r, double(H - 1))) : 0;
    };
    double centre = syncCenter > -1 ? (syncCenter < 1 ? syncCenter : 1) : -1;
    int64_t start = int64_t((centre / 2 + 0.5) * 512), n = start + 1;
    while (n < start + 512 && !(s(n - 1) < syncAmplitude && s(n) >= syncAmplitude))
        ++n;
    std::vector<unsigned char> out(size_t(W * H) * 4, 0);
    const double peak = double(fill.a) * 255, lineValue = 255 * double(line.a);
    for (int64_t j = 0; j < W; ++j) {
        const int64_t i = n - start + j;
        double e = 1 - (1 - std::cos(double(j) / double(W) * 2 * 3.141592653589793)) / 2;
        double at = attenuate ? 1 - e * e : 1;
        double a = s(i - 1) * at, b = s(i) * at, c = s(i + 1) * at;
        double lo = std::min({a, b, c}), hi = std::max({a, b, c});
        int64_t yb = row(b), ye = row(b > 0 ? hi : lo), step = half < yb ? 1 : -1;
        for (int64_t k = half; step > 0 ? k <= ye : k >= ye; k += step) {
            double v = ZemReal_curve(double(k - yb + step), peak, 0, double(ye - yb + step), ZemCurve_Linear,
                                     ZemCurveEasing_InOut, ZemLoopType_None);
            unsigned char *p = &out[size_t(k * W + j) * 4];
            p[0] = (unsigned char)(v * fill.b);
            p[1] = (unsigned char)(v * fill.g);
            p[2] = (unsigned char)(v * fill.r);
            p[3] = (unsigned char)v;
        }
        int64_t ylo = row(lo), yhi = row(hi);
        double duration = double(yhi - ylo) / 2 + 1;
        for (int64_t k = ylo; k <= yhi; ++k) {
            double t = double(k - ylo + 1);
            double v = t <= duration ? lineValue * t / duration : lineValue * (2 - t / duration);
            unsigned char *p = &out[size_t(k * W + j) * 4];
            const double amounts[4] = {v * line.b, v * line.g, v * line.r, v};
            for (int ch = 0; ch < 4; ++ch)
                p[ch] = (unsigned char)std::min(255.0, double(p[ch]) + amounts[ch]);
        }
    }
    return out;
}

// Noise from a fixed seed, `scale` times −1..1.
std::vector<double> noise(unsigned seed, double scale, size_t count = 512)
{
    std::vector<double> v(count);
    for (double &x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = scale * (double(seed >> 8) / double(1u << 23) - 1);
    }
    return v;
}

TEST(Waveform, EveryPixelIsTheFillAndLineOfItsColumn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<double> spiky = noise(7, 0.8);
    spiky[40] = nan, spiky[41] = inf, spiky[300] = -inf, spiky[301] = 4, spiky[302] = -4;
    std::vector<double> square(512);
    for (size_t n = 0; n < square.size(); ++n)
        square[n] = (n / 20) % 2 ? 1.0 : -1.0;
    const std::vector<double> silence(512, 0.0), quietNoise = noise(3, 0.02), loudNoise = noise(11, 1.5);
    struct Row {
        const char *id;
        std::vector<double> previous, current;
        int64_t height;
        double syncAmplitude, syncCenter;
        bool attenuate;
        ZemColor fill, line;
    } rows[] = {
        {"the road's settings on a sweep", sweep(0), sweep(1), 1024, 0.054, 0.1, true,
         color(0.9862515926f, 0.0071259634f, 0.0274357218f, 1), color(0, 0, 0, 1)},
        {"noise filling most rows", noise(1, 1), noise(2, 1), 257, 0, 0, false, color(1, 0.5f, 0.25f, 1),
         color(0.2f, 0.4f, 1, 0.75f)},
        {"noise beyond one, attenuated", loudNoise, noise(12, 1.5), 100, 0.3, -1, true, color(0.3f, 1, 0.6f, 0.5f),
         color(1, 1, 1, 1)},
        {"NaN, infinities and spikes", silence, spiky, 64, -0.2, 1, false, color(1, 1, 1, 1), color(1, 0, 0, 1)},
        {"a square wave at full scale", square, square, 31, 0.5, 0, false, color(0, 1, 1, 1), color(1, 1, 0, 0.3f)},
        {"quiet noise, fewer samples", quietNoise, noise(4, 0.02, 200), 1024, 0, 0.5, true, color(1, 0, 0, 0.8f),
         color(0, 0, 1, 1)},
        {"the smallest image", sweep(2), sweep(3), 3, 0.1, 0, true, color(1, 1, 1, 1), color(1, 1, 1, 1)},
        {"an even height", sweep(4), noise(5, 0.6), 4, 0, 0, false, color(1, 0.2f, 0.1f, 1), color(0, 0, 0, 0)},
    };
    for (const Row &r : rows) {
        Drawing d = draw(r.previous, r.current, r.height, r.syncAmplitude, r.syncCenter, r.attenuate, 0, r.fill,
                         r.line);
        ASSERT_EQ(d.height, std::max<int64_t>(r.height, 3)) << r.id;
        std::vector<unsigned char> want = drawnPixelByPixel(r.previous, r.current, d.width, d.height, r.fill, r.line,
                                                            r.syncAmplitude, r.syncCenter, r.attenuate);
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != d.pixels[i] && !differing++)
                first = i;
        EXPECT_EQ(differing, 0u) << r.id << ": first at row " << first / 4 / size_t(d.width) << ", column "
                                 << first / 4 % size_t(d.width);
    }
}

// The node draws into buffers that earlier images handed back: each image is still exactly
// the drawing of its two buffers, whatever the image before it covered.
TEST(Waveform, NodeImagesFromReusedBuffersHoldOnlyTheirOwnDrawing)
{
    void *instance = zem_audio_image_waveform2__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZemRetain(instance);
    // Loud (the whole image), quiet (a few rows), silence, then loud and quiet again.
    const std::vector<double> buffers[] = {noise(21, 1.2), noise(22, 0.05), std::vector<double>(512, 0.0),
                                           noise(23, 1.0), sweep(0.5)};
    const ZemColor fill = color(1, 0.5f, 0.25f, 1), line = color(0, 0, 1, 1);
    std::vector<double> previous(512, 0.0);
    int step = 0;
    for (const std::vector<double> &current : buffers) {
        ZemAudioSamples samples = ZemAudioSamples_alloc(512);
        std::copy(current.begin(), current.end(), samples.samples);
        ZemImage image = nullptr;
        zem_audio_image_waveform2__nodeInstanceEvent(&instance, samples, fill, line, 300, 0, 0, 1, &image);
        ASSERT_NE(image, nullptr) << step;
        ZemRetain(image);
        const unsigned char *pixels = ZemImage_getBuffer(image, GL_BGRA);
        ASSERT_NE(pixels, nullptr) << step;
        Drawing want = draw(previous, current, 300, 0, 0, true, 0, fill, line);
        ASSERT_EQ(want.pixels.size(), size_t(512 * 300 * 4));
        EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), pixels)) << "image " << step;
        ZemRelease(image);  // its buffer goes back for the next drawing
        previous = current;
        ++step;
    }
    zem_audio_image_waveform2__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

// The composition draws on every `time` event, faster than buffers arrive: once a buffer has
// been drawn against itself, asking again gives the image already made; a new buffer or a
// changed setting draws anew.
TEST(Waveform, NodeAnswersTheSameImageForTheSameDrawing)
{
    const size_t live = ZemHeap_getLiveCount();
    void *instance = zem_audio_image_waveform2__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZemRetain(instance);
    auto buffer = [](const std::vector<double> &values) {
        ZemAudioSamples samples = ZemAudioSamples_alloc(int64_t(values.size()));
        std::copy(values.begin(), values.end(), samples.samples);
        ZemAudioSamples_retain(samples);
        return samples;
    };
    const std::vector<double> zeros(512, 0.0), c = sweep(0.3), d = noise(31, 0.7);
    ZemAudioSamples C = buffer(c), D = buffer(d);
    const ZemColor fill = color(1, 0.5f, 0.25f, 1), line = color(0, 0, 1, 1), otherFill = color(0, 1, 0, 1);
    struct Step {
        const char *id;
        ZemAudioSamples samples;
        ZemColor fill;
        double syncCenter;
        const std::vector<double> &previous, &current;
        int sameAsStep;  // -1: a new image
    } steps[] = {
        {"first buffer, against the start's zeros", C, fill, 0, zeros, c, -1},
        {"the buffer against itself", C, fill, 0, c, c, -1},
        {"the same drawing again", C, fill, 0, c, c, 1},
        {"and again", C, fill, 0, c, c, 1},
        {"another fill colour", C, otherFill, 0, c, c, -1},
        {"another sync centre", C, otherFill, 0.5, c, c, -1},
        {"a new buffer", D, otherFill, 0.5, c, d, -1},
        {"the new buffer against itself", D, otherFill, 0.5, d, d, -1},
        {"repeated", D, otherFill, 0.5, d, d, 7},
    };
    std::vector<ZemImage> images;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &s = steps[i];
        ZemImage image = nullptr;
        zem_audio_image_waveform2__nodeInstanceEvent(&instance, s.samples, s.fill, line, 200, 0, s.syncCenter, 1,
                                                     &image);
        ASSERT_NE(image, nullptr) << s.id;
        ZemRetain(image);
        images.push_back(image);
        if (s.sameAsStep >= 0) {
            EXPECT_EQ(image, images[size_t(s.sameAsStep)]) << s.id;
        } else {
            for (size_t k = 0; k < i; ++k)
                EXPECT_NE(image, images[k]) << s.id << " (step " << k << ")";
        }
        const unsigned char *pixels = ZemImage_getBuffer(image, GL_BGRA);
        ASSERT_NE(pixels, nullptr) << s.id;
        Drawing want = draw(s.previous, s.current, 200, 0, s.syncCenter, true, 0, s.fill, line);
        EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), pixels)) << s.id;
    }
    for (ZemImage image : images)
        ZemRelease(image);
    zem_audio_image_waveform2__nodeInstanceFini(&instance);
    ZemRelease(instance);
    ZemAudioSamples_release(C);
    ZemAudioSamples_release(D);
    // The last image went with the instance, and nothing else stayed.
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(Waveform, NodeKeepsThePreviousBufferAndIgnoresMissingSamples)
{
    size_t live = ZemHeap_getLiveCount();
    void *instance = zem_audio_image_waveform2__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZemRetain(instance);
    ZemAudioSamples samples = ZemAudioSamples_alloc(256);
    for (int i = 0; i < 256; ++i)
        samples.samples[i] = 0.25;
    ZemImage image = nullptr;
    zem_audio_image_waveform2__nodeInstanceEvent(&instance, samples, color(1, 1, 1, 1), color(1, 1, 1, 1), 40, 0, 0, 0,
                                                 &image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide, 256u);  // against the 512 zeros of the start
    EXPECT_EQ(image->pixelsHigh, 40u);
    ZemRetain(image);
    ZemRelease(image);

    // No sample array: nothing is written and the previous samples stay.
    ZemAudioSamples none = {0, nullptr, 48000};
    ZemImage untouched = reinterpret_cast<ZemImage>(0x1);
    zem_audio_image_waveform2__nodeInstanceEvent(&instance, none, color(1, 1, 1, 1), color(1, 1, 1, 1), 40, 0, 0, 0,
                                                 &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<ZemImage>(0x1));
    EXPECT_EQ(static_cast<ZemAudioSamples *>(instance)->samples, samples.samples);

    zem_audio_image_waveform2__nodeInstanceFini(&instance);
    ZemRelease(instance);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
