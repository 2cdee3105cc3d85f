/*
 * Uploads small pixel buffers as GL textures, reads them back and compares bytes, and checks the
 * rules around that: ownership, refused input, comparisons, wrap modes, pooling and threads. Most
 * tests wrap an image in Held, whose destructor runs at the end of the test body, before the
 * fixture's teardown compares heap and pool counts with those taken at setup. A read on the
 * uploading record may be answered from memory, so tests that must prove the texture's content go
 * through sameTexture(). Pixel buffers come from copyOf() when the image is to take them over with
 * `free`. Refusals are checked twice where a message is expected: by the null result and by the
 * text in the fixture's captured log.
 */
#include "ZemImageTestFixture.h"

#include "platform/ZemGlContext.h"
#include "type/ZemImage.h"

#include <cmath>
#include <thread>

using zemtest::Held;
using zemtest::ImageTest;

namespace {

// A second record on the image's texture: it has no CPU copy, so reads go to GL.
ZemImage sameTexture(ZemImage image)
{
    // Size and internal format are copied from the first record, so both describe the same pixels.
    // The result carries no reference of its own yet, which is why callers put it straight into a
    // Held.
    return ZemImage_make(image->glTextureName, image->glInternalFormat, image->pixelsWide, image->pixelsHigh);
}

// Builds the bits of a 16-bit float by hand: five exponent bits above ten mantissa bits, the sign
// bit left at zero. For 0.75, frexp gives m = 0.75 and e = 0, so the exponent is 14, the mantissa
// is (1.5 - 1) * 1024 = 512, and the result is 0x3A00.
uint16_t toHalf(float f)
{
    // Exact for the values used here (multiples of 1/1024 in [0, 1]).
    if (f == 0)
        return 0;
    int e;
    float m = std::frexp(f, &e);  // f = m * 2^e, m in [0.5, 1)
    // A half's mantissa lies in [1, 2), not [0.5, 1), so m is doubled and e loses one; 15 is the
    // format's exponent bias. The smallest non-zero input, 1/1024, has e = -9 and gives 5, still a
    // normal number, so subnormals need no handling.
    const unsigned exponent = static_cast<unsigned>(e - 1 + 15);
    const unsigned mantissa = static_cast<unsigned>(std::lround((m * 2 - 1) * 1024));
    return static_cast<uint16_t>((exponent << 10) | mantissa);
}

// Upload, storage and read formats are separate fields because they can differ: GL_BGR pixels are
// stored as GL_RGB, and the float rows are read back by naming their sized format.
struct Case {
    const char *id;
    GLenum baseFormat;
    ZemImageColorDepth depth;
    unsigned channels;
    GLenum readFormat;      // the format to read back through GL
    GLenum internalFormat;  // what the upload must make
};

}  // namespace

// Each row is checked in two stages: first the fields of the record the upload made, then the
// pixels as GL returns them through a second record.
TEST_F(ImageTest, UploadThenReadBackGivesTheSameBytesForEveryFormat)
{
    const Case cases[] = {
        {"rgb8", GL_RGB, ZemImageColorDepth_8bpc, 3, GL_RGB, GL_RGB},
        {"bgr8", GL_BGR, ZemImageColorDepth_8bpc, 3, GL_BGR, GL_RGB},
        {"rgba8", GL_RGBA, ZemImageColorDepth_8bpc, 4, GL_RGBA, GL_RGBA},
        {"bgra8", GL_BGRA, ZemImageColorDepth_8bpc, 4, GL_BGRA, GL_RGBA},
        {"luminance8", GL_LUMINANCE, ZemImageColorDepth_8bpc, 1, GL_LUMINANCE, GL_LUMINANCE8},
        {"luminance-alpha8", GL_LUMINANCE_ALPHA, ZemImageColorDepth_8bpc, 2, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8},
        {"bgra16", GL_BGRA, ZemImageColorDepth_16bpc, 4, GL_RGBA16F_ARB, GL_RGBA16F_ARB},
        {"bgra32", GL_BGRA, ZemImageColorDepth_32bpc, 4, GL_RGBA32F_ARB, GL_RGBA32F_ARB},
        {"rgba32", GL_RGBA, ZemImageColorDepth_32bpc, 4, GL_RGBA32F_ARB, GL_RGBA32F_ARB},
    };
    const uint64_t w = 5, h = 3;  // odd rows: no row is a multiple of 4 bytes for 1 and 3 channels
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const size_t count = w * h * c.channels;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> expected;  // as read back: BGRA order for the float reads
        if (c.depth == ZemImageColorDepth_8bpc) {
            bytes = pattern(count);
            expected = bytes;
        } else {
            // 37 is odd, so the 60 values of a 5 x 3 four-channel image are all different and a
            // misplaced channel or pixel shows up. Each is a multiple of 1/1024 below 1, which
            // toHalf() converts without rounding: i = 28 gives 1036 % 1024 = 12, so 12/1024.
            std::vector<float> values(count);
            for (size_t i = 0; i < count; ++i)
                values[i] = static_cast<float>((i * 37) % 1024) / 1024.0f;
            // Float reads come back in BGRA order, so an RGBA upload is expected with red and blue
            // exchanged, while BGRA uploads are expected unchanged.
            std::vector<float> bgra = values;
            if (c.baseFormat == GL_RGBA)
                for (size_t i = 0; i < count; i += 4)
                    std::swap(bgra[i], bgra[i + 2]);
            if (c.depth == ZemImageColorDepth_16bpc) {
                std::vector<uint16_t> halves(count), bgraHalves(count);
                for (size_t i = 0; i < count; ++i) {
                    halves[i] = toHalf(values[i]);
                    bgraHalves[i] = toHalf(bgra[i]);
                }
                // Takes the raw bytes of the halves, not their values: 60 halves become 120 bytes.
                bytes.assign(reinterpret_cast<unsigned char *>(halves.data()),
                             reinterpret_cast<unsigned char *>(halves.data() + count));
                expected.assign(reinterpret_cast<unsigned char *>(bgraHalves.data()),
                                reinterpret_cast<unsigned char *>(bgraHalves.data() + count));
            } else {
                bytes.assign(reinterpret_cast<unsigned char *>(values.data()),
                             reinterpret_cast<unsigned char *>(values.data() + count));
                expected.assign(reinterpret_cast<unsigned char *>(bgra.data()),
                                reinterpret_cast<unsigned char *>(bgra.data() + count));
            }
        }
        // The image is given `free`, so the pixels must come from malloc; passing the vector's own
        // storage would have it freed twice.
        void *pixels = copyOf(bytes);
        Held image(ZemImage_makeFromBuffer(pixels, c.baseFormat, w, h, c.depth, free));
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(image->glInternalFormat, c.internalFormat);
        EXPECT_EQ(image->glTextureTarget, static_cast<uint64_t>(GL_TEXTURE_2D));
        EXPECT_EQ(image->scaleFactor, 1.0f);
        if (c.depth == ZemImageColorDepth_8bpc) {
            // A tight upload is its own CPU copy: no read-back.
            EXPECT_EQ(ZemImage_getBuffer(image, c.baseFormat), pixels);
        }
        Held second(sameTexture(image));
        const unsigned char *read = ZemImage_getBuffer(second, c.readFormat);
        ASSERT_NE(read, nullptr);
        // A pointer other than the uploaded one shows that the second record did not borrow the
        // first one's buffer, so the comparison below tests what GL stored.
        EXPECT_NE(static_cast<const void *>(read), pixels);
        EXPECT_EQ(std::vector<unsigned char>(read, read + expected.size()), expected);
    }
}

TEST_F(ImageTest, UploadsWithAStrideReadBackTheRightPixels)
{
    // Each stride is wider than a row and is one GL can describe. 16 bytes are four BGRA pixels
    // for a width of 3, and 12 bytes are four RGB pixels, so a row length fits. For five RGB
    // pixels, 16 is no multiple of 3, but the 15-byte row rounded up to an alignment of 4 gives
    // it.
    struct Stride {
        const char *id;
        GLenum format;
        unsigned channels;
        uint64_t width;
        unsigned bytesPerRow;
        const char *key;  // the CPU copy is kept under a key that tight requests never match
    } cases[] = {
        {"bgra w3 stride16 (row length)", GL_BGRA, 4, 3, 16, "rowLength=16"},
        {"rgb w5 stride16 (alignment 4)", GL_RGB, 3, 5, 16, "alignment=4"},
        {"rgb w3 stride12 (row length)", GL_RGB, 3, 3, 12, "rowLength=12"},
        {"luminance w3 stride8", GL_LUMINANCE, 1, 3, 8, "rowLength=8"},
    };
    const uint64_t h = 4;
    for (const Stride &c : cases) {
        SCOPED_TRACE(c.id);
        // The padding holds pattern bytes too, not zeros, so a row fetched from the wrong offset
        // picks up wrong values instead of harmless blanks.
        std::vector<unsigned char> padded = pattern(c.bytesPerRow * h, 3);
        void *pixels = copyOf(padded);
        Held image(ZemImage_makeFromBufferWithStride(pixels, c.format, c.width, h, c.bytesPerRow,
                                                     ZemImageColorDepth_8bpc, free));
        ASSERT_NE(image.image, nullptr);
        const unsigned char *read = ZemImage_getBuffer(image, c.format);
        ASSERT_NE(read, nullptr);
        EXPECT_NE(static_cast<const void *>(read), pixels) << "a padded buffer was handed out as tight";
        // Length of a row without padding, which is how the read-back is laid out. For the first
        // case row 1 starts at byte 12 of `read` but at byte 16 of `padded`.
        const size_t row = c.width * c.channels;
        for (uint64_t y = 0; y < h; ++y)
            EXPECT_EQ(std::vector<unsigned char>(read + y * row, read + (y + 1) * row),
                      std::vector<unsigned char>(padded.begin() + y * c.bytesPerRow,
                                                 padded.begin() + y * c.bytesPerRow + row))
                << "row " << y;
    }
}

TEST_F(ImageTest, BadUploadsGiveNullAndLeaveThePixelsToTheCaller)
{
    std::vector<unsigned char> bytes = pattern(64 * 4);
    // The stride rows sit just past a limit: 12 is less than the 16 bytes of four BGRA pixels, and
    // 17 is neither whole RGB pixels nor the 15-byte row rounded up to 2, 4 or 8. The 20000-wide
    // row would need 80000 bytes from a 256-byte buffer, so it has to be refused before any pixel
    // is read. A null `logged` means no message is checked.
    struct Bad {
        const char *id;
        void *pixels;
        GLenum format;
        uint64_t w, h;
        unsigned stride;
        ZemImageBufferFreeCallback freeCallback;
        const char *logged;
    } cases[] = {
        {"null pixels", nullptr, GL_BGRA, 4, 4, 0, free, nullptr},
        {"zero width", bytes.data(), GL_BGRA, 0, 4, 0, free, "can't make a 0x4 image"},
        {"zero height", bytes.data(), GL_BGRA, 4, 0, 0, free, "can't make a 4x0 image"},
        {"stride below a row", bytes.data(), GL_BGRA, 4, 4, 12, free, "smaller than a row"},
        {"stride GL cannot express", bytes.data(), GL_RGB, 5, 4, 17, free, "Not sure how to handle this stride:"},
        {"above the GL limit", bytes.data(), GL_BGRA, 20000, 1, 0, free, "larger than this GL allows"},
        {"unknown format", bytes.data(), GL_DEPTH_COMPONENT, 4, 4, 0, free, "Unknown baseFormat"},
        {"no free callback", bytes.data(), GL_BGRA, 4, 4, 0, nullptr, "take ownership of `pixels`"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.id);
        // Without this, a message left by an earlier row could satisfy the check for this one.
        log.clear();
        // The caller's vector keeps the memory: a maker that took it over would free it (ASan).
        EXPECT_EQ(ZemImage_makeFromBufferWithStride(c.pixels, c.format, c.w, c.h, c.stride, ZemImageColorDepth_8bpc,
                                                    c.freeCallback),
                  nullptr);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST_F(ImageTest, PixelsThatLookLikeAFailureMarkerAreStillAnImage)
{
    std::vector<unsigned char> bytes = pattern(4 * 2 * 4);
    // Four bytes are copied, the string's terminating zero included, so the text fills exactly the
    // first BGRA pixel.
    memcpy(bytes.data(), "Zem", 4);
    Held image(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 4, 2, ZemImageColorDepth_8bpc, free));
    Held second(sameTexture(image));
    const unsigned char *read = ZemImage_getBuffer(second, GL_BGRA);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(read, read + bytes.size()), bytes);
    EXPECT_TRUE(ZemImage_areEqual(image, second));
}

TEST_F(ImageTest, MakersRejectZeroNamesAndSizes)
{
    // The reference count is compared around the calls because a maker that counted the texture
    // before rejecting its arguments would return null and still leave a reference behind.
    ZemGlPoolStatistics before;
    ZemGlPool_getStatistics(&before);
    EXPECT_EQ(ZemImage_make(0, GL_RGBA, 4, 4), nullptr);
    EXPECT_EQ(ZemImage_make(12345, GL_RGBA, 0, 4), nullptr);
    EXPECT_EQ(ZemImage_make(12345, GL_RGBA, 4, 0), nullptr);
    EXPECT_EQ(ZemImage_makeClientOwned(12345, GL_RGBA, 4, 4, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.contains("Error: freeCallback may not be NULL."));
    ZemGlPoolStatistics after;
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(after.texturesReferenced, before.texturesReferenced);
}

namespace {
// The callback is a plain function and can't capture, so it reports through these variables. The
// test resets the count before use.
int clientFrees = 0;
unsigned clientFreedName = 0;
void *clientFreedContext = nullptr;
// Copies what the test needs out of the record during the call, since the test can't look at the
// record after its last release. It does not delete the texture; the test does that itself.
void clientFree(ZemImage record)
{
    ++clientFrees;
    clientFreedName = record->glTextureName;
    clientFreedContext = record->freeCallbackContext;
}
}  // namespace

TEST_F(ImageTest, AClientOwnedTextureGoesToItsCallbackOnceWhenTheLastImageGoes)
{
    GLuint texture = 0;
    zem::glPerform([&](ZemGlContextObj) { glGenTextures(1, &texture); });
    int context = 0;
    clientFrees = 0;
    ZemImage a = ZemImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, 8, 8, clientFree, &context);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->glTextureTarget, static_cast<uint64_t>(GL_TEXTURE_RECTANGLE_ARB));
    // Makers hand out an image without a reference, so this retain and the release after it are
    // the first and the last. From then on `a` must not be touched, and the checks use the values
    // the callback saved.
    ZemImage_retain(a);
    ZemImage_release(a);
    EXPECT_EQ(clientFrees, 1);
    EXPECT_EQ(clientFreedName, texture);
    EXPECT_EQ(clientFreedContext, &context);
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &texture); });
}

TEST_F(ImageTest, ADepthImageIsOnlyReadAsSixteenBitDepth)
{
    GLuint texture = 0;
    // The texture gets storage but no pixels, so the test below asks whether a read succeeds, not
    // what it holds. It comes from the pool, and the teardown's count requires that letting go of
    // `depth` gives it back.
    zem::glPerform([&](ZemGlContextObj ctx) {
        texture = ZemGlTexturePool_use(ctx, ZemGlTexturePool_Allocate, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, 4, 4,
                                       GL_DEPTH_COMPONENT, nullptr);
    });
    ASSERT_NE(texture, 0u);
    Held depth(ZemImage_make(texture, GL_DEPTH_COMPONENT, 4, 4));
    EXPECT_EQ(ZemImage_getBuffer(depth, GL_DEPTH_COMPONENT), nullptr);
    EXPECT_TRUE(log.contains("must be fetched as GL_DEPTH_COMPONENT16"));
    EXPECT_NE(ZemImage_getBuffer(depth, GL_DEPTH_COMPONENT16), nullptr);
    EXPECT_EQ(ZemImage_getColorDepth(depth), ZemImageColorDepth_16bpc);
}

TEST_F(ImageTest, ARecordThatMisstatesItsTexturesSizeIsNotReadPastItsBuffer)
{
    Held image(ZemImage_makeFromBuffer(copyOf(pattern(8 * 8 * 4)), GL_BGRA, 8, 8, ZemImageColorDepth_8bpc, free));
    // Made by a caller who got the size wrong: GL would write 8 x 8 pixels into a 2 x 2 buffer.
    ZemImageRecord liar = *image.image;
    liar.pixelsWide = liar.pixelsHigh = 2;
    liar.cpu = nullptr;
    // The record claims 2 x 2, which is 16 bytes of BGRA, while the texture holds 8 x 8, or 256
    // bytes. glGetTexImage takes no size and writes the whole level, so the mismatch has to be
    // noticed before the call.
    Held small(ZemImage_make(liar.glTextureName, liar.glInternalFormat, 2, 2));
    EXPECT_EQ(ZemImage_getBuffer(small, GL_BGRA), nullptr);
    EXPECT_TRUE(log.contains("but its texture"));
}

TEST_F(ImageTest, UnknownReadFormatsAreRefused)
{
    Held image(ZemImage_makeFromBuffer(copyOf(pattern(16)), GL_BGRA, 2, 2, ZemImageColorDepth_8bpc, free));
    // The image is a good one, so the refusal can come from the requested format alone.
    EXPECT_EQ(ZemImage_getBuffer(image, GL_RGB16), nullptr);
    EXPECT_TRUE(log.contains("Error: Unknown format GL_RGB16."));
    EXPECT_EQ(ZemImage_getBuffer(nullptr, GL_BGRA), nullptr);
}

TEST_F(ImageTest, Comparisons)
{
    auto bgra = [](std::vector<unsigned char> bytes, uint64_t w, uint64_t h) {
        return ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
    };
    Held a(bgra({10, 20, 30, 255, 40, 50, 60, 255}, 2, 1));
    // Differs from `a` in one byte, 33 against 30. That makes 3 the smallest tolerance that
    // accepts the pair and shows that the limit is inclusive.
    Held b(bgra({10, 20, 33, 255, 40, 50, 60, 255}, 2, 1));
    // Has as many bytes as `a` but is 1 x 2 instead of 2 x 1, so it tests that dimensions count in
    // equality and that width is compared before height in the ordering.
    Held tall(bgra(pattern(8), 1, 2));
    Held shared(sameTexture(a));
    EXPECT_TRUE(ZemImage_areEqual(nullptr, nullptr));
    EXPECT_FALSE(ZemImage_areEqual(a, nullptr));
    EXPECT_TRUE(ZemImage_areEqual(a, shared));
    EXPECT_FALSE(ZemImage_areEqual(a, b));
    EXPECT_TRUE(ZemImage_areEqualWithinTolerance(a, b, 3));
    EXPECT_FALSE(ZemImage_areEqualWithinTolerance(a, b, 2));
    EXPECT_FALSE(ZemImage_areEqual(a, tall));

    // A grey image equals a colour image whose channels all carry its value.
    Held grey(ZemImage_makeFromBuffer(copyOf({90, 120}), GL_LUMINANCE, 2, 1, ZemImageColorDepth_8bpc, free));
    Held greyColour(bgra({90, 90, 90, 255, 120, 120, 120, 255}, 2, 1));
    EXPECT_TRUE(ZemImage_areEqual(greyColour, grey));
    EXPECT_TRUE(ZemImage_areEqual(grey, greyColour));
    EXPECT_FALSE(ZemImage_areEqual(a, grey));

    // Null sorts after an image and is not less than itself, which keeps the ordering strict.
    EXPECT_TRUE(ZemImage_isLessThan(a, nullptr));
    EXPECT_FALSE(ZemImage_isLessThan(nullptr, a));
    EXPECT_FALSE(ZemImage_isLessThan(nullptr, nullptr));
    Held w10h20(bgra(pattern(10 * 20 * 4), 10, 20)), w10h30(bgra(pattern(10 * 30 * 4), 10, 30));
    EXPECT_TRUE(ZemImage_isLessThan(w10h20, w10h30));
    EXPECT_FALSE(ZemImage_isLessThan(w10h30, w10h20));
    EXPECT_TRUE(ZemImage_isLessThan(tall, a));  // narrower first

    // Both pixels have colour but zero alpha: emptiness goes by alpha, not by black.
    Held clear(bgra({255, 255, 255, 0, 9, 9, 9, 0}, 2, 1));
    EXPECT_TRUE(ZemImage_isEmpty(clear));
    EXPECT_FALSE(ZemImage_isEmpty(a));
    EXPECT_TRUE(ZemImage_isEmpty(nullptr));
    // Null counts as empty but not as black or transparent, so the two tests can't stand in for
    // each other.
    EXPECT_FALSE(ZemImage_isBlackOrTransparent(nullptr, 10));
    EXPECT_TRUE(ZemImage_isPopulated(a));
    // The rectangle is centred on the origin and 2 wide; the height follows the aspect ratio, 2 *
    // 20 / 10 = 4.
    ZemRectangle r = ZemImage_getRectangle(w10h20);
    EXPECT_EQ(r.center.x, 0.0f);
    EXPECT_EQ(r.center.y, 0.0f);
    EXPECT_EQ(r.size.x, 2.0f);
    EXPECT_EQ(r.size.y, 4.0f);
    EXPECT_EQ(ZemImage_getRectangle(nullptr).size.x, 0.0f);
    EXPECT_FALSE(ZemImage_isPopulated(nullptr));
}

// Black or transparent: no pixel's brightest channel exceeds the threshold. (The test once
// summed red, green and blue, so a mid grey counted as white; GL's own luminance readback of a
// colour texture is its red channel, which would count pure blue as black.)
TEST_F(ImageTest, BlackOrTransparentTestsTheLuminanceCopyAgainstTheThreshold)
{
    struct Row {
        const char *id;
        std::vector<unsigned char> bgra;  // two pixels
        unsigned char threshold;
        bool expected;
    };
    // Bytes are in BGRA order, so {0, 0, 255, 255} is red. The threshold itself still passes: 150
    // against 150 is true, 151 is false, and at 255 even white passes. One pixel over the limit is
    // enough to fail the image.
    const Row rows[] = {
        {"opaque grey under the threshold", {100, 100, 100, 255, 100, 100, 100, 255}, 150, true},
        {"opaque grey at the threshold", {150, 150, 150, 255, 150, 150, 150, 255}, 150, true},
        {"opaque grey over the threshold", {151, 151, 151, 255, 100, 100, 100, 255}, 150, false},
        {"nearly black and transparent", {2, 3, 4, 255, 0, 0, 0, 0}, 10, true},
        {"one bright pixel", {0, 0, 0, 255, 200, 200, 200, 255}, 150, false},
        {"white, threshold 255", {255, 255, 255, 255, 255, 255, 255, 255}, 255, true},
        {"pure red", {0, 0, 255, 255, 0, 0, 255, 255}, 10, false},
        {"pure green", {0, 255, 0, 255, 0, 255, 0, 255}, 10, false},
        {"pure blue", {255, 0, 0, 255, 255, 0, 0, 255}, 10, false},
        {"dark blue under the threshold", {120, 0, 0, 255, 0, 0, 0, 255}, 150, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Held image(ZemImage_makeFromBuffer(copyOf(row.bgra), GL_BGRA, 2, 1, ZemImageColorDepth_8bpc, free));
        ASSERT_NE(image.image, nullptr);
        EXPECT_EQ(ZemImage_isBlackOrTransparent(image, row.threshold), row.expected);
    }
    // A one-channel image is judged by its brightest pixel as well, here 160, so 160 passes and
    // 159 does not.
    Held grey(ZemImage_makeFromBuffer(copyOf({40, 160}), GL_LUMINANCE, 2, 1, ZemImageColorDepth_8bpc, free));
    EXPECT_TRUE(ZemImage_isBlackOrTransparent(grey, 160));
    EXPECT_FALSE(ZemImage_isBlackOrTransparent(grey, 159));
}

TEST_F(ImageTest, ColourDepthFollowsTheInternalFormat)
{
    struct Row {
        GLenum format;
        ZemImageColorDepth depth;
    } rows[] = {
        {GL_RGB, ZemImageColorDepth_8bpc},
        {GL_RGBA8, ZemImageColorDepth_8bpc},
        {GL_LUMINANCE8_ALPHA8, ZemImageColorDepth_8bpc},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, ZemImageColorDepth_8bpc},
        {GL_RGBA16, ZemImageColorDepth_16bpc},
        {GL_RGB16F_ARB, ZemImageColorDepth_16bpc},
        {GL_LUMINANCE_ALPHA16F_ARB, ZemImageColorDepth_16bpc},
        {GL_RGBA32F_ARB, ZemImageColorDepth_32bpc},
        {GL_LUMINANCE32F_ARB, ZemImageColorDepth_32bpc},
    };
    for (const Row &row : rows) {
        // A zeroed record on the stack is enough, since the depth is worked out from the internal
        // format without a texture behind it.
        ZemImageRecord record{};
        record.glInternalFormat = row.format;
        EXPECT_EQ(ZemImage_getColorDepth(&record), row.depth) << std::hex << row.format;
    }
    EXPECT_EQ(ZemImage_getColorDepth(nullptr), ZemImageColorDepth_8bpc);
    ZemImageRecord odd{};
    // An unlisted format falls back to 8 bits per channel and is logged. The message shows the
    // enum in hexadecimal without a prefix: GL_R8 is 0x8229.
    odd.glInternalFormat = GL_R8;
    EXPECT_EQ(ZemImage_getColorDepth(&odd), ZemImageColorDepth_8bpc);
    EXPECT_TRUE(log.contains("Error: Unknown glInternalFormat 8229 (GL_R8)"));
}

TEST_F(ImageTest, WrapModeRoundTripsAndDoesNotReachTheTextureNextUser)
{
    const std::vector<unsigned char> bytes = pattern(8 * 8 * 4);
    {
        Held image(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 8, 8, ZemImageColorDepth_8bpc, free));
        EXPECT_EQ(ZemImage_getWrapMode(image), ZemImageWrapMode_ClampEdge) << "pool textures start clamped";
        // The list ends on Repeat on purpose: the texture must go back to the pool in a state
        // other than the clamped one, or the check on the next image would prove nothing.
        for (ZemImageWrapMode mode : {ZemImageWrapMode_None, ZemImageWrapMode_Repeat, ZemImageWrapMode_MirroredRepeat,
                                      ZemImageWrapMode_ClampEdge, ZemImageWrapMode_Repeat}) {
            ZemImage_setWrapMode(image, mode);
            EXPECT_EQ(ZemImage_getWrapMode(image), mode);
        }
    }
    // The next image of that kind reuses the texture, which must not repeat any more.
    Held next(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 8, 8, ZemImageColorDepth_8bpc, free));
    EXPECT_EQ(ZemImage_getWrapMode(next), ZemImageWrapMode_ClampEdge);
}

TEST_F(ImageTest, AThousandImagesLeaveThePoolAsItWas)
{
    ZemGlPoolStatistics before;
    ZemGlPool_getStatistics(&before);
    for (int i = 0; i < 1000; ++i) {
        // 5 and 3 share no factor, so the widths 16 to 20 and heights 8 to 10 pair up in all 15
        // ways every 15 rounds. That number returns in the bound on idle textures below: 15 kinds
        // with at most 8 more each.
        const uint64_t w = 16 + i % 5, h = 8 + i % 3;
        ZemImage image =
            ZemImage_makeFromBuffer(copyOf(pattern(w * h * 4, i)), GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
        ASSERT_NE(image, nullptr);
        ZemImage_retain(image);
        // Every tenth image is also read in a format other than its upload, so that images holding
        // an extra converted buffer are destroyed in the loop too.
        if (i % 10 == 0) {
            ASSERT_NE(ZemImage_getBuffer(image, GL_RGBA), nullptr);
        }
        ZemImage_release(image);
    }
    ZemGlPoolStatistics after;
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(after.texturesOutstanding, before.texturesOutstanding);
    EXPECT_EQ(after.texturesReferenced, before.texturesReferenced);
    EXPECT_LE(after.texturesIdle, before.texturesIdle + 15 * 8) << "idle textures are bounded per kind";
}

TEST_F(ImageTest, ConcurrentReadsOfOneImageAgree)
{
    const std::vector<unsigned char> bytes = pattern(64 * 64 * 4);
    Held image(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 64, 64, ZemImageColorDepth_8bpc, free));
    // Sized before the threads start, and each thread writes its own element, so the results need
    // no lock; they are read after the joins.
    std::vector<const unsigned char *> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Some threads read inside a perform, as GL code would.
            if (t % 2)
                zem::glPerform([&](ZemGlContextObj) { results[t] = ZemImage_getBuffer(image, GL_RGBA); });
            else
                results[t] = ZemImage_getBuffer(image, GL_RGBA);
        });
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_NE(results[t], nullptr);
        // Compares pointers, not contents: the threads must all have been given the same buffer.
        EXPECT_EQ(results[t], results[0]) << "one format is cached once";
    }
    // The upload was BGRA and the read RGBA, so red and blue change places: byte 0 of a result
    // pixel must equal byte 2 of the source pixel, and the other way round.
    for (size_t i = 0; i < 64 * 64; ++i)
        ASSERT_TRUE(results[0][i * 4] == bytes[i * 4 + 2] && results[0][i * 4 + 2] == bytes[i * 4]) << i;
}
