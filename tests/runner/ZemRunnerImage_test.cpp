/*
 * Checks the path of a frame from an image to the runner: a BGRA buffer with its bottom row first
 * becomes an image, the image becomes a JSON text, and the reader turns that text into RGBA bytes
 * with the top row first. The expected bytes are therefore the input with its rows reversed and
 * the first and third byte of each pixel swapped. The JSON texts and the pixel buffers come from
 * malloc and are freed by the test. The images stay held while their texts are read, because a
 * text only names the shared pixels and does not carry them.
 */
#include "type/ZemImageTestFixture.h"

#include "runner/ZemRunnerImage.h"

#include <png.h>
#include <atomic>
#include <cstring>
#include <list>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using zemtest::Held;
using zemtest::ImageTest;

// Six distinct pixels make a wrong row order or a wrong channel order visible. The top-left pixel
// goes in as B 10, G 20, R 30, A 40 and must come out first as 30, 20, 10, 40; the red pixel at
// the bottom left must open the second row.
TEST_F(ImageTest, TheRunnerReadsASharedImageAndWritesItAsPng)
{
    // 3 x 2, BGRA, bottom row first.
    const std::vector<unsigned char> bgra = {
        0,  0,  255, 255, 0,  255, 0,  255, 255, 0,   0,   255,  // bottom: red, green, blue
        10, 20, 30,  40,  50, 60,  70, 80,  90,  100, 110, 120,  // top
    };
    Held image(ZemImage_makeFromBuffer(copyOf(bgra), GL_BGRA, 3, 2, ZemImageColorDepth_8bpc, free));
    char *json = ZemImage_getInterprocessString(image);
    uint64_t w = 0, h = 0;
    unsigned char *rgba = ZemRunnerImage_readInterprocessJson(json, &w, &h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    const std::vector<unsigned char> expected = {
        30,  20, 10, 40,  70, 60,  50, 80,  110, 100, 90,  120,  // top row first
        255, 0,  0,  255, 0,  255, 0,  255, 0,   0,   255, 255,
    };
    EXPECT_EQ(std::vector<unsigned char>(rgba, rgba + 24), expected);

    // The pid in the name keeps test processes that run at the same time from writing the same
    // file.
    const std::string path = std::string(testing::TempDir()) + "zem_frame_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(ZemRunnerImage_writePng(path.c_str(), rgba, w, h));
    // libpng's simplified reader wants a zeroed structure with the version set before the first
    // call.
    png_image read;
    memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    // The format is set after the header is read, which fills in the file's own, and before the
    // buffer is sized, because PNG_IMAGE_SIZE depends on it: 3 x 2 x 4 = 24 bytes here.
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> decoded(PNG_IMAGE_SIZE(read));
    // A row stride of 0 means tightly packed rows, top row first, the same layout as the expected
    // bytes.
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    // Equality also shows that colours are not multiplied by alpha on the way: the pixel 30, 20,
    // 10 with alpha 40 comes back as it was.
    EXPECT_EQ(decoded, expected);
    unlink(path.c_str());
    free(rgba);

    // A second image through the one-call path.
    char *again = ZemImage_getInterprocessString(image);
    EXPECT_TRUE(ZemRunnerImage_writeInterprocessJsonAsPng(again, path.c_str()));
    unlink(path.c_str());
    free(again);
    free(json);
}

TEST_F(ImageTest, TheRunnerRefusesTextsThatNameNoImage)
{
    // Both start at 1 so that the zero written by a refused read can be told from a variable left
    // untouched.
    uint64_t w = 1, h = 1;
    for (const char *text :
         {"", "null", "{\"pointer\":1234}", "{\"ioSurface\":\"x\",\"pixelsWide\":2,\"pixelsHigh\":2}",
          "{\"ioSurface\":4026531839,\"pixelsWide\":2,\"pixelsHigh\":2}", "[]"}) {
        EXPECT_EQ(ZemRunnerImage_readInterprocessJson(text, &w, &h), nullptr) << text;
        EXPECT_EQ(w, 0u);
    }
    // The text and both size pointers may be null; the answer is the same null.
    EXPECT_EQ(ZemRunnerImage_readInterprocessJson(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(
        ZemRunnerImage_writePng("/nonexistent-dir/x.png", reinterpret_cast<const unsigned char *>("abcd"), 1, 1));
    EXPECT_FALSE(ZemRunnerImage_writeInterprocessJsonAsPng("null", "/tmp/never.png"));
}

// Traces the capacity through five reads: 4 x 3 needs 48 bytes and allocates, the same size again
// and then 2 x 2 with 16 bytes fit, 8 x 5 needs 160 and grows the buffer, and the last one fits
// again.
TEST_F(ImageTest, TheRunnerReadsFrameAfterFrameIntoTheBufferItKeeps)
{
    // Frames of two sizes, read one after the other into one buffer: the buffer is kept while
    // frames fit, grown when one does not, and every read shows that frame's pixels.
    auto frame = [&](uint64_t w, uint64_t h, unsigned char value) {
        std::vector<unsigned char> bgra(w * h * 4, value);
        bgra[0] = 1;  // bottom-left blue: top-left of the last row read
        return Held(ZemImage_makeFromBuffer(copyOf(bgra), GL_BGRA, w, h, ZemImageColorDepth_8bpc, free));
    };
    // A null buffer with capacity 0 is the starting state; the reader allocates and updates both,
    // and the caller owns the result.
    unsigned char *rgba = nullptr;
    size_t capacity = 0;
    const unsigned char *first = nullptr;
    struct Case {
        uint64_t w, h;
        unsigned char value;
        bool sameBuffer;
    } cases[] = {{4, 3, 10, false}, {4, 3, 20, true}, {2, 2, 30, true}, {8, 5, 40, false}, {8, 5, 50, true}};
    for (const Case &c : cases) {
        Held image = frame(c.w, c.h, c.value);
        char *json = ZemImage_getInterprocessString(image);
        uint64_t w = 0, h = 0;
        ASSERT_TRUE(ZemRunnerImage_readInterprocessJsonInto(json, &rgba, &capacity, &w, &h)) << json;
        free(json);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_GE(capacity, c.w * c.h * 4);
        // Only reuse is checked. After growth the address may be new or the same, since an
        // allocator can extend a block where it lies.
        if (c.sameBuffer) {
            EXPECT_EQ(rgba, first) << c.w << "x" << c.h << " fits the buffer it was read into before";
        }
        first = rgba;
        // The last row of the result starts after h - 1 full rows, at byte 2 x 4 x 4 = 32 for a 4
        // x 3 frame.
        const unsigned char *lastRow = rgba + (c.h - 1) * c.w * 4;
        EXPECT_EQ(lastRow[2], 1) << "blue of the bottom row comes third";
        EXPECT_EQ(lastRow[0], c.value);
        EXPECT_EQ(rgba[0], c.value);
        EXPECT_EQ(rgba[c.w * c.h * 4 - 1], c.value);
    }
    uint64_t w = 1, h = 1;
    EXPECT_FALSE(ZemRunnerImage_readInterprocessJsonInto("null", &rgba, &capacity, &w, &h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(rgba, first) << "a failed read leaves the buffer to the caller";
    EXPECT_FALSE(ZemRunnerImage_readInterprocessJsonInto("null", nullptr, nullptr, nullptr, nullptr));
    free(rgba);
}

TEST_F(ImageTest, LargeFramesReadOnSeveralThreadsAtOnceComeOutWhole)
{
    // A frame large enough to be copied in bands by several threads and one a single thread
    // copies, of heights that are no whole number of bands, each pixel telling its own place;
    // read by four threads at once,
    // again and again, so that a band copied twice, skipped, misplaced, or written into
    // another reader's buffer shows.
    struct Frame {
        // The image here is a plain handle; the Held in the list beside it does the holding.
        uint64_t w, h;
        ZemImage image;
        std::vector<unsigned char> rgba;  // as the reader must give it
    };
    std::vector<Frame> frames;
    // A list never moves its elements, so each Held stays where it was built while others are
    // added.
    std::list<Held> held;
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{701, 613}, {1100, 1000}}) {
        std::vector<unsigned char> bgra(w * h * 4), rgba(w * h * 4);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                // Low and high bytes of x and y fill the four channels, so no two pixels are
                // alike. For x = 700 and y = 600 the bytes are 188, 88, 2, 2, because 700 = 2 x
                // 256 + 188 and 600 = 2 x 256 + 88.
                unsigned char *p = &bgra[(y * w + x) * 4];  // row 0 is the bottom row
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = static_cast<unsigned char>(y >> 8);
                p[3] = static_cast<unsigned char>(x >> 8);
                // The row is mirrored for the reader's order: in the frame of height 613, row 600
                // from the bottom is row 12 from the top.
                unsigned char *q = &rgba[((h - 1 - y) * w + x) * 4];
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
            }
        ZemImage image = ZemImage_makeFromBuffer(copyOf(bgra), GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
        ASSERT_NE(image, nullptr);
        held.emplace_back(image);
        frames.push_back({w, h, image, rgba});
    }
    std::vector<std::string> texts;
    for (Frame &f : frames) {
        char *json = ZemImage_getInterprocessString(f.image);
        ASSERT_NE(json, nullptr);
        texts.emplace_back(json);
        free(json);
    }
    // Readers only count mismatches; the one assertion is made after all of them are joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Each reader keeps its own buffer over its twelve reads, while the frames and texts
            // are shared and only read.
            unsigned char *rgba = nullptr;
            size_t capacity = 0;
            for (int i = 0; i < 12; ++i) {
                // t + i alternates the two frames within a reader and starts neighbouring readers
                // on different ones, so a buffer meets both the growing and the fitting case.
                const Frame &f = frames[static_cast<size_t>(t + i) % frames.size()];
                uint64_t w = 0, h = 0;
                // The order of the conditions matters: pixels are compared only after the read
                // succeeded and both sizes match, so memcmp stays inside the buffer.
                if (!ZemRunnerImage_readInterprocessJsonInto(texts[static_cast<size_t>(t + i) % frames.size()].c_str(),
                                                             &rgba, &capacity, &w, &h) ||
                    w != f.w || h != f.h || memcmp(rgba, f.rgba.data(), f.rgba.size()) != 0)
                    ++wrong;
            }
            free(rgba);
        });
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
}
