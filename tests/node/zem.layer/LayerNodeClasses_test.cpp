// The two layer node classes: scaled layers keep their node's id from frame to frame, and
// rendering layers gives an image of the asked size and colour depth (real GL, read back).

#include "node/zem.layer/zem.layer.make.scaled.h"
#include "node/zem.layer/zem.layer.render.image2.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Makes a square opaque image of one colour, with bytes in blue, green, red, alpha order for
// GL_BGRA. The malloc'ed buffer is handed over with free, so the caller only has the image to
// retain and release.
ZemImage solid(unsigned char r, unsigned char g, unsigned char b, int size)
{
    auto *pixels = static_cast<unsigned char *>(malloc(size_t(4 * size * size)));
    for (int i = 0; i < size * size; ++i) {
        pixels[i * 4 + 0] = b;
        pixels[i * 4 + 1] = g;
        pixels[i * 4 + 2] = r;
        pixels[i * 4 + 3] = 255;
    }
    return ZemImage_makeFromBuffer(pixels, GL_BGRA, uint64_t(size), uint64_t(size), ZemImageColorDepth_8bpc, free);
}

// Puts the id itself into the pointer's bits. The result is not an address and must not be
// followed; the make event is given the address of a variable holding it.
void *holderOf(uint64_t id)
{
    return reinterpret_cast<void *>(uintptr_t(id));
}

// Sends one event to the scaled layer node and returns the layer it stored. The holder is a
// by-value parameter, so the event sees the address of a local copy and the caller's id cannot
// change. The layer comes back without a retain: the caller must retain it or put it in a retained
// list.
ZemLayer makeLayer(void *holder, ZemImage image, ZemAnchor anchor, double width)
{
    ZemLayer layer = nullptr;
    zem_layer_make_scaled__nodeInstanceEvent(&holder, image, anchor, ZemPoint2d{0, 0}, 0, width,
                                             ZemOrientation_Horizontal, 1, &layer);
    return layer;
}

TEST(MakeScaledLayer, TwoNodesHaveTwoIdsThatTheirLayersKeepEveryFrame)
{
    const uint64_t first = zem_layer_make_scaled__nodeInstanceInit();
    const uint64_t second = zem_layer_make_scaled__nodeInstanceInit();
    // If the ids were equal, the checks below could not tell one node's layers from the other's.
    EXPECT_NE(first, second);
    ZemImage image = solid(255, 0, 0, 8);
    ZemRetain(image);
    // Frames alternate between the nodes, with centred and cornered anchors (a cornered
    // anchor gives a group placing the layer: the group carries the id).
    const ZemAnchor anchors[] = {ZemAnchor_makeCentered(),
                                 ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top)};
    // Gives 20 frames by 2 anchors by 2 nodes, 80 layers in all. The nodes take turns within each
    // step, so an id carried over from the previous call would show up as the other node's.
    for (int frame = 0; frame < 20; ++frame)
        for (ZemAnchor anchor : anchors) {
            ZemLayer a = makeLayer(holderOf(first), image, anchor, 0.452);
            ZemLayer b = makeLayer(holderOf(second), image, anchor, 1.98);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ZemRetain(a);
            ZemRetain(b);
            EXPECT_EQ(ZemLayer_getId(a), first) << frame;
            EXPECT_EQ(ZemLayer_getId(b), second) << frame;
            ZemRelease(a);
            ZemRelease(b);
        }
    ZemRelease(image);
}

// One row of the size table. The flag tells whether an image is expected, which is so only when
// both sides are above zero.
struct Sizes {
    ZemInteger width, height;
    bool image;
};

TEST(RenderLayersToImage, NullImageForAnEmptySizeAndTheAskedSizeAndDepthOtherwise)
{
    void *instance = zem_layer_render_image2__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZemRetain(instance);
    const uint64_t id = zem_layer_make_scaled__nodeInstanceInit();
    ZemImage green = solid(0, 255, 0, 16);
    ZemRetain(green);
    ZemLayer layer = makeLayer(holderOf(id), green, ZemAnchor_makeCentered(), 2.0);  // the whole width
    ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
    ZemRetain(layers);
    // The test takes no reference of its own to the layer; the list carries it through all the
    // renders below.
    ZemListAppendValue_ZemLayer(layers, layer);

    // The empty sizes cover a zero or negative value on either side and on both. In -8 by -8 the
    // product is a positive 64, so looking at the area alone would not be enough to refuse it.
    const Sizes sizes[] = {{0, 0, false},   {0, 10, false}, {10, 0, false}, {-1, 10, false}, {10, -5, false},
                           {-8, -8, false}, {1, 1, true},   {64, 36, true}, {37, 91, true}};
    const ZemImageColorDepth depths[] = {ZemImageColorDepth_8bpc, ZemImageColorDepth_16bpc, ZemImageColorDepth_32bpc};
    for (const Sizes &s : sizes)
        for (ZemImageColorDepth depth : depths) {
            ZemImage out = reinterpret_cast<ZemImage>(uintptr_t(1));  // must be overwritten
            zem_layer_render_image2__nodeInstanceEvent(&instance, layers, s.width, s.height, depth, ZemMultisample_Off,
                                                       &out);
            if (!s.image) {
                EXPECT_EQ(out, nullptr) << s.width << "x" << s.height;
                continue;
            }
            ASSERT_NE(out, nullptr) << s.width << "x" << s.height;
            ZemRetain(out);
            EXPECT_EQ(out->pixelsWide, uint64_t(s.width));
            EXPECT_EQ(out->pixelsHigh, uint64_t(s.height));
            EXPECT_EQ(ZemImage_getColorDepth(out), depth);
            // The layer covers the middle of the frame: green there.
            const unsigned char *rgba = ZemImage_getBuffer(out, GL_RGBA);
            ASSERT_NE(rgba, nullptr);
            // Byte offset of the pixel at half the height and half the width, four bytes each. For
            // 37 by 91 that is 4 * (45 * 37 + 18) = 6732. A square layer as wide as the frame need
            // not fill a tall one, so the corners are not checked.
            const unsigned char *middle =
                rgba + 4 * ((uint64_t(s.height) / 2) * uint64_t(s.width) + uint64_t(s.width) / 2);
            // The readback is in 8-bit RGBA whatever the image's depth, so the same numbers serve
            // all three depths; 2 levels are allowed for conversion.
            EXPECT_NEAR(middle[0], 0, 2) << s.width << "x" << s.height << " depth " << depth;
            EXPECT_NEAR(middle[1], 255, 2) << s.width << "x" << s.height << " depth " << depth;
            EXPECT_NEAR(middle[2], 0, 2);
            EXPECT_NEAR(middle[3], 255, 2);
            ZemRelease(out);
        }

    // No layers at all: a transparent image of the asked size.
    ZemList_ZemLayer none = ZemListCreate_ZemLayer();
    ZemRetain(none);
    ZemImage empty = nullptr;
    zem_layer_render_image2__nodeInstanceEvent(&instance, none, 8, 4, ZemImageColorDepth_8bpc, ZemMultisample_Off,
                                               &empty);
    ASSERT_NE(empty, nullptr);
    ZemRetain(empty);
    EXPECT_EQ(empty->pixelsWide, 8u);
    EXPECT_EQ(empty->pixelsHigh, 4u);
    const unsigned char *rgba = ZemImage_getBuffer(empty, GL_RGBA);
    ASSERT_NE(rgba, nullptr);
    // Byte 3 is the alpha of the first pixel.
    EXPECT_EQ(rgba[3], 0);
    ZemRelease(empty);
    ZemRelease(none);

    ZemRelease(layers);
    ZemRelease(green);
    // Fini takes the address of the instance pointer and must run while the instance is still
    // held, so the release comes last.
    zem_layer_render_image2__nodeInstanceFini(&instance);
    ZemRelease(instance);
}

}  // namespace
