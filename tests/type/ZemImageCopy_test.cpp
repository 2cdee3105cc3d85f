/*
 * Checks copies of images, copies into rectangle textures and single-colour images for their
 * pixels, size, format, scale factor and depth. A test builds its source from a small buffer, a
 * colour or JSON, runs the operation and mostly reads the result back through `bgraOf`, so the
 * expected bytes are in blue, green, red, alpha order whatever format the source had. Refused
 * requests must give null, and some must also leave a line in the fixture's captured log. The last
 * test compares two ways to the same pixels: the colour image and a render of the unlit colour
 * shader.
 */
#include "ZemImageTestFixture.h"

#include "library/ZemImageRenderer.h"
#include "type/ZemShader.h"

using zemtest::Held;
using zemtest::ImageTest;

namespace {

// The pixels as packed BGRA, 4 bytes each, so a 4 x 3 image gives 48 bytes. They are copied out,
// so the vector stays valid whatever happens to the image. A null buffer becomes an empty vector,
// which fails a comparison with expected bytes instead of being read.
std::vector<unsigned char> bgraOf(ZemImage image)
{
    const unsigned char *p = ZemImage_getBuffer(image, GL_BGRA);
    return p ? std::vector<unsigned char>(p, p + image->pixelsWide * image->pixelsHigh * 4)
             : std::vector<unsigned char>{};
}

}  // namespace

TEST_F(ImageTest, CopiesKeepPixelsSizeAndDepthOrFlipRows)
{
    const std::vector<unsigned char> bytes = pattern(4 * 3 * 4, 9);
    // The image gets its own copy of the bytes with `free` to release it, so `bytes` stays intact
    // for the comparisons below.
    Held image(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 4, 3, ZemImageColorDepth_8bpc, free));
    // Set to something other than the 1 that a colour image has, so the check on the copy shows
    // that the factor was carried over.
    image->scaleFactor = 2;

    // A width and height of 0 keep the source's size. The copy must still have a texture of its
    // own, hence the differing names.
    Held same(ZemImage_makeCopy(image, false, 0, 0, false));
    ASSERT_NE(same.image, nullptr);
    EXPECT_NE(same->glTextureName, image->glTextureName);
    EXPECT_EQ(same->pixelsWide, 4u);
    EXPECT_EQ(same->pixelsHigh, 3u);
    EXPECT_EQ(same->glInternalFormat, static_cast<unsigned>(GL_RGBA));
    EXPECT_EQ(same->scaleFactor, 2.0f);
    EXPECT_EQ(bgraOf(same), bytes);

    Held flipped(ZemImage_makeCopy(image, true, 0, 0, false));
    std::vector<unsigned char> rows = bgraOf(flipped);
    ASSERT_EQ(rows.size(), bytes.size());
    // A row is 4 pixels of 4 bytes, 16 in all. Row 0 of the copy (bytes 0 to 15) must equal row 2
    // of the source (bytes 32 to 47), and row 1 stays in place. The size assertion above keeps
    // these ranges inside `rows`.
    for (int y = 0; y < 3; ++y)
        EXPECT_TRUE(std::equal(rows.begin() + y * 16, rows.begin() + y * 16 + 16, bytes.begin() + (2 - y) * 16))
            << "row " << y;

    // Each dimension defaults separately: width 0 keeps 4 while the height becomes 10, so the
    // proportions are not kept. Only the size is checked here, not the stretched contents.
    Held taller(ZemImage_makeCopy(image, false, 0, 10, false));
    EXPECT_EQ(taller->pixelsWide, 4u);
    EXPECT_EQ(taller->pixelsHigh, 10u);
    EXPECT_EQ(bgraOf(taller).size(), 4u * 10 * 4);

    float values[] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Allocated with malloc because the image is given `free` to release it. The 16 bytes are one
    // RGBA pixel of four floats.
    void *p = malloc(sizeof values);
    memcpy(p, values, sizeof values);
    Held deep(ZemImage_makeFromBuffer(p, GL_RGBA, 1, 1, ZemImageColorDepth_32bpc, free));
    Held deepCopy(ZemImage_makeCopy(deep, false, 0, 0, false));
    EXPECT_EQ(ZemImage_getColorDepth(deepCopy), ZemImageColorDepth_32bpc);
    // The floats come in BGRA order although an RGBA format is named: index 0 is the source's
    // blue, 0.75, and index 2 its red, 0.25. Both are exact in binary, so they can be compared
    // without a tolerance.
    const float *copied = reinterpret_cast<const float *>(ZemImage_getBuffer(deepCopy, GL_RGBA32F_ARB));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied[0], 0.75f);  // read back as BGRA
    EXPECT_EQ(copied[2], 0.25f);
}

TEST_F(ImageTest, CopiesOfImagesWithoutAlphaGainItOnlyWhenAsked)
{
    Held rgb(ZemImage_makeFromBuffer(copyOf({1, 2, 3, 4, 5, 6}), GL_RGB, 2, 1, ZemImageColorDepth_8bpc, free));
    Held opaque(ZemImage_makeCopy(rgb, false, 0, 0, false));
    EXPECT_EQ(opaque->glInternalFormat, static_cast<unsigned>(GL_RGB));
    // The last argument asks for an alpha channel. The source has none, so every pixel gets 255:
    // RGB 1, 2, 3 reads back as 3, 2, 1, 255.
    Held withAlpha(ZemImage_makeCopy(rgb, false, 0, 0, true));
    EXPECT_EQ(withAlpha->glInternalFormat, static_cast<unsigned>(GL_RGBA));
    EXPECT_EQ(bgraOf(withAlpha), (std::vector<unsigned char>{3, 2, 1, 255, 6, 5, 4, 255}));

    // Grey images are copied as a shader samples them.
    Held grey(ZemImage_makeFromBuffer(copyOf({7, 200}), GL_LUMINANCE, 2, 1, ZemImageColorDepth_8bpc, free));
    Held greyCopy(ZemImage_makeCopy(grey, false, 0, 0, false));
    ASSERT_NE(greyCopy.image, nullptr);
    EXPECT_EQ(bgraOf(greyCopy), (std::vector<unsigned char>{7, 7, 7, 255, 200, 200, 200, 255}));
}

TEST_F(ImageTest, RectangleCopiesNameTheFormatTheyHave)
{
    Held grey(ZemImage_makeFromBuffer(copyOf({7, 200, 9, 10}), GL_LUMINANCE, 2, 2, ZemImageColorDepth_8bpc, free));
    Held rect(ZemImage_makeGlTextureRectangleCopy(grey));
    ASSERT_NE(rect.image, nullptr);
    EXPECT_EQ(rect->glTextureTarget, static_cast<uint64_t>(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_EQ(rect->glInternalFormat, static_cast<unsigned>(GL_RGB)) << "the texture's real format, not the source's";
    EXPECT_EQ(bgraOf(rect),
              (std::vector<unsigned char>{7, 7, 7, 255, 200, 200, 200, 255, 9, 9, 9, 255, 10, 10, 10, 255}));
    // And back from the rectangle into a 2-D copy.
    Held back(ZemImage_makeCopy(rect, false, 0, 0, false));
    // The way back changes the texture target, yet the two images must still count as equal, so
    // equality goes by content and not by target.
    EXPECT_EQ(back->glTextureTarget, static_cast<uint64_t>(GL_TEXTURE_2D));
    EXPECT_TRUE(ZemImage_areEqual(back, rect));
}

TEST_F(ImageTest, CopiesOfNothingOrOfUnknownTargetsAreNull)
{
    EXPECT_EQ(ZemImage_makeCopy(nullptr, false, 0, 0, false), nullptr);
    EXPECT_EQ(ZemImage_makeGlTextureRectangleCopy(nullptr), nullptr);
    // Built by hand with a non-zero name and size, so that the cube map target is what the copy
    // refuses.
    ZemImageRecord cube{};
    cube.glTextureName = 1;
    cube.glTextureTarget = GL_TEXTURE_CUBE_MAP;
    cube.pixelsWide = cube.pixelsHigh = 4;
    EXPECT_EQ(ZemImage_makeCopy(&cube, false, 0, 0, false), nullptr);
    EXPECT_TRUE(log.contains("Error: Unknown glTextureTarget GL_TEXTURE_CUBE_MAP"));
    Held image(ZemImage_makeFromBuffer(copyOf(pattern(16)), GL_BGRA, 2, 2, ZemImageColorDepth_8bpc, free));
    // Relies on a GL whose texture size limit is below 70000.
    EXPECT_EQ(ZemImage_makeCopy(image, false, 70000, 2, false), nullptr);
    EXPECT_TRUE(log.contains("larger than this GL allows"));
}

TEST_F(ImageTest, ColourImagesAreFilledWithTheColour)
{
    EXPECT_EQ(ZemImage_makeColorImage({1, 0, 0, 1}, 0, 2), nullptr);
    EXPECT_EQ(ZemImage_makeColorImage({1, 0, 0, 1}, 4, 0), nullptr);
    Held red(ZemImage_makeColorImage({1, 0, 0, 1}, 4, 2));
    ASSERT_NE(red.image, nullptr);
    EXPECT_EQ(red->pixelsWide, 4u);
    EXPECT_EQ(red->pixelsHigh, 2u);
    EXPECT_EQ(red->scaleFactor, 1.0f);
    // An alpha of 1 gives a format without an alpha channel, while the half-transparent blue below
    // gets GL_RGBA. Reading back as BGRA still yields 255 for the absent alpha.
    EXPECT_EQ(red->glInternalFormat, static_cast<unsigned>(GL_RGB));
    EXPECT_EQ(ZemImage_getColorDepth(red), ZemImageColorDepth_8bpc);
    std::vector<unsigned char> expected;
    for (int i = 0; i < 8; ++i)
        expected.insert(expected.end(), {0, 0, 255, 255});
    EXPECT_EQ(bgraOf(red), expected);

    Held halfBlue(ZemImage_makeColorImage({0, 0, 1, 0.5f}, 2, 2));
    EXPECT_EQ(halfBlue->glInternalFormat, static_cast<unsigned>(GL_RGBA));
    const std::vector<unsigned char> got = bgraOf(halfBlue);
    // Blue 1 times alpha 0.5 is 127.5 in bytes, so the tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(got[0], 128, 1) << "premultiplied";
    EXPECT_EQ(got[2], 0);
    EXPECT_NEAR(got[3], 128, 1);

    // The read-only JSON shape of a colour image.
    Held fromJson(
        ZemImage_makeFromString("{\"pixelsWide\":4,\"pixelsHigh\":2,\"color\":{\"r\":1,\"g\":0,\"b\":0,\"a\":1}}"));
    ASSERT_NE(fromJson.image, nullptr);
    EXPECT_TRUE(ZemImage_areEqual(fromJson, red));
    EXPECT_EQ(ZemImage_makeFromString("{\"pixelsWide\":4,\"pixelsHigh\":0,\"color\":[1,0,0,1]}"), nullptr);
}

// A colour image has the pixels that drawing the unlit colour shader of that colour gives:
// premultiplied first, clamped after. (Colours were once clamped before premultiplying, so
// (2, 0, 0, 0.5) gave red 128 where the shader draws 255.)
TEST_F(ImageTest, ColourImagesHaveThePixelsTheColourShaderDraws)
{
    struct Row {
        const char *id;
        ZemColor color;
        std::vector<unsigned char> bgra;  // every pixel
    };
    // Second row traced: (1.5, -1, 0.8) times 0.5 is (0.75, -0.5, 0.4), clamped to (0.75, 0, 0.4),
    // which is red 191, green 0, blue 102. With alpha beyond 1, (0.5, 0.25, 0) doubles to (1, 0.5,
    // 0) and the alpha itself is clamped to 255.
    const Row rows[] = {
        {"red beyond 1 at half alpha", {2, 0, 0, 0.5f}, {0, 0, 255, 128}},
        {"colour beyond 1 and below 0", {1.5f, -1, 0.8f, 0.5f}, {102, 0, 191, 128}},
        {"alpha beyond 1", {0.5f, 0.25f, 0, 2}, {0, 128, 255, 255}},
        {"plain half blue", {0, 0, 1, 0.5f}, {128, 0, 0, 128}},
        {"negative alpha", {1, 1, 1, -0.5f}, {0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Held image(ZemImage_makeColorImage(row.color, 3, 2));
        ZemShader shader = ZemShader_makeUnlitColorShader(row.color);
        ZemRetain(shader);
        Held drawn(ZemImageRenderer_render(shader, 3, 2, ZemImageColorDepth_8bpc));
        ZemRelease(shader);
        ASSERT_NE(image.image, nullptr);
        ASSERT_NE(drawn.image, nullptr);
        const std::vector<unsigned char> got = bgraOf(image), want = bgraOf(drawn);
        ASSERT_EQ(got.size(), 3u * 2 * 4);
        ASSERT_EQ(want.size(), got.size());
        // Comparing with both the render and the table also catches a mistake that the two paths
        // share. `i % 4` picks the channel, since all six pixels have the same colour.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], want[i], 1) << "byte " << i << " against the shader's";
            EXPECT_NEAR(got[i], row.bgra[i % 4], 1) << "byte " << i;
        }
    }
}
