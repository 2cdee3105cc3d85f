/*
 * Renders shaders into images and checks the results by reading the pixels back from GL: the
 * format chosen, null results, the scale factor, exact copies, texture reuse, clearing and
 * blending. The tests build a shader, retain it, render it at a given size and depth, retain the
 * image and compare its floats or bytes. Renders share one GL context and one texture pool, so an
 * earlier render's pixels or blend state can reach a later one, and the last two tests set that up
 * on purpose. Shaders and images are released at the end, which the pool counts depend on.
 */
#include "library/ZemImageRenderer.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The shader comes back without a retain, so each caller retains it before rendering and releases
// it afterwards. The colour is passed with straight alpha; for example 0.25 red at alpha 0.5 is
// drawn as 0.125.
ZemShader solidShader(float r, float g, float b, float a)
{
    ZemShader shader = ZemShader_make("solid");
    ZemShader_addSource(shader, 0, nullptr, nullptr,
                        "#version 120\nuniform vec4 color;\nvoid main() { gl_FragColor = color; }\n");
    ZemColor c = {r, g, b, a};
    ZemShader_setUniform_ZemColor(shader, "color", c);
    return shader;
}

// Reads the render back as floats, whatever its depth.
std::vector<float> readFloats(ZemImage image)
{
    // Four floats per pixel, RGBA, with the bottom row first as GL stores it; a 3 by 2 image takes
    // 24 floats, and channel c of pixel x in the bottom row is at 4 * x + c.
    std::vector<float> pixels(size_t(image->pixelsWide * image->pixelsHigh * 4));
    zem::glPerform([&](ZemGlContextObj) {
        glBindTexture(GL_TEXTURE_2D, image->glTextureName);
        // GL converts any internal format to float here and supplies an alpha of 1 for formats
        // that have none, so callers can index four channels in every case.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
        // The context is shared, so the texture must not stay bound for whoever uses it next.
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    return pixels;
}

TEST(ImageRenderer, ColourDepthsChooseTheirFormats)
{
    // An alpha of 1 expects a format without an alpha channel, and 0.5 one with it. The tolerance
    // follows the precision of the depth: in 8 bits 0.125 is stored as 32/255, about 0.1255, which
    // is within one step of 1/255.
    struct Row {
        ZemImageColorDepth depth;
        float alpha;
        unsigned int format;
        float tolerance;
    } rows[] = {
        {ZemImageColorDepth_8bpc, 1, GL_RGB, 1 / 255.f},     {ZemImageColorDepth_8bpc, 0.5f, GL_RGBA, 1 / 255.f},
        {ZemImageColorDepth_16bpc, 1, GL_RGB16F_ARB, 1e-3f}, {ZemImageColorDepth_16bpc, 0.5f, GL_RGBA16F_ARB, 1e-3f},
        {ZemImageColorDepth_32bpc, 1, GL_RGB32F_ARB, 1e-6f}, {ZemImageColorDepth_32bpc, 0.5f, GL_RGBA32F_ARB, 1e-6f},
    };
    for (auto &row : rows) {
        ZemShader shader = solidShader(0.25f, 0.5f, 0.75f, row.alpha);
        ZemRetain(shader);
        ZemImage image = ZemImageRenderer_render(shader, 3, 2, row.depth);
        ASSERT_NE(image, nullptr);
        ZemRetain(image);
        EXPECT_EQ(image->glInternalFormat, row.format) << int(row.depth) << " alpha " << row.alpha;
        EXPECT_EQ(image->pixelsWide, 3u);
        EXPECT_EQ(image->pixelsHigh, 2u);
        auto pixels = readFloats(image);
        // Colour uniforms are premultiplied.
        EXPECT_NEAR(pixels[0], 0.25f * row.alpha, row.tolerance);
        EXPECT_NEAR(pixels[1], 0.5f * row.alpha, row.tolerance);
        EXPECT_NEAR(pixels[2], 0.75f * row.alpha, row.tolerance);
        // In the opaque rows the texture has no alpha channel, so this compares with the 1 that GL
        // fills in.
        EXPECT_NEAR(pixels[3], row.alpha, row.tolerance);
        ZemRelease(image);
        ZemRelease(shader);
    }
}

TEST(ImageRenderer, ZeroSizesGiveNull)
{
    ZemShader shader = solidShader(1, 0, 0, 1);
    ZemRetain(shader);
    // One zero side is enough for a null result, so each side is tried with the other at 100.
    EXPECT_EQ(ZemImageRenderer_render(shader, 0, 100, ZemImageColorDepth_8bpc), nullptr);
    EXPECT_EQ(ZemImageRenderer_render(shader, 100, 0, ZemImageColorDepth_8bpc), nullptr);
    EXPECT_EQ(ZemImageRenderer_make(), nullptr);
    ZemRelease(shader);
}

TEST(ImageRenderer, TakesTheScaleFactorOfTheFirstImage)
{
    // 16 zero bytes, four for each of the 2 by 2 pixels. The buffer is handed over together with
    // free, so the test never frees it itself. The colours don't matter here, only the scale
    // factor.
    auto *pixels = static_cast<unsigned char *>(calloc(4, 4));
    ZemImage source = ZemImage_makeFromBuffer(pixels, GL_BGRA, 2, 2, ZemImageColorDepth_8bpc, free);
    ZemRetain(source);
    source->scaleFactor = 2;
    ZemShader shader = ZemShader_makeUnlitImageShader(source, 1);
    ZemRetain(shader);
    ZemImage image = ZemImageRenderer_render(shader, 2, 2, ZemImageColorDepth_8bpc);
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->scaleFactor, 2);
    ZemRetain(image);
    ZemRelease(image);
    ZemRelease(shader);
    ZemRelease(source);
}

// An image rendered through the unlit image shader at its own size reproduces it exactly,
// row for row (no flip).
TEST(ImageRenderer, CopyThroughTheUnlitImageShaderIsExact)
{
    const int w = 4, h = 3;
    auto *pixels = static_cast<unsigned char *>(malloc(w * h * 4));
    // Every pixel gets its own colour, from (0, 0, 255) at i = 0 to (220, 77, 156) at i = 11 in
    // BGR order, so swapped rows, columns or channels all show up as wrong bytes.
    for (int i = 0; i < w * h; ++i) {
        pixels[i * 4 + 0] = (unsigned char)(i * 20);       // blue
        pixels[i * 4 + 1] = (unsigned char)(i * 7);        // green
        pixels[i * 4 + 2] = (unsigned char)(255 - i * 9);  // red
        // With full alpha, premultiplied and straight colours are equal, so the bytes can be
        // compared directly.
        pixels[i * 4 + 3] = 255;
    }
    // Copied before the buffer is handed over with free, after which it is no longer the test's to
    // read.
    std::vector<unsigned char> expected(pixels, pixels + w * h * 4);
    ZemImage source = ZemImage_makeFromBuffer(pixels, GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
    ZemRetain(source);
    ZemShader shader = ZemShader_makeUnlitImageShader(source, 1);
    ZemRetain(shader);
    ZemImage copy = ZemImageRenderer_render(shader, w, h, ZemImageColorDepth_8bpc);
    ASSERT_NE(copy, nullptr);
    ZemRetain(copy);
    const unsigned char *bgra = ZemImage_getBuffer(copy, GL_BGRA);
    ASSERT_NE(bgra, nullptr);
    for (int i = 0; i < w * h * 4; ++i)
        EXPECT_EQ(bgra[i], expected[size_t(i)]) << "byte " << i;
    ZemRelease(copy);
    ZemRelease(shader);
    ZemRelease(source);
}

TEST(ImageRenderer, TexturesGoBackToThePool)
{
    ZemShader shader = solidShader(0, 1, 0, 1);
    ZemRetain(shader);
    // Warm up: the first render makes the renderer's own objects.
    ZemImage first = ZemImageRenderer_render(shader, 8, 8, ZemImageColorDepth_8bpc);
    // Retaining and releasing the first image returns its texture before the counts are taken, so
    // the baseline has no render in use.
    ZemRetain(first);
    ZemRelease(first);
    ZemGlPoolStatistics before;
    ZemGlPool_getStatistics(&before);
    size_t live = ZemHeap_getLiveCount();
    // Repeating the render turns a leak of even one object per call into a difference of 200.
    for (int i = 0; i < 200; ++i) {
        ZemImage image = ZemImageRenderer_render(shader, 8, 8, ZemImageColorDepth_8bpc);
        ZemRetain(image);
        ZemRelease(image);
    }
    ZemGlPoolStatistics after;
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
    EXPECT_EQ(after.texturesOutstanding, before.texturesOutstanding);
    EXPECT_EQ(after.texturesReferenced, before.texturesReferenced);
    // The shader was alive when the live count was taken, so it may only be released after the
    // comparison.
    ZemRelease(shader);
}

TEST(ImageRenderer, ATargetIsClearedUnlessTheQuadWritesEveryPixel)
{
    // Each render reuses the pooled texture of the one before (same size and depth), which
    // holds opaque white. A shader that writes every pixel leaves no white; one that may
    // discard, or a custom vertex stage that draws only part of the target, shows clear
    // (transparent) pixels where it draws nothing.
    const char *halfVertex = "#version 120\nattribute vec3 position;\nattribute vec2 textureCoordinate;\n"
                             "void main() { gl_Position = vec4(position.x * 0.5 - 0.5, position.y, 0.0, 1.0); }\n";
    // The half vertex stage maps x from -1..1 to -1..0, which covers pixels 0 to 3 of the 8 in a
    // row. In the discard row the last pixel's centre lies at 7.5 / 8 = 0.9375, above 0.5, and is
    // dropped, while the first at 0.0625 is kept.
    struct Row {
        const char *name, *vertex, *fragment;
        bool writesEvery;
        float left, right;  // alpha of the first and last pixel of the bottom row
    } rows[] = {
        {"covers", nullptr, "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 0.25, 0.5); }\n", true, 0.5f,
         0.5f},
        {"discards", nullptr,
         "#version 120\nvarying vec2 fragmentTextureCoordinate;\n"
         "void main() { if (fragmentTextureCoordinate.x > 0.5) discard; gl_FragColor = vec4(0.0, 0.0, 0.25, 0.5); }\n",
         false, 0.5f, 0},
        {"left half", halfVertex, "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 0.25, 0.5); }\n", false,
         0.5f, 0},
    };
    for (const Row &row : rows) {
        ZemShader white = solidShader(1, 1, 1, 1);
        // An opaque colour would choose a format without alpha. Marking both shaders transparent
        // keeps the two renders alike, so that the second can get the texture the first one
        // filled.
        ZemShader_setTransparent(white, true);
        ZemRetain(white);
        ZemImage before = ZemImageRenderer_render(white, 8, 2, ZemImageColorDepth_32bpc);
        ASSERT_NE(before, nullptr);
        ZemRetain(before);
        ZemRelease(before);  // its texture goes back to the pool
        ZemRelease(white);

        ZemShader shader = ZemShader_make(row.name);
        ZemShader_addSource(shader, 0, row.vertex, nullptr, row.fragment);
        ZemShader_setTransparent(shader, true);
        ZemRetain(shader);
        EXPECT_EQ(ZemShader_writesEveryCoveredPixel(shader), row.writesEvery) << row.name;
        ZemImage image = ZemImageRenderer_render(shader, 8, 2, ZemImageColorDepth_32bpc);
        ASSERT_NE(image, nullptr);
        ZemRetain(image);
        auto pixels = readFloats(image);
        EXPECT_FLOAT_EQ(pixels[3], row.left) << row.name;
        // Index 7 * 4 + 3 is the alpha of the eighth pixel, the last of the bottom row. The red
        // value checked after it would be 1 if the old white were still there, since none of the
        // fragment shaders writes red.
        EXPECT_FLOAT_EQ(pixels[7 * 4 + 3], row.right) << row.name;
        EXPECT_FLOAT_EQ(pixels[7 * 4 + 0], 0) << row.name << ": no white is left over";
        ZemRelease(image);
        ZemRelease(shader);
    }
    EXPECT_FALSE(ZemShader_writesEveryCoveredPixel(nullptr));
}

TEST(ImageRenderer, TheBlendStateLeftInTheContextGivesTheSameImage)
{
    // Other users of the shared context leave blending on: "over" (premultiplied), or some
    // other function. A quad that writes every pixel gives the same image under each, over a
    // pooled texture holding white, as with blending off.
    struct Row {
        const char *name;
        bool blend;
        GLenum source, destination;
    } rows[] = {{"off", false, GL_ONE, GL_ZERO},
                {"over", true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
                {"alpha", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}};
    // Filled by the first row, which has blending off, and compared with by the later ones; the
    // "off" row therefore has to stay first.
    std::vector<float> expected;
    for (const Row &row : rows) {
        ZemShader white = solidShader(1, 1, 1, 1);
        ZemShader_setTransparent(white, true);
        ZemRetain(white);
        ZemImage before = ZemImageRenderer_render(white, 4, 2, ZemImageColorDepth_32bpc);
        ASSERT_NE(before, nullptr);
        ZemRetain(before);
        ZemRelease(before);
        ZemRelease(white);

        // Set after the white render and just before the one under test, so that this state is
        // what the renderer finds.
        zem::glPerform([&](ZemGlContextObj) {
            if (row.blend)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            glBlendFunc(row.source, row.destination);
        });
        ZemShader shader = solidShader(0.1f, 0.2f, 0.3f, 0.5f);
        ZemRetain(shader);
        ZemImage image = ZemImageRenderer_render(shader, 4, 2, ZemImageColorDepth_32bpc);
        ASSERT_NE(image, nullptr);
        ZemRetain(image);
        auto pixels = readFloats(image);
        bool blendStill = false;
        // The flag is read before blending is reset. Switching it off and restoring GL's initial
        // ONE, ZERO function keeps this row's state from reaching later renders.
        zem::glPerform([&](ZemGlContextObj) {
            blendStill = glIsEnabled(GL_BLEND);
            glDisable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ZERO);
        });
        EXPECT_EQ(blendStill, row.blend) << row.name << ": the blend state is left as it was";
        if (expected.empty()) {
            expected = pixels;
            EXPECT_FLOAT_EQ(expected[3], 0.5f);
        } else if (row.source == GL_ONE) {
            // Over a clear target "over" adds nothing: red stays 0.1 * 0.5 = 0.05. Over leftover
            // white it would be 0.05 + 0.5 = 0.55, so exact equality proves that the target was
            // cleared or overwritten.
            EXPECT_EQ(pixels, expected) << row.name;
        } else {
            // Blended with its own alpha over a clear target: no white shows through.
            EXPECT_FLOAT_EQ(pixels[0], expected[0] * 0.5f) << row.name;
        }
        ZemRelease(image);
        ZemRelease(shader);
    }
}

}  // namespace
