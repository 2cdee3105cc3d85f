// Scene text: anchored quads and the anchor read back from them.
#include "library/ZemSceneText.h"

#include "library/ZemImageText.h"

#include "type/ZemSceneTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using SceneTextTest = zemtest::SceneTest;

TEST_F(SceneTextTest, AnchoredQuadsAndTheAnchorReadBack)
{
    const struct {
        ZemAnchor anchor;
        float x0, y0;  // the first vertex; the quad is one unit from there
    } rows[] = {{0, 0, -1},     {1, -0.5f, -1}, {2, -1, -1},   {4, 0, -0.5f}, {5, -0.5f, -0.5f},
                {6, -1, -0.5f}, {8, 0, 0},      {9, -0.5f, 0}, {10, -1, 0}};
    for (auto row : rows) {
        ZemSceneObject text = ZemSceneText_make(ZemText_make("Anchored"), ZemFont_makeDefault(), true, row.anchor, 2.5);
        ZemSceneObject_retain(text);
        EXPECT_EQ(ZemSceneObject_getType(text), ZemSceneObjectSubType_Text);
        EXPECT_STREQ(ZemSceneObject_getText(text), "Anchored");
        EXPECT_TRUE(ZemSceneObject_shouldTextScaleWithScene(text));
        EXPECT_FLOAT_EQ(ZemSceneObject_getTextWrapWidth(text), 2.5f);
        unsigned n = 0, elementCount = 0;
        float *p = nullptr, *t = nullptr, *normals = reinterpret_cast<float *>(1);
        ZemMesh_getCPUBuffers(ZemSceneObject_getMesh(text), &n, &p, &normals, &t, nullptr, &elementCount, nullptr);
        ASSERT_EQ(n, 4u);
        EXPECT_EQ(elementCount, 6u);
        EXPECT_EQ(normals, nullptr);
        const float expected[12] = {row.x0, row.y0,     0, row.x0 + 1, row.y0,     0,
                                    row.x0, row.y0 + 1, 0, row.x0 + 1, row.y0 + 1, 0};
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(p[i], expected[i]) << "anchor " << row.anchor << " value " << i;
        EXPECT_FLOAT_EQ(t[4], 0);
        EXPECT_FLOAT_EQ(t[5], 1);
        EXPECT_EQ(ZemSceneText_getAnchor(text), row.anchor);
        ZemSceneObject_release(text);
    }
    // Without a mesh, or with no vertices, the anchor is centred.
    ZemSceneObject plain = ZemSceneObject_makeText(ZemText_make("x"), ZemFont_makeDefault(), 0, 0);
    ZemSceneObject_retain(plain);
    EXPECT_EQ(ZemSceneText_getAnchor(plain), 5);
    ZemSceneObject_setMesh(plain, ZemMesh_makeFromCPUBuffers(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                                             ZemMesh_IndividualTriangles));
    EXPECT_EQ(ZemSceneText_getAnchor(plain), 5);
    ZemSceneObject_release(plain);
    EXPECT_EQ(ZemSceneText_getAnchor(nullptr), 5);
}

// The offsets agree with the text's own layout: none for unrotated text, and for text turned
// half a turn the full width and height of its laid-out rectangle (in scene units, the viewport
// spanning 2), so that the rotated text's own top-left corner lands on the origin.
TEST_F(SceneTextTest, AnchorOffsetsMatchTheTextLayout)
{
    const int viewport = 800;
    ZemFont font = ZemFont_makeDefault();
    ZemText words = ZemText_make("Offset text");
    ZemRetain(words);
    ZemImageTextData layout = ZemImage_getTextImageData(words, false, 1, 1, 0, font);
    ASSERT_NE(layout, nullptr);
    ZemRetain(layout);
    const float W = static_cast<float>(2.0 * layout->transformedBounds.size.x / viewport);
    const float H = static_cast<float>(2.0 * layout->transformedBounds.size.y / viewport);
    ZemRelease(layout);
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);

    const ZemAnchor anchors[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    // Turned half a turn, the text's own left-top corner is at the object's right-bottom: the
    // offset moves it back by the full width and height, half of them for centred parts.
    const float halfTurn[9][2] = {{-W, H}, {0, H}, {W, H}, {-W, 0}, {0, 0}, {W, 0}, {-W, -H}, {0, -H}, {W, -H}};
    for (int i = 0; i < 9; ++i) {
        ZemSceneObject text = ZemSceneText_make(words, font, false, anchors[i], INFINITY);
        ZemSceneObject_retain(text);
        ZemPoint2d still = ZemSceneText_getAnchorOffset(text, viewport, 1, 1, 0);
        EXPECT_NEAR(still.x, 0, 1e-6) << anchors[i];
        EXPECT_NEAR(still.y, 0, 1e-6) << anchors[i];
        ZemPoint2d turned = ZemSceneText_getAnchorOffset(text, viewport, 1, 1, static_cast<float>(M_PI));
        EXPECT_NEAR(turned.x, halfTurn[i][0], 2.5 / viewport) << anchors[i];
        EXPECT_NEAR(turned.y, halfTurn[i][1], 2.5 / viewport) << anchors[i];
        // Without a viewport there is nothing to measure in.
        ZemPoint2d none = ZemSceneText_getAnchorOffset(text, 0, 1, 1, static_cast<float>(M_PI));
        EXPECT_EQ(none.x, 0);
        ZemSceneObject_release(text);
    }
    ZemSceneObject empty = ZemSceneText_make(nullptr, font, false, 0, 1);
    ZemSceneObject_retain(empty);
    ZemPoint2d offset = ZemSceneText_getAnchorOffset(empty, viewport, 1, 1, 1);
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.y, 0);
    ZemSceneObject_release(empty);
    ZemRelease(words);
}

}  // namespace
