// Layers: what the makers build, groups, anchoring, bounding rectangles and forms.
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "library/ZemImageTextCache.h"
#include "library/ZemLayerBounds.h"
#include "library/ZemLayerShadow.h"
#include "library/ZemRenderedLayers.h"
#include "library/ZemSceneText.h"
#include "platform/ZemApp.h"

#include "type/ZemShader.h"
#include "type/list/ZemList_ZemSceneObject.h"

using namespace zemtest;

namespace {

class LayerTest : public RendererTest {
protected:
    ZemImage wideImage()
    {
        return makeFloatImage(4, 2, [](unsigned, unsigned) { return Rgba{1, 0, 0, 1}; });
    }
    void TearDown() override
    {
        ZemImageTextCache_sweep(-1);  // text images stay cached for a second
        RendererTest::TearDown();
    }
};

// Takes a centre and a full size, not corners. The tolerance absorbs float rounding from the
// matrices.
void expectRectangle(ZemRectangle r, float cx, float cy, float w, float h)
{
    EXPECT_NEAR(r.center.x, cx, 1e-5);
    EXPECT_NEAR(r.center.y, cy, 1e-5);
    EXPECT_NEAR(r.size.x, w, 1e-5);
    EXPECT_NEAR(r.size.y, h, 1e-5);
}

}  // namespace

TEST_F(LayerTest, ImageLayersTakeTheirSizeFromWidthAndAspect)
{
    Hold<ZemImage> image(wideImage());
    // The size passed below is 1 in both rows. Fixed horizontally it is the width, so the height
    // is 1 / 2 = 0.5; fixed vertically it is the height, so the width is 1 x 2 = 2.
    struct Case {
        const char *id;
        ZemOrientation fixed;
        float w, h;
    } cases[] = {{"horizontal", ZemOrientation_Horizontal, 1, 0.5f}, {"vertical", ZemOrientation_Vertical, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Hold<ZemLayer> layer(ZemLayer_make(ZemText_make("a"), image, ZemPoint2d{0.5f, -0.25f}, 0, 1, c.fixed, 0.5));
        ASSERT_TRUE(layer.value);
        EXPECT_STREQ(ZemSceneObject_getName(layer), "a");
        expectRectangle(ZemLayer_getBoundingRectangle(layer, -1, -1, -1), 0.5f, -0.25f, c.w, c.h);
    }
    // A transform's scale is the quad's size, whatever the image's aspect ratio.
    ZemTransform2d t = ZemTransform2d_make(ZemPoint2d{0.1f, 0.2f}, 0, ZemPoint2d{1, 1});
    Hold<ZemLayer> transformed(ZemLayer_makeWithTransform(nullptr, image, t, 1));
    expectRectangle(ZemLayer_getBoundingRectangle(transformed, -1, -1, -1), 0.1f, 0.2f, 1, 1);
    // Null images make no layers.
    EXPECT_EQ(ZemLayer_make(nullptr, nullptr, ZemPoint2d{0, 0}, 0, 1, 0, 1), nullptr);
    EXPECT_EQ(ZemLayer_makeWithTransform(nullptr, nullptr, t, 1), nullptr);
    EXPECT_EQ(ZemLayer_makeRealSize(nullptr, nullptr, ZemPoint2d{0, 0}, 1, 0), nullptr);
    EXPECT_EQ(ZemLayer_makeWithShadow(nullptr, nullptr, ZemPoint2d{0, 0}, 0, 1, 1, ZemColor{0, 0, 0, 1}, 1, 0, 0),
              nullptr);
    Hold<ZemLayer> real(ZemLayer_makeRealSize(nullptr, image, ZemPoint2d{0, 0}, 1, 1));
    EXPECT_TRUE(ZemSceneObject_isRealSize(real));
    EXPECT_TRUE(ZemSceneObject_shouldPreservePhysicalSize(real));
}

TEST_F(LayerTest, ShapesAndTheirBounds)
{
    ZemColor red{1, 0, 0, 1};
    Hold<ZemLayer> colour(ZemLayer_makeColor(nullptr, red, ZemPoint2d{0, 0}, 0, 0.4, 0.2));
    Hold<ZemLayer> oval(ZemLayer_makeOval(nullptr, red, ZemPoint2d{0.1f, 0}, 0, 0.4, 0.2, 1));
    Hold<ZemLayer> rounded(ZemLayer_makeRoundedRectangle(nullptr, red, ZemPoint2d{0, 0.1f}, 0, 0.4, 0.2, 1, 0.5));
    // A height of 0 leaves no usable aspect ratio, but a layer must still come back. Only its
    // existence is checked.
    Hold<ZemLayer> flat(ZemLayer_makeRoundedRectangle(nullptr, red, ZemPoint2d{0, 0}, 0, 0.4, 0, 1, 0.5));
    // Angles are in degrees: a quarter turn swaps the 0.4 x 0.2 bounds to 0.2 x 0.4.
    Hold<ZemLayer> turned(ZemLayer_makeColor(nullptr, red, ZemPoint2d{0, 0}, 90, 0.4, 0.2));
    expectRectangle(ZemLayer_getBoundingRectangle(colour, -1, -1, -1), 0, 0, 0.4f, 0.2f);
    // Oval and rounded-rectangle quads are twice the size; their shaders draw within half.
    EXPECT_EQ(ZemSceneObject_getTransform(oval).scale.x, 0.8f);
    // The quad is 0.8 x 0.4, so the bounding rectangle has to halve it again to report the visible
    // 0.4 x 0.2.
    expectRectangle(ZemLayer_getBoundingRectangle(oval, -1, -1, -1), 0.1f, 0, 0.4f, 0.2f);
    expectRectangle(ZemLayer_getBoundingRectangle(rounded, -1, -1, -1), 0, 0.1f, 0.4f, 0.2f);
    EXPECT_TRUE(flat.value);
    expectRectangle(ZemLayer_getBoundingRectangle(turned, -1, -1, -1), 0, 0, 0.2f, 0.4f);

    ZemList_ZemColor colours = ZemListCreate_ZemColor();
    Hold<ZemList_ZemColor> heldColours(colours);
    ZemListAppendValue_ZemColor(colours, red);
    ZemListAppendValue_ZemColor(colours, ZemColor{0, 0, 1, 1});
    Hold<ZemLayer> linear(ZemLayer_makeLinearGradient(nullptr, colours, ZemPoint2d{-1, 0}, ZemPoint2d{1, 0},
                                                      ZemPoint2d{0, 0}, 0, 2, 2, 0));
    Hold<ZemLayer> radial(
        ZemLayer_makeRadialGradient(nullptr, colours, ZemPoint2d{0, 0}, 1, ZemPoint2d{0, 0}, 0, 2, 2, 0));
    Hold<ZemLayer> check(ZemLayer_makeCheckmark(nullptr, red, ZemColor{0, 0, 0, 1}, 0.1, ZemPoint2d{0, 0}, 0, 1, 1));
    // For these layers the test asks only that something is drawn. Each is centred on the origin,
    // so the middle pixel of the 16 x 16 rendering must be more than half opaque.
    for (ZemLayer layer : {linear.value, radial.value, check.value}) {
        ASSERT_TRUE(layer);
        Hold<ZemImage> out(renderOnce(groupOf(layer), 16, 16));
        EXPECT_GT(readBack(out).at(8, 8).a, 0.5f);
    }
}

// A radial gradient is round on screen whatever the layer's aspect ratio, fractional sizes
// included: two pixels at the same distance from the centre, one across and one up, take the
// same colour. (A gradient that lost its aspect ratio is banded, or stretched into an ellipse.)
TEST_F(LayerTest, RadialGradientsStayRoundOnAnyLayer)
{
    ZemList_ZemColor colours = ZemListCreate_ZemColor();
    Hold<ZemList_ZemColor> heldColours(colours);
    ZemListAppendValue_ZemColor(colours, ZemColor{0, 0, 0, 1});
    ZemListAppendValue_ZemColor(colours, ZemColor{1, 1, 1, 1});
    const struct {
        const char *id;
        double width, height;
        int steps;  // pixels from the centre, within half the layer's height
    } rows[] = {
        {"1.5 x 0.75", 1.5, 0.75, 30},
        {"0.5 x 0.3", 0.5, 0.3, 12},
        {"3 x 1.25 (wider than the image)", 3, 1.25, 50},
    };
    const int size = 200;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        Hold<ZemLayer> radial(ZemLayer_makeRadialGradient(nullptr, colours, ZemPoint2d{0, 0}, 1, ZemPoint2d{0, 0}, 0,
                                                          row.width, row.height, 0));
        ASSERT_TRUE(radial.value);
        Hold<ZemImage> out(renderOnce(groupOf(radial), size, size));
        const Readback pixels = readBack(out);
        ASSERT_EQ(pixels.width, size);
        // Pixel (100, 100) is the first one up and right of the centre; (100 + k, 100) and
        // (100, 100 + k) are at the same distance from it.
        const int c = size / 2;
        EXPECT_LT(pixels.at(c, c).r, 0.05f) << "black at the centre";
        for (int k : {row.steps / 2, row.steps}) {
            const Rgba across = pixels.at(c + k, c), up = pixels.at(c, c + k);
            EXPECT_GT(across.r, 0.05f) << k;
            EXPECT_NEAR(up.r, across.r, 0.01f) << k << " pixels out";
        }
    }
}

TEST_F(LayerTest, GroupsHoldTheirLayersInOrder)
{
    Hold<ZemImage> image(wideImage());
    // Width 0.5 and aspect 2 give a height of 0.25, so this layer covers x -0.75 to -0.25 and y
    // -0.125 to 0.125. The next one covers x 0.25 to 0.75 and y 0.125 to 0.375.
    ZemLayer a = ZemLayer_make(nullptr, image, ZemPoint2d{-0.5f, 0}, 0, 0.5, 0, 1);
    ZemLayer b = ZemLayer_make(nullptr, image, ZemPoint2d{0.5f, 0.25f}, 0, 0.5, 0, 1);
    ZemTransform2d shift = ZemTransform2d_make(ZemPoint2d{0, 1}, 0, ZemPoint2d{2, 2});
    Hold<ZemLayer> group(ZemLayer_makeGroup3(a, nullptr, b, shift));
    Hold<ZemList_ZemLayer> children(ZemLayer_getChildLayers(group));
    ASSERT_EQ(ZemListGetCount_ZemLayer(children), 3u);
    EXPECT_EQ(ZemListGetValue_ZemLayer(children, 1), a);
    // A null layer keeps its place in the group, so the positions of the others match the
    // arguments.
    EXPECT_EQ(ZemListGetValue_ZemLayer(children, 2), nullptr);
    EXPECT_EQ(ZemListGetValue_ZemLayer(children, 3), b);
    // The union of both children (x -0.75..0.75, y -0.125..0.375), then the group's scale 2
    // and translation (0, 1).
    expectRectangle(ZemLayer_getBoundingRectangle(group, -1, -1, -1), 0, 1.25f, 3, 1);
    // One child: that child's rectangle through the group's matrix.
    Hold<ZemLayer> single(ZemLayer_makeGroup2(a, nullptr, shift));
    // The child's centre (-0.5, 0) times 2 plus (0, 1) is (-1, 1), and its size 0.5 x 0.25 doubles
    // to 1 x 0.5. The null second child adds nothing.
    expectRectangle(ZemLayer_getBoundingRectangle(single, -1, -1, -1), -1, 1, 1, 0.5f);

    // A layer that is no group and a group without children both give null rather than an empty
    // list, so callers must check before they count.
    EXPECT_EQ(ZemLayer_getChildLayers(a), nullptr);
    Hold<ZemLayer> empty(ZemLayer_makeGroup(nullptr, ZemTransform2d_makeIdentity()));
    EXPECT_EQ(ZemLayer_getChildLayers(empty), nullptr);
    // With nothing to enclose, the centre is NaN and the size 0. NaN equals nothing, itself
    // included, so callers must test for it with isnan.
    EXPECT_TRUE(std::isnan(ZemLayer_getBoundingRectangle(empty, -1, -1, -1).center.x));
    EXPECT_EQ(ZemLayer_getBoundingRectangle(empty, -1, -1, -1).size.x, 0);
    Hold<ZemLayer> nothing(ZemLayer_makeEmpty());
    EXPECT_FALSE(ZemLayer_isPopulated(nothing));
    EXPECT_TRUE(ZemLayer_isPopulated(group));
    ZemLayer_setId(group, 42);
    EXPECT_EQ(ZemLayer_getId(group), 42u);
}

TEST_F(LayerTest, AnchoringMovesTheAnchorPointToTheCentre)
{
    Hold<ZemImage> image(wideImage());
    // Centred: the very layer, unchanged.
    ZemLayer centred = ZemLayer_make(nullptr, image, ZemPoint2d{0.5f, 0}, 0, 2, 0, 1);
    Hold<ZemLayer> heldCentred(centred);
    // The same pointer comes back, so a caller cannot assume that the result is a new group.
    EXPECT_EQ(ZemLayer_setAnchor(centred, ZemAnchor_makeCentered(), -1, -1, -1), centred);
    EXPECT_EQ(ZemSceneObject_getTranslation(centred).x, 0.5f);

    // A 2 x 1 layer at (0.5, 0) anchored left-top.
    ZemLayer layer = ZemLayer_make(nullptr, image, ZemPoint2d{0.5f, 0}, 0, 2, 0, 1);
    Hold<ZemLayer> group(
        ZemLayer_setAnchor(layer, ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top), -1, -1, -1));
    // Anchoring wraps the layer in a new group and changes the layer itself into that group's
    // child, so the caller must go on with the returned layer.
    ASSERT_NE(group.value, layer);
    // The group takes over the old translation (0.5, 0) and the old size 2 x 1 as its scale.
    ZemTransform g = ZemSceneObject_getTransform(group);
    EXPECT_EQ(g.translation.x, 0.5f);
    EXPECT_EQ(g.translation.y, 0);
    EXPECT_EQ(g.scale.x, 2);
    EXPECT_EQ(g.scale.y, 1);
    // The child is now one unit wide and high, moved by half a unit so that its left-top corner
    // lies on the group's origin. Through the group's scale and translation it covers x 0.5 to 2.5
    // and y -1 to 0.
    ZemPoint3d child = ZemSceneObject_getTranslation(layer);
    EXPECT_EQ(child.x, 0.5f);
    EXPECT_EQ(child.y, -0.5f);
    EXPECT_EQ(ZemSceneObject_getTransform(layer).scale.x, 1);
    // The corner lands at (0.5, 0): the group's rectangle starts there.
    ZemRectangle r = ZemLayer_getBoundingRectangle(group, -1, -1, -1);
    EXPECT_NEAR(r.center.x - r.size.x / 2, 0.5f, 1e-6);
    EXPECT_NEAR(r.center.y + r.size.y / 2, 0, 1e-6);
    // An unnamed layer's child is "(null) (Child)"; the group keeps the (null) name.
    EXPECT_STREQ(ZemSceneObject_getName(layer), "(null) (Child)");
    EXPECT_EQ(ZemSceneObject_getName(group), nullptr);

    ZemLayer named = ZemLayer_make(ZemText_make("wave"), image, ZemPoint2d{0, 0}, 0, 1, 0, 1);
    Hold<ZemLayer> namedGroup(ZemLayer_setAnchor(
        named, ZemAnchor_make(ZemHorizontalAlignment_Right, ZemVerticalAlignment_Bottom), -1, -1, -1));
    // The group takes the original name, so a lookup by name finds the whole anchored layer, while
    // the child gets a suffix.
    EXPECT_STREQ(ZemSceneObject_getName(namedGroup), "wave");
    EXPECT_STREQ(ZemSceneObject_getName(named), "wave (Child)");
    // An empty group has nothing to anchor and stays where it was.
    Hold<ZemLayer> empty(ZemLayer_setAnchor(ZemLayer_makeGroup(nullptr, ZemTransform2d_makeIdentity()),
                                            ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top), -1,
                                            -1, -1));
    EXPECT_EQ(ZemSceneObject_getTranslation(empty).x, 0);
}

// A text layer's rectangle lies where the text is drawn: its anchor point on the layer's
// origin. It agrees with the hit test's rectangle and holds the ink of a real rendering, for
// every anchor, for text of a fixed pixel size and for text that scales with the scene.
TEST_F(LayerTest, TextRectanglesFollowTheirAnchor)
{
    const ZemAnchor leftTop = ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top);
    const struct {
        const char *id;
        int width, height;
        bool scaleWithScene;
        ZemAnchor anchor;
    } rows[] = {
        {"left top", 700, 300, false, leftTop},
        {"right bottom", 700, 300, false, ZemAnchor_make(ZemHorizontalAlignment_Right, ZemVerticalAlignment_Bottom)},
        {"centre top", 700, 300, false, ZemAnchor_make(ZemHorizontalAlignment_Center, ZemVerticalAlignment_Top)},
        {"right centre", 700, 300, false, ZemAnchor_make(ZemHorizontalAlignment_Right, ZemVerticalAlignment_Center)},
        {"centred", 700, 300, false, ZemAnchor_makeCentered()},
        {"scales with the scene, left top", ZemGraphicsWindowDefaultWidth, 400, true, leftTop},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        ZemFont font = ZemFont_make(nullptr, 40, 0, ZemColor{1, 1, 1, 1}, ZemHorizontalAlignment_Left, 1, 1);
        ZemSceneObject text = ZemSceneText_make(ZemText_make("Hello"), font, row.scaleWithScene, row.anchor, 10);
        ZemSceneObject_setName(text, ZemText_make("text"));
        ZemSceneObject_translate(text, ZemPoint3d_make(-0.1f, 0.05f, 0));
        Hold<ZemLayer> root(groupOf(text));

        const ZemRectangle r = ZemLayer_getBoundingRectangle(text, row.width, row.height, 1);
        ASSERT_FALSE(std::isnan(r.center.x));
        Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, row.width, row.height, 1, nullptr));
        ZemRectangle hit;
        ASSERT_TRUE(ZemRenderedLayers_getRect(rl, text, &hit));
        const double pixel = 2.0 / row.width;
        EXPECT_NEAR(r.center.x, hit.center.x, pixel);
        EXPECT_NEAR(r.center.y, hit.center.y, pixel);
        EXPECT_NEAR(r.size.x, hit.size.x, 2 * pixel);
        EXPECT_NEAR(r.size.y, hit.size.y, 2 * pixel);

        // Every inked pixel of the rendering lies within the rectangle.
        Hold<ZemImage> image(renderOnce(root, row.width, row.height));
        const Readback pixels = readBack(image);
        ASSERT_EQ(pixels.width, row.width);
        int ink = 0, outside = 0;
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                if (pixels.at(x, y).a <= 0.5f)
                    continue;
                ++ink;
                double px, py;
                pixelCentre(x, y, row.width, row.height, px, py);
                if (std::fabs(px - r.center.x) > r.size.x / 2 + pixel ||
                    std::fabs(py - r.center.y) > r.size.y / 2 + pixel)
                    ++outside;
            }
        EXPECT_GT(ink, 100);
        EXPECT_EQ(outside, 0) << "of " << ink << " inked pixels";

        // With no viewport known (as the composition measures) the text is sized at the
        // default window width, and its anchor point still lies on the origin.
        const ZemRectangle unknown = ZemLayer_getBoundingRectangle(text, -1, -1, 1);
        const ZemPoint2d shift = ZemAnchor_getOffset(row.anchor);
        EXPECT_GT(unknown.size.x, 0);
        EXPECT_NEAR(unknown.center.x - shift.x * unknown.size.x, -0.1f, 1e-6);
        EXPECT_NEAR(unknown.center.y - shift.y * unknown.size.y, 0.05f, 1e-6);
    }
}

// A layer group that holds itself twice, or a pair of groups that hold each other, is
// measured once through each of its layers' places: the rectangle is the layers' own, and
// the walk ends at once instead of going round exponentially often (on a worker with a
// generous bound, so that a walk that goes round fails).
TEST_F(LayerTest, RectanglesOfTreesThatContainThemselves)
{
    ZemColor red{1, 0, 0, 1};
    Hold<ZemLayer> square(ZemLayer_makeColor(nullptr, red, ZemPoint2d{0.25f, 0}, 0, 0.5, 0.25));
    Hold<ZemLayer> twice(ZemLayer_makeGroup2(square, nullptr, ZemTransform2d_makeIdentity()));
    Hold<ZemLayer> other(ZemLayer_makeGroup2(nullptr, nullptr, ZemTransform2d_makeIdentity()));
    Hold<ZemLayer> pair(
        ZemLayer_makeGroup2(other, nullptr, ZemTransform2d_make(ZemPoint2d{0, 1}, 0, ZemPoint2d{1, 1})));
    const struct {
        const char *id;
        ZemLayer root;
        std::vector<std::pair<ZemLayer, std::vector<ZemLayer>>> add;
        float centreY;
    } rows[] = {
        {"holds itself twice", twice, {{twice, {twice, twice}}}, 0},
        {"two groups hold each other twice", pair, {{pair, {other}}, {other, {pair, pair, square}}}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        for (const auto &[holder, items] : row.add)
            for (ZemLayer item : items)
                ZemListAppendValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder), item);
        ZemRectangle r{}, viewport{};
        finishesWithin(row.id, 120, [&] {
            r = ZemLayer_getBoundingRectangle(row.root, -1, -1, -1);
            viewport = ZemLayer_getBoundingRectangle(row.root, 640, 360, 1);
        });
        expectRectangle(r, 0.25f, row.centreY, 0.5f, 0.25f);
        expectRectangle(viewport, 0.25f, row.centreY, 0.5f, 0.25f);
        EXPECT_TRUE(log.contains("contains itself"));
        for (const auto &[holder, items] : row.add)
            for (size_t i = 0; i < items.size(); ++i)
                ZemListRemoveLastValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder));
    }
}

TEST_F(LayerTest, ShadowGroupsAShadowBeneathTheLayer)
{
    Hold<ZemImage> image(wideImage());
    // A blur of 0.00001 must leave the shadow as wide as the layer within the tolerance; a blur of
    // 4 must make it visibly wider.
    struct Case {
        const char *id;
        double blur;
        bool wider;
    } cases[] = {{"no blur", 0.00001, false}, {"blurred", 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Hold<ZemLayer> group(
            ZemLayer_makeWithShadow(nullptr, image, ZemPoint2d{0, 0}, 0, 1, 1, ZemColor{0, 0, 0, 1}, c.blur, 0, 0.1));
        ASSERT_TRUE(group.value);
        Hold<ZemList_ZemLayer> children(ZemLayer_getChildLayers(group));
        ASSERT_EQ(ZemListGetCount_ZemLayer(children), 2u);
        // The shadow comes first in the list and the layer second. Swapping them would put the
        // shadow over the layer.
        ZemLayer shadow = ZemListGetValue_ZemLayer(children, 1), layer = ZemListGetValue_ZemLayer(children, 2);
        ZemRectangle s = ZemLayer_getBoundingRectangle(shadow, -1, -1, -1);
        ZemRectangle l = ZemLayer_getBoundingRectangle(layer, -1, -1, -1);
        // The layer keeps its own place and size; only the shadow is offset.
        expectRectangle(l, 0, 0, 1, 0.5f);
        // The offset 0.1 at angle 0 is scaled by the layer's width 1.
        EXPECT_NEAR(s.center.x, 0.1, 1e-5);
        if (c.wider)
            EXPECT_GT(s.size.x, 1.01);
        else
            EXPECT_NEAR(s.size.x, 1, 1e-5);
    }
}

TEST_F(LayerTest, FormsRoundTrip)
{
    Hold<ZemLayer> layer(ZemLayer_makeColor(ZemText_make("box"), ZemColor{1, 0, 0, 1}, ZemPoint2d{0.25f, 0}, 0, 1, 1));
    ZemLayer_setId(layer, 7);
    char *text = ZemLayer_getString(layer);
    ASSERT_TRUE(text);
    Hold<ZemLayer> back(ZemLayer_makeFromString(text));
    ASSERT_TRUE(back.value);
    // The id is part of the string form and comes back with the layer, like the translation.
    EXPECT_EQ(ZemLayer_getId(back), 7u);
    EXPECT_EQ(ZemSceneObject_getTranslation(back).x, 0.25f);
    free(text);
    // Even for null the text is a separate allocation that the caller must free.
    char *none = ZemLayer_getString(nullptr);
    EXPECT_STREQ(none, "null");
    free(none);
    // Text that does not parse and a null string both give a null layer.
    EXPECT_EQ(ZemLayer_makeFromString("not json"), nullptr);
    EXPECT_EQ(ZemLayer_makeFromString(nullptr), nullptr);
}
