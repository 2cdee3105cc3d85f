#include "node/zem.image/zem.image.color.adjust.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Instance {
    ZemShader shader;
};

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
        EXPECT_NEAR(rgba[0], row.r, 1) << row.degrees;
        EXPECT_NEAR(rgba[1], row.g, 1) << row.degrees;
        EXPECT_NEAR(rgba[2], row.b, 1) << row.degrees;
        EXPECT_EQ(rgba[3], 255);
        ZemRelease(out);
    }
    ZemShader shader = static_cast<Instance *>(instance)->shader;
    zem_image_color_adjust__nodeInstanceEvent(&instance, red, -3, 0, 180, 0, 0, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(uniformReal(shader, "saturation"), 0);
    EXPECT_EQ(uniformReal(shader, "hueShift"), 0.5);
    ZemRelease(red);

    // A null image gives null and sets nothing more.
    unsigned before = shader->uniformsCount;
    ZemImage out = reinterpret_cast<ZemImage>(0x1);
    zem_image_color_adjust__nodeInstanceEvent(&instance, nullptr, 0, 0, 90, 0, 0, 0, 0, 0, 1, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(shader->uniformsCount, before);
    zem_image_color_adjust__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

}  // namespace
