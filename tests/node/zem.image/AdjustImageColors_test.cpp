/*
 * Drives the colour adjusting node through its entry points on small images held in memory, then
 * reads the resulting pixels and shader uniforms back. Both tests take the same path: make an
 * instance and retain it, send it events with an image and the adjustment values, read the output,
 * then call Fini before the last release. Hue turns are checked against known colours, and the
 * node's own render is compared with one made here from the exported fragment source. The uniforms
 * left on the instance's shader tell how an event was handled.
 */
#include "node/zem.image/zem.image.color.adjust.h"
#include "library/ZemImageRenderer.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <cstring>

namespace {

// A view of the start of the node's instance data, reached by a cast from void *. It holds only
// while the shader is the first member there; if that layout changes, this struct must follow.
struct Instance {
    ZemShader shader;
};

// Makes a 4 by 4 opaque image of one colour. The bytes are laid down blue first to match GL_BGRA,
// so solid(255, 0, 0) writes 0, 0, 255, 255 for each pixel. The buffer goes to the image together
// with free, so callers release the image and leave the pixels alone.
ZemImage solid(unsigned char r, unsigned char g, unsigned char b)
{
    auto *pixels = static_cast<unsigned char *>(malloc(4 * 4 * 4));
    for (int i = 0; i < 16; ++i) {
        pixels[i * 4 + 0] = b;
        pixels[i * 4 + 1] = g;
        pixels[i * 4 + 2] = r;
        pixels[i * 4 + 3] = 255;
    }
    return ZemImage_makeFromBuffer(pixels, GL_BGRA, 4, 4, ZemImageColorDepth_8bpc, free);
}

// Searches the shader's uniforms by name and reads the real member without looking at the type, so
// ask only for real uniforms. A missing name gives NAN, which equals nothing, so EXPECT_EQ fails
// instead of passing by chance.
double uniformReal(ZemShader shader, const char *name)
{
    for (unsigned i = 0; i < shader->uniformsCount; ++i)
        if (strcmp(shader->uniforms[i].name, name) == 0)
            return shader->uniforms[i].value.real;
    return NAN;
}

// Red turned by 120 degrees reads green, by 180 cyan, by 240 blue (colorsys's values, to 1/255).
TEST(AdjustImageColors, HueShiftTurnsTheColourWheel)
{
    void *instance = zem_image_color_adjust__nodeInstanceInit();
    ZemRetain(instance);
    ZemImage red = solid(255, 0, 0);
    ZemRetain(red);
    struct Row {
        double degrees;
        unsigned char r, g, b;
    } rows[] = {{0, 255, 0, 0}, {120, 0, 255, 0}, {180, 0, 255, 255}, {240, 0, 0, 255}, {360, 255, 0, 0}};
    for (auto &row : rows) {
        ZemImage out = nullptr;
        zem_image_color_adjust__nodeInstanceEvent(&instance, red, 0, 0, row.degrees, 0, 0, 0, 0, 0, 1, &out);
        ASSERT_NE(out, nullptr) << row.degrees;
        ZemRetain(out);
        const unsigned char *rgba = ZemImage_getBuffer(out, GL_RGBA);
        ASSERT_NE(rgba, nullptr);
        // One level of slack in 255 allows for rounding in the shader and in the 8-bit readback.
        // Alpha is compared exactly below, since a hue shift must leave it alone.
        EXPECT_NEAR(rgba[0], row.r, 1) << row.degrees;
        EXPECT_NEAR(rgba[1], row.g, 1) << row.degrees;
        EXPECT_NEAR(rgba[2], row.b, 1) << row.degrees;
        EXPECT_EQ(rgba[3], 255);
        ZemRelease(out);
    }
    // Borrowed from the instance without a retain, so it may be used only until the instance is
    // finalized and released.
    ZemShader shader = static_cast<Instance *>(instance)->shader;
    // A saturation of -3 must end at the lower bound 0, and 180 degrees becomes 180 / 360 = 0.5 of
    // a turn. The null output pointer also checks that an event can run with nowhere to store its
    // image.
    zem_image_color_adjust__nodeInstanceEvent(&instance, red, -3, 0, 180, 0, 0, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(uniformReal(shader, "saturation"), 0);
    EXPECT_EQ(uniformReal(shader, "hueShift"), 0.5);
    ZemRelease(red);

    // A null image gives null and sets nothing more.
    unsigned before = shader->uniformsCount;
    // A pointer that is neither null nor usable shows that the event really writes null; it is
    // never followed.
    ZemImage out = reinterpret_cast<ZemImage>(0x1);
    zem_image_color_adjust__nodeInstanceEvent(&instance, nullptr, 0, 0, 90, 0, 0, 0, 0, 0, 1, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(shader->uniformsCount, before);
    zem_image_color_adjust__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

// A shift of the hue alone takes the shorter shader; its image is the full shader's (to
// float rounding) over a spread of colours, greys, out-of-range values and alpha.
TEST(AdjustImageColors, TheHueOnlyShaderMakesTheFullShadersImage)
{
    const int w = 16, h = 8;
    auto *pixels = static_cast<float *>(malloc(sizeof(float) * 4 * w * h));
    for (int i = 0; i < w * h; ++i) {
        // Red runs from -0.1 (i % 7 == 0) to 1.1 (i % 7 == 6), beyond both ends of the usual
        // range. The periods 7, 5, 11 and 3 share no factor, so the pattern would repeat only
        // after 1155 pixels and all 128 here differ.
        pixels[i * 4 + 0] = float(i % 7) / 6.f * 1.2f - 0.1f;
        pixels[i * 4 + 1] = float(i % 5) / 4.f;
        pixels[i * 4 + 2] = float(i % 11) / 10.f;
        pixels[i * 4 + 3] = float(i % 3) / 2.f;
    }
    ZemImage input = ZemImage_makeFromBuffer(pixels, GL_RGBA, w, h, ZemImageColorDepth_32bpc, free);
    ZemRetain(input);
    void *instance = zem_image_color_adjust__nodeInstanceInit();
    ZemRetain(instance);
    // Besides no turn and a half turn, the angles include a negative one and one past a full turn.
    // The reference gets them unwrapped, 400 degrees as about 1.11 turns, so both shaders must
    // wrap alike.
    for (double degrees : {0.0, 33.0, 180.0, -75.0, 400.0}) {
        ZemImage fast = nullptr;
        zem_image_color_adjust__nodeInstanceEvent(&instance, input, 0, 0, degrees, 0, 0, 0, 0, 0, 1, &fast);
        ASSERT_NE(fast, nullptr);
        ZemRetain(fast);

        // The full shader with the node's neutral uniforms.
        ZemShader full = ZemShader_make("full");
        ZemShader_addSource(full, 0, nullptr, nullptr, zem_image_color_adjust__fragmentSource);
        ZemRetain(full);
        ZemShader_setUniform_ZemImage(full, "image", input);
        const std::pair<const char *, double> neutral[] = {
            {"saturation", 1},  {"vibrance", 0}, {"hueShift", degrees / 360},
            {"temperature", 0}, {"tint", 0},     {"brightness", 0},
            {"contrast", 1},    {"gamma", 1},    {"exposure", 0}};
        for (auto &[name, value] : neutral)
            ZemShader_setUniform_ZemReal(full, name, value);
        ZemImage slow = ZemImageRenderer_render(full, w, h, ZemImageColorDepth_32bpc);
        ASSERT_NE(slow, nullptr);
        ZemRetain(slow);

        const float *a = reinterpret_cast<const float *>(ZemImage_getBuffer(fast, GL_RGBA32F_ARB));
        const float *b = reinterpret_cast<const float *>(ZemImage_getBuffer(slow, GL_RGBA32F_ARB));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Keeps the largest difference over all four channels, so each angle gives one result
        // instead of up to 512.
        float worst = 0;
        for (int i = 0; i < w * h * 4; ++i)
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        EXPECT_LT(worst, 1e-5f) << degrees << " degrees";
        ZemRelease(slow);
        ZemRelease(full);
        ZemRelease(fast);
    }
    // Any other input moved takes the full shader, whose uniforms show it.
    ZemShader shader = static_cast<Instance *>(instance)->shader;
    // The last number is the gamma input, whose neutral value is 1. The hue of 90 degrees must
    // still arrive as 90 / 360 = 0.25, which a double holds exactly, so EXPECT_EQ is fit for it.
    zem_image_color_adjust__nodeInstanceEvent(&instance, input, 0, 0, 90, 0, 0, 0, 0, 0, 1.5, nullptr);
    EXPECT_EQ(uniformReal(shader, "gamma"), 1.5);
    EXPECT_EQ(uniformReal(shader, "hueShift"), 0.25);
    zem_image_color_adjust__nodeInstanceFini(&instance);
    ZemRelease(instance);
    ZemRelease(input);
}

}  // namespace
