// Text objects are drawn with their anchor point on the object's origin.

#include "library/ZemSceneRenderer.h"
#include "library/ZemSceneText.h"
#include "platform/ZemHeap.h"
#include "type/ZemSceneObject.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace {

// Where the ink of a rendered frame lies: the mean column and row (rows from the bottom).
struct Ink {
    double x = 0, y = 0;
    long count = 0;
};

Ink renderText(ZemAnchor anchor)
{
    const int size = 256;
    ZemColor white = {1, 1, 1, 1};
    ZemFont font = ZemFont_make(nullptr, 40, 0, white, ZemHorizontalAlignment_Left, 1, 1);
    ZemSceneObject text = ZemSceneText_make(ZemText_make("Tx"), font, false, anchor, 10);
    ZemList_ZemSceneObject children = ZemListCreate_ZemSceneObject();
    ZemListAppendValue_ZemSceneObject(children, text);
    ZemSceneObject root = ZemSceneObject_makeGroup(children, ZemTransform_makeIdentity());
    ZemSceneRenderer renderer = ZemSceneRenderer_make(1);
    ZemRetain(renderer);
    ZemSceneRenderer_setRootSceneObject(renderer, root);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, size, size);
    ZemImage image = nullptr;
    ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
    Ink ink;
    if (image) {
        ZemRetain(image);
        const unsigned char *rgba = ZemImage_getBuffer(image, GL_RGBA);
        for (int row = 0; rgba && row < size; ++row)
            for (int column = 0; column < size; ++column)
                if (rgba[(size_t(row) * size + size_t(column)) * 4 + 3] > 128) {
                    ink.x += column, ink.y += row;
                    ++ink.count;
                }
        ZemRelease(image);
    }
    if (ink.count)
        ink.x /= double(ink.count), ink.y /= double(ink.count);
    ZemSceneRenderer_setRootSceneObject(renderer, nullptr);
    ZemRelease(renderer);
    return ink;
}

TEST(SceneRendererText, AnchorPointLiesOnTheOrigin)
{
    const double middle = 128;
    Ink centred = renderText(ZemAnchor(1 | (1 << 2)));
    ASSERT_GT(centred.count, 50);
    EXPECT_NEAR(centred.x, middle, 12);
    EXPECT_NEAR(centred.y, middle, 12);
    // Left-top anchored: the text hangs to the right of and below the origin.
    Ink leftTop = renderText(ZemAnchor(0 | (0 << 2)));
    ASSERT_GT(leftTop.count, 50);
    EXPECT_GT(leftTop.x, middle + 10);
    EXPECT_LT(leftTop.y, middle - 5);
    // Right-bottom anchored: to the left of and above it.
    Ink rightBottom = renderText(ZemAnchor(2 | (2 << 2)));
    ASSERT_GT(rightBottom.count, 50);
    EXPECT_LT(rightBottom.x, middle - 10);
    EXPECT_GT(rightBottom.y, middle + 5);
}

}  // namespace
