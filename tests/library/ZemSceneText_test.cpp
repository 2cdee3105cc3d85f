// Scene text: anchored quads and the anchor read back from them.
#include "library/ZemSceneText.h"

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
    } rows[] = {{0, 0, -1}, {1, -0.5f, -1}, {2, -1, -1}, {4, 0, -0.5f}, {5, -0.5f, -0.5f},
                {6, -1, -0.5f}, {8, 0, 0}, {9, -0.5f, 0}, {10, -1, 0}};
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
        const float expected[12] = {row.x0,     row.y0,     0, row.x0 + 1, row.y0,     0,
                                    row.x0,     row.y0 + 1, 0, row.x0 + 1, row.y0 + 1, 0};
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

} // namespace
