// Blur, resize and colour mapping, checked against ImageMagick run on the same input.

#include "library/ZemImageBlur.h"
#include "library/ZemImageResize.h"
#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemColor.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds small generated pictures through the blur, resize and colour mapping filters and measures
// how far the results are from a reference. The pictures are plain RGB arrays: toImage turns one
// into a ZemImage for the filter, and fromImage reads the result back. For the same array, magick
// writes a PPM file, runs convert and reads its output, and meanAbsoluteDifference compares the
// two. Exact sizes, weights, alpha values and null results are checked directly, without
// ImageMagick. Images and filter objects are retained after they are made and released when the
// test is done with them.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // r, g, b per pixel, rows in image order
};

std::string scratch(const std::string &name)
{
    // The directory is made once, on the first call, and remembered for the rest. A failure is
    // recorded, but the path is still answered, so the tests then fail on their missing files.
    static const std::string dir = [] {
        std::string d = std::string(ZEM_BINARY_DIR) + "/filter-test";
        std::string command = "mkdir -p '" + d + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot make " << d;
        return d;
    }();
    return dir + "/" + name;
}

void writePpm(const std::string &path, const Rgb &image)
{
    std::ofstream out(path, std::ios::binary);
    // The P6 header is text: magic, width, height and the maximum value 255, then a single
    // newline, after which raw bytes follow. The stream is opened as binary so that none of those
    // bytes is translated.
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(image.pixels.data()), std::streamsize(image.pixels.size()));
}

Rgb readPpm(const std::string &path)
{
    Rgb image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> image.width >> image.height >> maximum;
    // Exactly one whitespace byte separates the header from the pixels. Leaving it in would shift
    // each channel by one, and skipping whitespace in general could swallow pixel bytes that look
    // like spaces.
    in.get();
    // A file that is missing or in another form gives an empty picture, which
    // meanAbsoluteDifference reports as a failure.
    if (magic != "P6" || maximum != 255)
        return Rgb();
    image.pixels.resize(size_t(image.width) * size_t(image.height) * 3);
    in.read(reinterpret_cast<char *>(image.pixels.data()), std::streamsize(image.pixels.size()));
    return image;
}

// Runs ImageMagick on `input` and answers its output.
Rgb magick(const Rgb &input, const std::string &arguments, const std::string &name)
{
    std::string in = scratch(name + "-in.ppm"), out = scratch(name + "-out.ppm");
    writePpm(in, input);
    // The depth of 8 makes convert write the maximum of 255 that readPpm insists on. Error
    // messages go into a log beside the output, and the name keeps the files of different cases
    // apart.
    std::string command = "convert '" + in + "' " + arguments + " -depth 8 'ppm:" + out + "' 2>'" + out + ".log'";
    if (system(command.c_str()) != 0) {
        ADD_FAILURE() << "ImageMagick failed: " << command;
        return Rgb();
    }
    return readPpm(out);
}

ZemImage toImage(const Rgb &rgb)
{
    // Allocated with malloc because the image is given free as the function to release its buffer;
    // this function must not free it as well.
    auto *bgra = static_cast<unsigned char *>(malloc(size_t(rgb.width) * size_t(rgb.height) * 4));
    for (size_t i = 0; i < size_t(rgb.width) * size_t(rgb.height); ++i) {
        // The image is declared as BGRA, so red and blue change places. Alpha is set to 255, since
        // the RGB input has none.
        bgra[i * 4 + 0] = rgb.pixels[i * 3 + 2];
        bgra[i * 4 + 1] = rgb.pixels[i * 3 + 1];
        bgra[i * 4 + 2] = rgb.pixels[i * 3 + 0];
        bgra[i * 4 + 3] = 255;
    }
    return ZemImage_makeFromBuffer(bgra, GL_BGRA, uint64_t(rgb.width), uint64_t(rgb.height), ZemImageColorDepth_8bpc,
                                   free);
}

// The alpha channel has no place in an RGB picture, so it is handed out separately to callers that
// ask for it. A null image or an unreadable buffer gives an empty picture.
Rgb fromImage(ZemImage image, std::vector<unsigned char> *alpha = nullptr)
{
    Rgb rgb;
    if (!image)
        return rgb;
    rgb.width = int(image->pixelsWide);
    rgb.height = int(image->pixelsHigh);
    const unsigned char *rgba = ZemImage_getBuffer(image, GL_RGBA);
    if (!rgba)
        return Rgb();
    size_t count = size_t(rgb.width) * size_t(rgb.height);
    rgb.pixels.resize(count * 3);
    if (alpha)
        alpha->resize(count);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            rgb.pixels[i * 3 + size_t(c)] = rgba[i * 4 + size_t(c)];
        if (alpha)
            (*alpha)[i] = rgba[i * 4 + 3];
    }
    return rgb;
}

double meanAbsoluteDifference(const Rgb &a, const Rgb &b)
{
    // Two empty pictures have equal sizes but would lead to a division by zero below, so they fail
    // as well. The huge answer also exceeds any bound the caller compares it with.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        ADD_FAILURE() << "sizes differ: " << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
        return 1e9;
    }
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    // The mean is taken over channel values, not pixels: if one channel of each pixel is off by 3,
    // the answer is 1.
    return sum / double(a.pixels.size());
}

// A white square on black with a coloured stripe: sharp edges show the kernel's shape.
Rgb squareImage(int w, int h)
{
    Rgb image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h) * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // At 64 × 48 the square covers columns 16 to 47 and rows 12 to 35. The stripe covers
            // columns 30 to 33 over the full height and is written second, so it replaces the
            // white where they cross.
            if (x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4)
                p[0] = p[1] = p[2] = 255;
            if (x >= w / 2 - 2 && x < w / 2 + 2)
                p[0] = 255, p[1] = 40, p[2] = 0;
        }
    return image;
}

// Smooth content: resampling filters agree closely on it.
Rgb smoothImage(int w, int h)
{
    Rgb image;
    image.width = w;
    image.height = h;
    image.pixels.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
            double dx = x - w * 0.4, dy = y - h * 0.6;
            // Red rises from left to right and green from top to bottom, each from 0 to 255. A
            // side of one pixel would divide by zero, and the 1000 × 1 picture used below has such
            // a side.
            p[0] = (unsigned char)(w > 1 ? 255.0 * x / (w - 1) : 0.0);
            p[1] = (unsigned char)(h > 1 ? 255.0 * y / (h - 1) : 0.0);
            // A soft blue spot centred at 40% of the width and 60% of the height; the exponent is
            // never positive, so the value stays within 255.
            p[2] = (unsigned char)(255.0 * std::exp(-(dx * dx + dy * dy) / (w * h * 0.05)));
        }
    return image;
}

// The full symmetric kernel of one-sided weights, as ImageMagick's kernel text.
std::string kernelText(const std::vector<float> &weights, bool horizontal)
{
    int n = int(weights.size());
    std::ostringstream text;
    // The centre weight appears once and the others on both sides, so n weights make 2n − 1
    // entries. The weights 1 and 0.5, laid out horizontally, become "3x1:0.5,1,0.5".
    text << (horizontal ? 2 * n - 1 : 1) << "x" << (horizontal ? 1 : 2 * n - 1) << ":";
    for (int i = -(n - 1); i <= n - 1; ++i)
        text << (i == -(n - 1) ? "" : ",") << weights[size_t(std::abs(i))];
    return text.str();
}

std::vector<float> weightsFor(int64_t shape, double r)
{
    // Asked twice: without a buffer the function only answers how many weights there are, and the
    // second call fills a vector of that size.
    uint64_t n = ZemImageBlur_calculateWeights(shape, r, nullptr, 0);
    std::vector<float> w(n);
    ZemImageBlur_calculateWeights(shape, r, w.data(), n);
    return w;
}

TEST(ImageBlur, WeightTables)
{
    // The expected weights run outwards from the centre. A box of 2.5 has full weights at 0, 1 and
    // 2 and the remaining 0.5 at 3; a box of 2 has no remainder and so no fourth weight. The
    // linear shape of radius 1 falls by 1/2.4 per step: 1, 0.583, 0.167, and the next would be
    // negative, so it is left out.
    struct Row {
        int64_t shape;
        double r;
        std::vector<float> expected;
    } rows[] = {
        {ZemImageBlur_Box, 2.5, {1, 1, 1, 0.5f}},
        {ZemImageBlur_Box, 2, {1, 1, 1}},
        {ZemImageBlur_Linear, 1, {1, float(1 - 1 / 2.4), float(1 - 2 / 2.4)}},
    };
    for (auto &row : rows) {
        auto w = weightsFor(row.shape, row.r);
        ASSERT_EQ(w.size(), row.expected.size()) << row.shape << " " << row.r;
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_FLOAT_EQ(w[i], row.expected[i]) << row.shape << " " << row.r << " [" << i << "]";
    }
    // The gaussian ends with its first weight not above 1/2550.
    auto g = weightsFor(ZemImageBlur_Gaussian, 3);
    // The checks below read the last two weights, so there must be enough of them.
    ASSERT_GT(g.size(), 2u);
    EXPECT_LE(g.back(), 1 / 2550.f);
    EXPECT_GT(g[g.size() - 2], 1 / 2550.f);
    // Huge radii are limited to 16384 weights, and a very wide gaussian still blurs.
    EXPECT_EQ(weightsFor(ZemImageBlur_Linear, 1e9).size(), 16384u);
    EXPECT_EQ(weightsFor(ZemImageBlur_Box, 1e12).size(), 16384u);
    EXPECT_GT(weightsFor(ZemImageBlur_Gaussian, 2000).size(), 2000u);
}

TEST(ImageBlur, NothingToDoAnswersTheInput)
{
    ZemImage image = toImage(squareImage(8, 8));
    ZemRetain(image);
    ZemImageBlur blur = ZemImageBlur_make();
    ZemRetain(blur);
    // Compares pointers: for a radius this small the very same image comes back, not an equal
    // copy.
    EXPECT_EQ(ZemImageBlur_blur(blur, image, nullptr, ZemImageBlur_Gaussian, false, 0.00009, 1), image);
    EXPECT_EQ(ZemImageBlur_blur(blur, nullptr, nullptr, ZemImageBlur_Gaussian, false, 3, 1), nullptr);
    EXPECT_EQ(ZemImage_blur(image, 0), image);
    ZemRelease(blur);
    ZemRelease(image);
}

TEST(ImageBlur, ExpandedBoundsGrowByTheKernelAndKeepTheWrapMode)
{
    ZemImage image = toImage(smoothImage(100, 50));
    ZemRetain(image);
    ZemImage_setWrapMode(image, ZemImageWrapMode_Repeat);
    ZemImageBlur blur = ZemImageBlur_make();
    ZemRetain(blur);
    // A box of radius 6 has n = 7 weights.
    ZemImage grown = ZemImageBlur_blur(blur, image, nullptr, ZemImageBlur_Box, true, 6, 1);
    ASSERT_NE(grown, nullptr);
    ZemRetain(grown);
    // Seven weights reach 6 pixels beyond the centre, and each side grows by that: 100 + 12 = 112
    // and 50 + 12 = 62.
    EXPECT_EQ(grown->pixelsWide, 112u);
    EXPECT_EQ(grown->pixelsHigh, 62u);
    EXPECT_EQ(grown->glInternalFormat, unsigned(GL_RGBA));
    EXPECT_EQ(ZemImage_getWrapMode(grown), ZemImageWrapMode_Repeat);
    // The same blur without expanded bounds keeps the input's size, so the growth above comes from
    // that flag alone.
    ZemImage same = ZemImageBlur_blur(blur, image, nullptr, ZemImageBlur_Box, false, 6, 1);
    ASSERT_NE(same, nullptr);
    ZemRetain(same);
    EXPECT_EQ(same->pixelsWide, 100u);
    EXPECT_EQ(same->pixelsHigh, 50u);
    ZemRelease(same);
    ZemRelease(grown);
    ZemRelease(blur);
    ZemRelease(image);
}

// Each kernel shape against ImageMagick convolving the same image with the same kernel
// (and the gaussian also against ImageMagick's own gaussian of standard deviation 0.6 r).
TEST(ImageBlur, ShapesMatchImageMagick)
{
    Rgb input = squareImage(64, 48);
    ZemImage image = toImage(input);
    ZemRetain(image);
    ZemImageBlur blur = ZemImageBlur_make();
    ZemRetain(blur);
    const double r = 4;
    // Gaussian, linear and box can be split into a horizontal and a vertical pass, so ImageMagick
    // gets the same weights twice, once in each direction. The disc cannot be split and uses
    // ImageMagick's own two-dimensional kernel, with a wider bound. The '!' scales a kernel to a
    // sum of 1, without which the weights would brighten the picture. With r = 4 the reference
    // gaussian has a standard deviation of 2.4.
    struct Row {
        const char *name;
        int64_t shape;
        std::string arguments;
        double bound;
    } rows[] = {
        {"gaussian", ZemImageBlur_Gaussian,
         "-define convolve:scale='!' -morphology Convolve '" + kernelText(weightsFor(0, r), true) +
             "' -morphology Convolve '" + kernelText(weightsFor(0, r), false) + "'",
         1.0},
        {"gaussian-reference", ZemImageBlur_Gaussian, "-gaussian-blur 0x" + std::to_string(0.6 * r), 1.0},
        {"linear", ZemImageBlur_Linear,
         "-define convolve:scale='!' -morphology Convolve '" + kernelText(weightsFor(1, r), true) +
             "' -morphology Convolve '" + kernelText(weightsFor(1, r), false) + "'",
         1.0},
        {"box", ZemImageBlur_Box,
         "-define convolve:scale='!' -morphology Convolve '" + kernelText(weightsFor(2, r), true) +
             "' -morphology Convolve '" + kernelText(weightsFor(2, r), false) + "'",
         1.0},
        {"disc", ZemImageBlur_Disc, "-define convolve:scale='!' -morphology Convolve Disk:" + std::to_string(r), 1.5},
    };
    for (auto &row : rows) {
        ZemImage blurred = ZemImageBlur_blur(blur, image, nullptr, row.shape, false, r, 1);
        ASSERT_NE(blurred, nullptr) << row.name;
        ZemRetain(blurred);
        Rgb ours = fromImage(blurred);
        Rgb theirs = magick(input, row.arguments, row.name);
        double difference = meanAbsoluteDifference(ours, theirs);
        EXPECT_LE(difference, row.bound) << row.name;
        // Stores the measured difference in the test report, so that a slow drift towards the
        // bound can be seen while the test still passes.
        RecordProperty(std::string(row.name) + "_mean_absolute_difference", std::to_string(difference));
        ZemRelease(blurred);
    }
    ZemRelease(blur);
    ZemRelease(image);
}

TEST(ImageResize, SizingModesMatchImageMagick)
{
    Rgb input = smoothImage(80, 40);
    ZemImage image = toImage(input);
    ZemRetain(image);
    ZemImageResize resizer = ZemImageResize_make();
    ZemRetain(resizer);
    // The input is 80 × 40. Stretch ignores its shape. Fit scales it to 60 × 30 and leaves 15 rows
    // empty above and below. Fill scales it to 120 × 60 and cuts 30 columns from each side. Shrink
    // gives 40 × 20 and adds no bands, so its result is smaller than the size asked for.
    struct Row {
        const char *name;
        int64_t mode;
        uint64_t w, h;
        uint64_t expectedW, expectedH;
        std::string arguments;
        double bound;
    } rows[] = {
        {"stretch", ZemSizingMode_Stretch, 50, 60, 50, 60, "-filter Triangle -resize '50x60!'", 1.5},
        {"fit", ZemSizingMode_Fit, 60, 60, 60, 60,
         "-filter Triangle -resize 60x60 -background black -gravity center -extent 60x60", 1.5},
        {"fill", ZemSizingMode_Fill, 60, 60, 60, 60, "-filter Triangle -resize '60x60^' -gravity center -extent 60x60",
         1.5},
        {"shrink", ZemSizingMode_Shrink, 40, 40, 40, 20, "-filter Triangle -resize '40x40>'", 1.5},
    };
    for (auto &row : rows) {
        ZemImage resized = ZemImageResize_resize(image, resizer, row.mode, row.w, row.h);
        ASSERT_NE(resized, nullptr) << row.name;
        ZemRetain(resized);
        EXPECT_EQ(resized->pixelsWide, row.expectedW) << row.name;
        EXPECT_EQ(resized->pixelsHigh, row.expectedH) << row.name;
        // Alpha is dropped here, so the empty bands of the fit case must hold black to match
        // ImageMagick's black background.
        Rgb ours = fromImage(resized);
        Rgb theirs = magick(input, row.arguments, row.name);
        double difference = meanAbsoluteDifference(ours, theirs);
        EXPECT_LE(difference, row.bound) << row.name;
        RecordProperty(std::string(row.name) + "_mean_absolute_difference", std::to_string(difference));
        ZemRelease(resized);
    }
    ZemRelease(resizer);
    ZemRelease(image);
}

TEST(ImageResize, ShrinkSizesAndFitBands)
{
    ZemImageResize resizer = ZemImageResize_make();
    ZemRetain(resizer);
    // 400 × 100 is halved to 200 × 50 to fit the width. 100 × 100 already fits into 400 × 400 and
    // is not enlarged. 1000 × 1 is scaled by 0.01, which would leave no height at all, so the
    // height is held at 1.
    struct Row {
        int w0, h0;
        uint64_t w, h, expectedW, expectedH;
    } rows[] = {{400, 100, 200, 200, 200, 50}, {100, 100, 400, 400, 100, 100}, {1000, 1, 10, 10, 10, 1}};
    for (auto &row : rows) {
        ZemImage image = toImage(smoothImage(row.w0, row.h0));
        ZemRetain(image);
        ZemImage shrunk = ZemImageResize_resize(image, resizer, ZemSizingMode_Shrink, row.w, row.h);
        ASSERT_NE(shrunk, nullptr);
        EXPECT_EQ(shrunk->pixelsWide, row.expectedW) << row.w0 << "x" << row.h0;
        EXPECT_EQ(shrunk->pixelsHigh, row.expectedH) << row.w0 << "x" << row.h0;
        ZemRetain(shrunk);
        ZemRelease(shrunk);
        ZemRelease(image);
    }

    // Fitting 200 x 100 into 100 x 100: the picture in the middle band, transparent above and below.
    ZemImage wide = toImage(smoothImage(200, 100));
    ZemRetain(wide);
    ZemImage fitted = ZemImageResize_resize(wide, resizer, ZemSizingMode_Fit, 100, 100);
    ASSERT_NE(fitted, nullptr);
    ZemRetain(fitted);
    std::vector<unsigned char> alpha;
    fromImage(fitted, &alpha);
    // The full 100 × 100 must be there before single entries are read by index.
    ASSERT_EQ(alpha.size(), 10000u);
    // The picture becomes 100 × 50 and covers rows 25 to 74, so in column 50 rows 10 and 90 fall
    // in the bands and row 50 in the picture.
    EXPECT_EQ(alpha[10 * 100 + 50], 0);
    EXPECT_EQ(alpha[50 * 100 + 50], 255);
    EXPECT_EQ(alpha[90 * 100 + 50], 0);
    ZemRelease(fitted);
    ZemRelease(wide);
    EXPECT_EQ(ZemImageResize_resize(nullptr, resizer, ZemSizingMode_Fit, 10, 10), nullptr);
    ZemRelease(resizer);
}

TEST(ImageMapColors, AmountAndOneColour)
{
    Rgb input = smoothImage(16, 8);
    ZemImage image = toImage(input);
    ZemRetain(image);
    ZemList_ZemColor colors = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(colors);
    EXPECT_EQ(ZemImage_mapColors(image, nullptr, 1), image);
    EXPECT_EQ(ZemImage_mapColors(image, colors, 1), image);  // no colours: nothing to map to
    EXPECT_EQ(ZemImage_mapColors(nullptr, colors, 1), nullptr);

    ZemColor green = {0, 1, 0, 1};
    ZemListAppendValue_ZemColor(colors, green);
    // An amount of 0 keeps the original colours even though the list now has one; the half step
    // allowed below leaves room for rounding.
    ZemImage same = ZemImage_mapColors(image, colors, 0);
    ASSERT_NE(same, nullptr);
    ZemRetain(same);
    EXPECT_LE(meanAbsoluteDifference(fromImage(same), input), 0.5);
    ZemRelease(same);

    // With the full amount and a single colour there is nothing to choose between, so each pixel
    // must become exactly that green, whatever it was before.
    ZemImage mapped = ZemImage_mapColors(image, colors, 1);
    ASSERT_NE(mapped, nullptr);
    ZemRetain(mapped);
    Rgb out = fromImage(mapped);
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
        EXPECT_EQ(out.pixels[i], 0);
        EXPECT_EQ(out.pixels[i + 1], 255);
        EXPECT_EQ(out.pixels[i + 2], 0);
    }
    ZemRelease(mapped);
    ZemList_ZemColor_release(colors);
    ZemRelease(image);
}

}  // namespace
