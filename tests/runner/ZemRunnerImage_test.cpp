#include "type/ZemImageTestFixture.h"

#include "runner/ZemRunnerImage.h"

#include <png.h>
#include <unistd.h>

using zemtest::Held;
using zemtest::ImageTest;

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

    const std::string path = std::string(testing::TempDir()) + "zem_frame_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(ZemRunnerImage_writePng(path.c_str(), rgba, w, h));
    png_image read;
    memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> decoded(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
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
    uint64_t w = 1, h = 1;
    for (const char *text :
         {"", "null", "{\"pointer\":1234}", "{\"ioSurface\":\"x\",\"pixelsWide\":2,\"pixelsHigh\":2}",
          "{\"ioSurface\":4026531839,\"pixelsWide\":2,\"pixelsHigh\":2}", "[]"}) {
        EXPECT_EQ(ZemRunnerImage_readInterprocessJson(text, &w, &h), nullptr) << text;
        EXPECT_EQ(w, 0u);
    }
    EXPECT_EQ(ZemRunnerImage_readInterprocessJson(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(
        ZemRunnerImage_writePng("/nonexistent-dir/x.png", reinterpret_cast<const unsigned char *>("abcd"), 1, 1));
    EXPECT_FALSE(ZemRunnerImage_writeInterprocessJsonAsPng("null", "/tmp/never.png"));
}

TEST_F(ImageTest, TheRunnerReadsFrameAfterFrameIntoTheBufferItKeeps)
{
    // Frames of two sizes, read one after the other into one buffer: the buffer is kept while
    // frames fit, grown when one does not, and every read shows that frame's pixels.
    auto frame = [&](uint64_t w, uint64_t h, unsigned char value) {
        std::vector<unsigned char> bgra(w * h * 4, value);
        bgra[0] = 1;  // bottom-left blue: top-left of the last row read
        return Held(ZemImage_makeFromBuffer(copyOf(bgra), GL_BGRA, w, h, ZemImageColorDepth_8bpc, free));
    };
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
        if (c.sameBuffer) {
            EXPECT_EQ(rgba, first) << c.w << "x" << c.h << " fits the buffer it was read into before";
        }
        first = rgba;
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
