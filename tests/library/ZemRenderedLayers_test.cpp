// Rendered layers: the hit-testing cases at 1920 x 1080, layers without a quad, points mapped
// into and out of layers, the forms; and the hit test and bounding rectangles against the
// scene renderer's own pixels for seeded random trees and for text.
#include "library/ZemRenderedLayers.h"

#include "library/ZemSceneRendererTestSupport.h"
#include "library/ZemImageTextCache.h"
#include "library/ZemSceneText.h"
#include "type/ZemLayer.h"
#include "type/ZemShader.h"
#include "platform/ZemWindowRegistry.h"
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using zemtest::Hold;
using zemtest::Rgba;

// Fixture for the tests below. They use the `log` it inherits and build their trees by hand. A
// tree is held by its root alone, so the raw layer pointers inside a test stay valid as long as
// that root is held.
class RenderedLayersTest : public zemtest::RendererTest {
protected:
    // The text cache is emptied before the base class tears down, so that images drawn by one test
    // are not still held when the base's own end-of-test work runs.
    void TearDown() override
    {
        ZemImageTextCache_sweep(-1);  // text images stay cached for a second
        RendererTest::TearDown();
    }
};

// Takes over a string that the caller must free and returns a copy. A null result becomes
// "(null)", so a comparison fails with readable text instead of crashing on a null pointer.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Builds a plain colour layer, red unless told otherwise. A null name leaves the layer without a
// name, so it can't be found by a name lookup.
ZemLayer colorLayer(const char *name, ZemPoint2d center, double rotation, double w, double h,
                    ZemColor color = ZemColor{1, 0, 0, 1})
{
    return ZemLayer_makeColor(name ? ZemText_make(name) : nullptr, color, center, rotation, w, h);
}

// Wraps layers in a group, in the order given. The list is held only while this function runs; the
// group that is returned is what the caller must hold or put into another group. The name is set
// afterwards because the group's constructor takes none.
ZemLayer groupOf(const char *name, std::initializer_list<ZemLayer> layers, ZemTransform2d transform)
{
    Hold<ZemList_ZemLayer> list(ZemListCreate_ZemLayer());
    for (ZemLayer layer : layers)
        ZemListAppendValue_ZemLayer(list, layer);
    ZemLayer group = ZemLayer_makeGroup(list, transform);
    if (name)
        ZemSceneObject_setName(group, ZemText_make(name));
    return group;
}

// A group transform with defaults, so a test spells out only what differs from the identity:
// `moved(0, 0, 0, 2, 2)` is a pure scaling by 2.
ZemTransform2d moved(float x, float y, double rotation = 0, float sx = 1, float sy = 1)
{
    return ZemTransform2d_make(ZemPoint2d{x, y}, rotation, ZemPoint2d{sx, sy});
}

/// A text held for the scope.
struct Name : Hold<ZemText> {
    explicit Name(const char *text) : Hold<ZemText>(ZemText_make(text)) {}
};

// Hit test by name, with the name text held just for the call. The layers value may be null, which
// the tests expect to answer false.
bool hit(ZemRenderedLayers rl, const char *name, float x, float y)
{
    Name n(name);
    return ZemRenderedLayers_isPointInLayer(rl, n, ZemPoint2d{x, y});
}

// At this size x runs from -1 to 1 over the width, and y uses the same unit, so the rendering
// reaches only to ±0.5625 in y. Layers can be larger than that, as "big" is, but points beyond the
// rendering are never inside.
TEST_F(RenderedLayersTest, HitTestingAt1920x1080)
{
    // `square` covers -0.5 to 0.5 on both axes and `big` covers -2 to 2, so the rows for `big`
    // test the limits of the rendering and not those of the layer.
    ZemLayer square = colorLayer("square", ZemPoint2d{0, 0}, 0, 1, 1);
    ZemLayer big = colorLayer("big", ZemPoint2d{0, 0}, 0, 4, 4);
    // A unit square moved by (0.5, 0) inside a group scaled by 2: it covers x 0..2.
    ZemLayer nested = colorLayer("nested", ZemPoint2d{0.5f, 0}, 0, 1, 1);
    // The group's scale applies after the layer's own move: the nested square spans 0 to 1 in x,
    // and doubling gives 0 to 2. Doubling the size before the move would give -0.5 to 1.5, which
    // the row at -0.1 rules out.
    ZemLayer inner = groupOf("inner", {nested}, moved(0, 0, 0, 2, 2));
    ZemLayer outer = groupOf("outer", {inner}, ZemTransform2d_makeIdentity());
    Hold<ZemLayer> root(groupOf("root", {big, square, outer}, ZemTransform2d_makeIdentity()));
    Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, 1920, 1080, 1, nullptr));

    const struct {
        const char *layer;
        float x, y;
        bool inside;
    } rows[] = {
        {"big", 0, 0.6f, false},  // 0.6 > 1080 / 1920 = 0.5625: outside the rendering
        {"big", 1.01f, 0, false},     {"big", 0, 0.56f, true},
        {"big", -1, -0.5625f, true},  {"square", 0.49f, 0.49f, true},
        {"square", 0.51f, 0, false},  {"square", 0.1f, -0.1f, true},  // on the diagonal
        {"square", 0.5f, 0.5f, true}, {"square", -0.5f, -0.5f, true},
        {"outer", 0.9f, 0, true},  // the group has no quad; its grandchild is hit
        {"inner", 0.95f, 0.5f, true}, {"nested", 0.9f, 0, true},
        {"nested", -0.1f, 0, false},  {"nested", 2.1f, 0, false},
        {"missing", 0, 0, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(hit(rl, row.layer, row.x, row.y), row.inside) << row.layer << " at " << row.x << ", " << row.y;

    const uint64_t id = 4242;
    // The id is set after `rl` was made, so finding it shows that the lookup reads the shared
    // layer tree and not a copy taken at construction.
    ZemSceneObject_setId(square, id);
    EXPECT_TRUE(ZemRenderedLayers_isPointInLayerId(rl, id, ZemPoint2d{0.2f, 0.2f}));
    EXPECT_FALSE(ZemRenderedLayers_isPointInLayerId(rl, id, ZemPoint2d{0.6f, 0.2f}));
    EXPECT_FALSE(ZemRenderedLayers_isPointInLayerId(rl, id + 1, ZemPoint2d{0.2f, 0.2f}));

    // The inverse of the nested layer's transformed centre is its own centre.
    Hold<ZemList_ZemSceneObject> ancestors(ZemListCreate_ZemSceneObject());
    ZemSceneObject found = nullptr;
    // The search by name also collects the path to the layer: root, outer and inner make three.
    // The found layer itself is not among them, which is why the point functions take it as a
    // separate argument.
    ASSERT_TRUE(ZemRenderedLayers_findLayer(rl, Name("nested"), ancestors, &found));
    EXPECT_EQ(found, nested);
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(ancestors), 3u);
    ZemPoint2d p{};
    // Forward mapping applies the layer's own transform and then its ancestors': 0 + 0.5 = 0.5,
    // then 0.5 · 2 = 1.
    ASSERT_TRUE(ZemRenderedLayers_getTransformedPoint(rl, ancestors, nested, ZemPoint2d{0, 0}, &p));
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 0);
    ASSERT_TRUE(ZemRenderedLayers_getInverseTransformedPoint(rl, ancestors, nested, ZemPoint2d{1, 0}, &p));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    // The inverse undoes the steps from the outside in: (2, 1) halves to (1, 0.5), and taking off
    // the move of 0.5 in x leaves (0.5, 0.5).
    ASSERT_TRUE(ZemRenderedLayers_getInverseTransformedPoint(rl, ancestors, nested, ZemPoint2d{2, 1}, &p));
    EXPECT_NEAR(p.x, 0.5, 1e-6) << "the layer's right edge";
    EXPECT_NEAR(p.y, 0.5, 1e-6);
    // Through the ancestors only: the space of the nested layer's own transform.
    ZemSceneObject_setId(nested, 77);
    // A value no mapping here would produce, so that a write by the failing call below would show.
    p = ZemPoint2d{-5, -5};
    EXPECT_FALSE(ZemRenderedLayers_getInverseTransformedPointLayer(rl, 78, ZemPoint2d{1, 0}, &p));
    EXPECT_EQ(p.x, -5.f) << "nothing written";
    // Here only the group's scaling is undone: 1 / 2 = 0.5. Undoing the layer's own move as well
    // would give 0, as the call with `ancestors` did above for the same point.
    ASSERT_TRUE(ZemRenderedLayers_getInverseTransformedPointLayer(rl, 77, ZemPoint2d{1, 0}, &p));
    EXPECT_NEAR(p.x, 0.5, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);

    // Bounds: the nested layer in its parent's space, and the whole tree.
    ZemRectangle r{};
    // A rectangle includes the layer's own transform but not its ancestors', so `nested` is
    // centred at 0.5 and 1 wide, without the doubling by `inner`.
    ASSERT_TRUE(ZemRenderedLayers_getRect(rl, nested, &r));
    EXPECT_FLOAT_EQ(r.center.x, 0.5f);
    EXPECT_FLOAT_EQ(r.size.x, 1);
    // For a group the rectangle covers its children. `outer` sees `nested` through the scaling of
    // `inner`, from 0 to 2, which gives centre 1 and width 2.
    ASSERT_TRUE(ZemRenderedLayers_getRect(rl, outer, &r));
    EXPECT_FLOAT_EQ(r.center.x, 1);
    EXPECT_FLOAT_EQ(r.size.x, 2);
    EXPECT_FLOAT_EQ(r.size.y, 2);
    // The root's box is the union of its children, here the 4 by 4 layer. It is not clipped to the
    // rendering, which is only 2 wide.
    ASSERT_TRUE(ZemRenderedLayers_getRect(rl, root, &r));
    EXPECT_FLOAT_EQ(r.size.x, 4);

    // With the children included, the corners of the group's rectangle placed by its ancestors.
    ZemPoint2d center{}, corners[4];
    // The path to `inner` needs a list of its own: the one found for `nested` contains `inner`
    // itself, and using it would apply the doubling twice.
    Hold<ZemList_ZemSceneObject> innerAncestors(ZemListCreate_ZemSceneObject());
    ASSERT_TRUE(ZemRenderedLayers_findLayer(rl, Name("inner"), innerAncestors, &found));
    ASSERT_TRUE(ZemRenderedLayers_getTransformedLayer(rl, innerAncestors, inner, true, &center, corners));
    EXPECT_FLOAT_EQ(center.x, 1);
    EXPECT_FLOAT_EQ(corners[0].x, 0);
    EXPECT_FLOAT_EQ(corners[3].x, 2);
    EXPECT_FLOAT_EQ(corners[3].y, 1);
    // Corners come in the order bottom left, bottom right, top left, top right, so index 1 is (2,
    // -1) and index 3 is (2, 1). Code that walks around the outline must therefore visit 0, 1, 3,
    // 2.
    ASSERT_TRUE(ZemRenderedLayers_getTransformedLayer(rl, ancestors, nested, false, &center, corners));
    EXPECT_FLOAT_EQ(corners[1].x, 2);
    EXPECT_FLOAT_EQ(corners[1].y, -1);
    // Without its children a group has no quad of its own, so the same call that succeeded above
    // now fails.
    EXPECT_FALSE(ZemRenderedLayers_getTransformedLayer(rl, innerAncestors, inner, false, &center, corners));
    EXPECT_TRUE(std::isnan(corners[0].x)) << "a failed layer's corners are NaN";
}

// A layer group that holds itself twice is measured and hit-tested once through each of its
// layers' places: the rectangle is the square's own, a point on the square hits the group and
// a point beside it does not, and each walk ends at once instead of going round exponentially
// often (on a worker with a generous bound, so that a walk that goes round fails).
TEST_F(RenderedLayersTest, LayerTreesThatContainThemselvesAreWalkedOnceThroughEachPlace)
{
    // In the group's space the square spans 0 to 0.4 in x and -0.1 to 0.1 in y. The group lifts it
    // by 0.1, so in the composition y runs from 0 to 0.2.
    ZemLayer square = colorLayer("square", ZemPoint2d{0.2f, 0}, 0, 0.4, 0.2);
    Hold<ZemLayer> loop(groupOf("loop", {square}, moved(0, 0.1f)));
    // This is the group's live list, so appending to it changes the tree itself. The two extra
    // entries double the number of paths at each round, which is what makes an unguarded walk
    // exponential.
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(loop);
    ZemListAppendValue_ZemSceneObject(children, loop);
    ZemListAppendValue_ZemSceneObject(children, loop);
    Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(loop, 64, 32, 1, nullptr));
    ZemRectangle r{};
    // Each flag starts at the value its check rejects, so a result that was never written can't
    // pass.
    bool measured = false, onSquare = false, beside = true, onSquareById = false;
    zemtest::finishesWithin("the hit test of a layer tree that holds itself twice", 120, [&] {
        measured = ZemRenderedLayers_getRect(rl, loop, &r);
        onSquare = hit(rl, "loop", 0.2f, 0.1f);
        beside = hit(rl, "loop", -0.5f, 0.1f);
        // The point (0.3, 0.15) lies in the upper right part of the lifted square, so it is found
        // only if the group's move of 0.1 is applied exactly once.
        onSquareById = ZemRenderedLayers_isPointInLayerId(rl, ZemLayer_getId(square), ZemPoint2d{0.3f, 0.15f});
    });
    ASSERT_TRUE(measured);
    // One more round through the group would add another 0.1 in y and stretch the box to 0.3 high.
    // The expected height of 0.2 shows that the repeated entries add nothing.
    EXPECT_NEAR(r.center.x, 0.2f, 1e-6);
    EXPECT_NEAR(r.center.y, 0.1f, 1e-6);
    EXPECT_NEAR(r.size.x, 0.4f, 1e-6);
    EXPECT_NEAR(r.size.y, 0.2f, 1e-6);
    EXPECT_TRUE(onSquare);
    EXPECT_FALSE(beside);
    EXPECT_TRUE(onSquareById);
    EXPECT_TRUE(log.contains("contains itself"));
    // The group holds itself through these two entries. They are taken out again so that releasing
    // the root can free the tree; with the cycle in place its count would not reach zero.
    ZemListRemoveLastValue_ZemSceneObject(children);
    ZemListRemoveLastValue_ZemSceneObject(children);
}

TEST_F(RenderedLayersTest, QuadCentreAndBoxes)
{
    // The z values are chosen so that other ways to a centre differ: the diagonals' midpoints
    // would give 3.5 or 2.5, while (1 + 2 + 3 + 6) / 4 is 3.
    const ZemPoint3d c[4] = {{0, 0, 1}, {2, 0, 2}, {0, 4, 3}, {2, 4, 6}};
    const ZemPoint3d m = ZemRenderedLayers_getQuadCenter(c);
    EXPECT_EQ(m.x, 1.f);
    EXPECT_EQ(m.y, 2.f);
    EXPECT_EQ(m.z, 3.f) << "the mean of the four z";
    // A diamond that touches its box at one corner per side: x from -1 to 3 gives centre 1 and
    // width 4, y from -2 to 2 gives centre 0 and height 4.
    const ZemPoint2d q[4] = {{-1, 0}, {0, -2}, {0, 2}, {3, 0}};
    const ZemRectangle box = ZemRenderedLayers_getBoundingBox(q);
    EXPECT_EQ(box.center.x, 1.f);
    EXPECT_EQ(box.center.y, 0.f);
    EXPECT_EQ(box.size.x, 4.f);
    EXPECT_EQ(box.size.y, 4.f);
    // One bad y spoils the whole box, its x values included. A minimum or maximum that skipped the
    // NaN would give a plausible but wrong rectangle.
    const ZemPoint2d withNaN[4] = {{-1, 0}, {0, NAN}, {0, 2}, {3, 0}};
    const ZemRectangle none = ZemRenderedLayers_getBoundingBox(withNaN);
    EXPECT_TRUE(std::isnan(none.center.x) && std::isnan(none.size.y));
    // A quad of no area holds nothing, not even its own corners.
    const ZemPoint2d flat[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    EXPECT_FALSE(ZemRenderedLayers_isPointInQuad(flat, ZemPoint2d{1, 0}));
}

TEST_F(RenderedLayersTest, LayersWithoutAQuad)
{
    // A real-size layer whose shader has no "texture" image; an empty text; a real-size image
    // layer in a value without dimensions. None is hit, none crashes, and the children of a
    // layer without a quad still are.
    ZemLayer noTexture = colorLayer("noTexture", ZemPoint2d{0, 0}, 0, 1, 1);
    // A colour layer has no image to take a pixel size from, so switching it to real size leaves
    // it with no size at all, although it was made 1 by 1.
    ZemSceneObject_setRealSize(noTexture, true);
    ZemFont font = ZemFont_makeDefault();
    ZemSceneObject emptyText = ZemSceneText_make(ZemText_make(""), font, false, ZemAnchor_makeCentered(), 10);
    ZemSceneObject_setName(emptyText, ZemText_make("emptyText"));
    Hold<ZemImage> image(zemtest::makeFloatImage(32, 32, [](unsigned, unsigned) { return Rgba{0, 1, 0, 1}; }));
    // A real-size layer gets its width from the image and the rendering: 32 pixels of 640 make 32
    // · 2 / 640 = 0.1, so it reaches 0.05 to each side. The checks below use 0.04 and 0.06.
    ZemLayer realSize = ZemLayer_makeRealSize(ZemText_make("realSize"), image, ZemPoint2d{0, 0}, 1, 0);
    ZemLayer child = colorLayer("child", ZemPoint2d{0.5f, 0}, 0, 0.2f, 0.2f);
    ZemSceneObject noMesh = ZemSceneObject_makeGroup(nullptr, ZemTransform_makeIdentity());
    ZemSceneObject_setName(noMesh, ZemText_make("noMesh"));
    Hold<ZemLayer> root(groupOf("root",
                                {noTexture, emptyText, realSize, groupOf("parent", {child}, moved(0, 0)), noMesh},
                                ZemTransform2d_makeIdentity()));

    Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, 640, 360, 1, nullptr));
    EXPECT_FALSE(hit(rl, "noTexture", 0, 0));
    EXPECT_FALSE(hit(rl, "emptyText", 0, 0));
    EXPECT_FALSE(hit(rl, "noMesh", 0, 0));
    EXPECT_TRUE(hit(rl, "realSize", 0, 0));
    EXPECT_TRUE(hit(rl, "realSize", 0.04f, 0.04f)) << "32 px of 640 is 0.1 wide";
    EXPECT_FALSE(hit(rl, "realSize", 0.06f, 0));
    EXPECT_TRUE(hit(rl, "parent", 0.5f, 0));
    // With the identity as the composite matrix, a failure below comes from the layer having no
    // quad and not from its placement.
    float identity[16];
    ZemTransform_getMatrix(ZemTransform_makeIdentity(), identity);
    ZemPoint2d center, corners[4];
    EXPECT_FALSE(ZemRenderedLayers_getTransformedLayer2(rl, identity, noTexture, &center, corners));
    EXPECT_FALSE(ZemRenderedLayers_getTransformedLayer2(rl, identity, emptyText, &center, corners));
    ZemRectangle r;
    EXPECT_FALSE(ZemRenderedLayers_getRect(rl, noTexture, &r));

    // Without a rendering size: no real-size quad and no hit at all.
    Hold<ZemRenderedLayers> sizeless(ZemRenderedLayers_makeEmpty());
    ZemRenderedLayers_setRootSceneObject(sizeless, root);
    EXPECT_FALSE(hit(sizeless, "realSize", 0, 0));
    EXPECT_FALSE(hit(sizeless, "parent", 0.5f, 0));
    EXPECT_FALSE(ZemRenderedLayers_getTransformedLayer2(sizeless, identity, realSize, &center, corners));
    EXPECT_EQ(ZemRenderedLayers_getTextSize(sizeless, Name("Hi"), false, 1, 0, 10, font).x, 0.f);

    // A zero-width rendering is no rendering.
    Hold<ZemRenderedLayers> zero(ZemRenderedLayers_make(root, 0, 0, 1, nullptr));
    EXPECT_FALSE(hit(zero, "parent", 0.5f, 0));
    EXPECT_FALSE(hit(nullptr, "parent", 0.5f, 0));
}

TEST_F(RenderedLayersTest, FieldsAndForms)
{
    Hold<ZemRenderedLayers> empty(ZemRenderedLayers_makeEmpty());
    // Sevens show whether a failing getter writes: the width must still be 7 after the call on the
    // empty value.
    uint64_t w = 7, h = 7;
    float s = 7;
    EXPECT_FALSE(ZemRenderedLayers_getRenderingDimensions(empty, &w, &h, &s));
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(take(ZemRenderedLayers_getString(empty)), "{}");
    EXPECT_EQ(take(ZemRenderedLayers_getSummary(empty)), "");

    Hold<ZemLayer> layer(colorLayer("a", ZemPoint2d{0, 0}, 0, 1, 1));
    Hold<ZemRenderedLayers> full(ZemRenderedLayers_make(layer, 640, 360, 2, nullptr));
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(full, &w, &h, &s));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    EXPECT_EQ(s, 2.f);
    // The value hands back the very object it was given, compared by address.
    EXPECT_EQ(ZemRenderedLayers_getRootSceneObject(full), layer.value);
    const std::string text = take(ZemRenderedLayers_getString(full));
    EXPECT_NE(text.find("\"rootSceneObject\":{"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pixelsWide\":640,\"pixelsHigh\":360,\"backingScaleFactor\":2"), std::string::npos) << text;
    const std::string summary = take(ZemRenderedLayers_getSummary(full));
    // `rfind` with start position 0 can match only at the beginning, so this is a starts-with
    // check. What follows is the layer's own summary, which is not compared here.
    EXPECT_EQ(summary.rfind("<p>Size: 640×360 @ 2x</p><p>", 0), 0u) << summary;

    // The layer tree read back is a new one. The hit on "a" shows that its name, size and place
    // survived the round trip and not just the numbers.
    Hold<ZemRenderedLayers> back(ZemRenderedLayers_makeFromString(text.c_str()));
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(back, &w, &h, &s));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(s, 2.f);
    EXPECT_TRUE(ZemSceneObject_isPopulated(ZemRenderedLayers_getRootSceneObject(back)));
    EXPECT_TRUE(hit(back, "a", 0.4f, 0.4f));

    // Dimensions count only when both are present and neither is zero. Text that is no JSON
    // object, or no JSON at all, still gives a usable empty value rather than null.
    const struct {
        const char *json;
        bool hasDimensions;
    } rows[] = {
        {"{\"pixelsWide\":640}", false},
        {"{\"pixelsWide\":640,\"pixelsHigh\":0}", false},
        {"{\"pixelsWide\":640,\"pixelsHigh\":360}", true},
        {"[1,2]", false},
        {"not json", false},
    };
    for (const auto &row : rows) {
        Hold<ZemRenderedLayers> v(ZemRenderedLayers_makeFromString(row.json));
        // The output pointers may be null when only the yes or no matters.
        EXPECT_EQ(ZemRenderedLayers_getRenderingDimensions(v, nullptr, nullptr, nullptr), row.hasDimensions)
            << row.json;
        EXPECT_EQ(ZemRenderedLayers_getRootSceneObject(v), nullptr) << row.json;
    }
    Hold<ZemRenderedLayers> scaled(ZemRenderedLayers_makeFromString("{\"pixelsWide\":8,\"pixelsHigh\":4}"));
    ZemRenderedLayers_getRenderingDimensions(scaled, &w, &h, &s);
    EXPECT_EQ(s, 1.f) << "missing keys keep the empty value's";
}

// ---- against the renderer's pixels ----

struct Leaf {
    // Not held here: the layer lives as long as the tree's root, so a leaf must not be used after
    // that.
    ZemLayer layer;
    std::string name;
    Rgba color;
    bool realSize;
};

/// A seeded random tree: nested groups (translated, rotated, scaled unevenly) of colour, image
/// and real-size layers, each leaf a colour of its own; `tops` are the root's children.
struct RandomTree {
    std::vector<Leaf> leaves;  // in drawing order
    std::vector<ZemLayer> tops;
    std::vector<std::vector<size_t>> leavesOfTop;
    std::mt19937 random;
    // The seed fixes the generator's numbers. How the distributions turn them into values is left
    // to the standard library, so the tree of a seed may differ between platforms, but not between
    // runs of the same build.
    explicit RandomTree(unsigned seed) : random(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // The colour is the leaf's index written in base 4, a digit per channel. Leaf 0 is (0.2, 0.2,
    // 0.2) and leaf 5, digits 1, 1, 0, is (0.4, 0.4, 0.2). Steps of 0.2 are far above the
    // tolerance of `sameColor`. Colours repeat from leaf 64 on.
    Rgba nextColor()
    {
        const size_t i = leaves.size();
        return Rgba{float(i % 4 + 1) / 5, float(i / 4 % 4 + 1) / 5, float(i / 16 % 4 + 1) / 5, 1};
    }
    // Returns a group or a leaf. The top layers start at depth 1 and groups are made only below
    // depth 3, so recursion ends there. Children are made one after another and a leaf is recorded
    // as it is made, which keeps `leaves` in drawing order.
    ZemLayer make(int depth)
    {
        if (depth < 3 && pick(3) == 0) {
            const int n = 1 + pick(3);
            Hold<ZemList_ZemLayer> list(ZemListCreate_ZemLayer());
            for (int i = 0; i < n; ++i)
                ZemListAppendValue_ZemLayer(list, make(depth + 1));
            // Rotation here covers a full turn in radians, from -π to π, while the leaves below
            // cover one in degrees, from -180 to 180. Uneven scales around turned children also
            // produce skewed quads, which a test on upright boxes would get wrong.
            return ZemLayer_makeGroup(list,
                                      moved(float(uniform(-0.3, 0.3)), float(uniform(-0.2, 0.2)), uniform(-M_PI, M_PI),
                                            float(uniform(0.6, 1.4)), float(uniform(0.6, 1.4))));
        }
        // Colour and name both come from the current count, which becomes this leaf's index when
        // it is added below. Adding it earlier would shift the two by one.
        const Rgba c = nextColor();
        const std::string name = "leaf" + std::to_string(leaves.size());
        const ZemPoint2d center{float(uniform(-0.6, 0.6)), float(uniform(-0.35, 0.35))};
        ZemLayer layer = nullptr;
        bool realSize = false;
        switch (pick(3)) {
        case 0:
            layer = ZemLayer_makeColor(ZemText_make(name.c_str()), ZemColor{c.r, c.g, c.b, 1}, center,
                                       uniform(-180, 180), uniform(0.1, 0.5), uniform(0.1, 0.5));
            break;
        case 1: {
            const unsigned w = 4 + unsigned(pick(8)), h = 4 + unsigned(pick(8));
            // The image has one colour throughout, so stretching it to the layer's width can't
            // change the colour inside, only at the edges, which the test leaves out.
            Hold<ZemImage> image(zemtest::makeFloatImage(w, h, [&](unsigned, unsigned) { return c; }));
            layer = ZemLayer_make(ZemText_make(name.c_str()), image, center, uniform(-180, 180), uniform(0.1, 0.5),
                                  ZemOrientation_Horizontal, 1);
            break;
        }
        default: {
            // Six to 25 pixels: the size of these layers on screen depends on the rendering's
            // width, unlike the two kinds above.
            const unsigned w = 6 + unsigned(pick(20)), h = 6 + unsigned(pick(20));
            Hold<ZemImage> image(zemtest::makeFloatImage(w, h, [&](unsigned, unsigned) { return c; }));
            layer = ZemLayer_makeRealSize(ZemText_make(name.c_str()), image, center, 1, 0);
            realSize = true;
            break;
        }
        }
        leaves.push_back(Leaf{layer, name, c, realSize});
        return layer;
    }
    // Makes 2 to 4 top layers under a root with the identity transform. Because the root moves
    // nothing, a top layer's rectangle in its parent's space is also its rectangle in the
    // composition, which the comparison with pixels needs.
    ZemLayer build()
    {
        const int n = 2 + pick(3);
        Hold<ZemList_ZemLayer> list(ZemListCreate_ZemLayer());
        for (int i = 0; i < n; ++i) {
            const size_t first = leaves.size();
            ZemLayer top = make(1);
            tops.push_back(top);
            std::vector<size_t> mine;
            for (size_t k = first; k < leaves.size(); ++k)
                mine.push_back(k);
            leavesOfTop.push_back(mine);
            ZemListAppendValue_ZemLayer(list, top);
        }
        return ZemLayer_makeGroup(list, ZemTransform2d_makeIdentity());
    }
};

/// The composite matrix of `target` under `root`, found by walking the tree here.
bool compositeOf(ZemSceneObject node, ZemSceneObject target, const float *parent, float *out)
{
    // The node's own matrix comes first and the parent's composite second, so local steps apply
    // before outer ones. The result includes the target's own transform. `out` is written only
    // when the target is found.
    float local[16], m[16];
    ZemTransform_getMatrix(ZemSceneObject_getTransform(node), local);
    ZemTransform_multiplyMatrices4x4(local, parent, m);
    if (node == target) {
        std::memcpy(out, m, sizeof m);
        return true;
    }
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(node);
    // Lists count from 1, so the loop includes the count itself. There is no guard against cycles:
    // this is for proper trees only.
    for (uint64_t i = 1; i <= ZemListGetCount_ZemSceneObject(children); ++i)
        if (compositeOf(ZemListGetValue_ZemSceneObject(children, i), target, m, out))
            return true;
    return false;
}

double distanceToSegment(double px, double py, ZemPoint2d a, ZemPoint2d b)
{
    // The point is projected onto the line and the position clamped to the segment. For a from (0,
    // 0) to (2, 0) and the point (5, 4), t is 10 / 4 = 2.5, clamped to 1, and the distance is that
    // to the end, 5. A segment of no length counts as the point a.
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

bool sameColor(const Rgba &a, const Rgba &b)
{
    // Alpha is compared too, so an empty pixel is not taken for a leaf. The tolerance absorbs
    // rounding in the rendering and is a tenth of the step between leaf colours.
    return std::fabs(a.r - b.r) < 0.02f && std::fabs(a.g - b.g) < 0.02f && std::fabs(a.b - b.b) < 0.02f &&
           std::fabs(a.a - b.a) < 0.02f;
}

/// The bounding box of the pixels with any alpha, in pixel edges: x0, y0, x1, y1.
bool pixelBox(const zemtest::Readback &image, int box[4])
{
    bool any = false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y).a > 0.5f) {
                if (!any) {
                    // The first pixel found sets all four sides; later ones only widen them.
                    box[0] = box[2] = x, box[1] = box[3] = y;
                    any = true;
                }
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
            }
    // The far sides turn from the last pixel into its outer edge: pixels 3 to 5 become 3 to 6, a
    // width of 3. That makes them comparable with the edges of a rectangle.
    box[2] += 1, box[3] += 1;
    return any;
}

// Two comparisons per seed: the colour a hit test predicts for a pixel against the one drawn, and
// each top layer's rectangle against the box of its pixels drawn alone.
TEST_F(RenderedLayersTest, RandomTreesAgreeWithTheRenderersPixels)
{
    const int W = 160, H = 96;
    const double pixel = 2.0 / W;  // one pixel in composition units
    int rectangles = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        RandomTree tree(seed);
        Hold<ZemLayer> root(tree.build());
        Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, W, H, 1, nullptr));
        Hold<ZemImage> image(zemtest::renderOnce(root, W, H));
        const zemtest::Readback pixels = zemtest::readBack(image);
        ASSERT_EQ(pixels.width, W);

        // Every leaf's quad, to keep away from its edges.
        std::vector<std::array<ZemPoint2d, 4>> quads;
        for (const Leaf &leaf : tree.leaves) {
            float m[16];
            float identity[16];
            ZemTransform_getMatrix(ZemTransform_makeIdentity(), identity);
            // The composite is computed by this test's own walk, so the quads don't rest on the
            // search inside the code under test.
            ASSERT_TRUE(compositeOf(root, leaf.layer, identity, m));
            ZemPoint2d center, c[4];
            ASSERT_TRUE(ZemRenderedLayers_getTransformedLayer2(rl, m, leaf.layer, &center, c)) << leaf.name;
            quads.push_back({c[0], c[1], c[2], c[3]});
        }
        int checked = 0, mismatches = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double px, py;
                zemtest::pixelCentre(x, y, W, H, px, py);
                bool nearEdge = false;
                for (const auto &q : quads) {
                    // Pairs of corner indices around the outline. The corners are stored row by
                    // row, so 1 connects to 3 and 3 to 2; going 0, 1, 2, 3 would follow a
                    // diagonal.
                    const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
                    for (const auto &e : edges)
                        nearEdge = nearEdge || distanceToSegment(px, py, q[e[0]], q[e[1]]) <= pixel;
                }
                // Within a pixel of an edge the renderer may blend two colours, and rounding may
                // decide either way. Edges of covered leaves count as well, which is stricter than
                // needed but simpler.
                if (nearEdge)
                    continue;
                ++checked;
                // The last leaf drawn that the point hits is what the pixel shows.
                Rgba expected{0, 0, 0, 0};
                // Runs from the topmost leaf down. The index is unsigned, so it is compared before
                // it is lowered: with 3 leaves k is 2, 1, 0 and then the loop stops.
                for (size_t k = tree.leaves.size(); k-- > 0;)
                    if (hit(rl, tree.leaves[k].name.c_str(), float(px), float(py))) {
                        expected = tree.leaves[k].color;
                        break;
                    }
                const Rgba drawn = pixels.at(x, y);
                // The counter rises only for a differing colour, because && stops earlier
                // otherwise. The first five are described in full and the rest just counted.
                if (!sameColor(expected, drawn) && ++mismatches <= 5)
                    ADD_FAILURE() << "seed " << seed << " pixel (" << x << ", " << y << "): hit colour (" << expected.r
                                  << ", " << expected.g << ", " << expected.b << ", " << expected.a << ") drawn ("
                                  << drawn.r << ", " << drawn.g << ", " << drawn.b << ", " << drawn.a << ")";
            }
        EXPECT_EQ(mismatches, 0) << "seed " << seed;
        // Keeps the comparison from passing by skipping: more than 7680 of the 15360 pixels must
        // lie clear of the edges.
        EXPECT_GT(checked, W * H / 2) << "seed " << seed;

        // Each top-level subtree alone: its rectangle is the box of its pixels.
        for (size_t t = 0; t < tree.tops.size(); ++t) {
            // The top layer is shared with a second root for the length of one round, so nothing
            // else covers its pixels. It stays alive afterwards through the full tree.
            Hold<ZemLayer> alone(groupOf(nullptr, {tree.tops[t]}, ZemTransform2d_makeIdentity()));
            Hold<ZemImage> own(zemtest::renderOnce(alone, W, H));
            const zemtest::Readback p = zemtest::readBack(own);
            ZemRectangle r{};
            const bool hasRect = ZemRenderedLayers_getRect(rl, tree.tops[t], &r);
            int box[4];
            const bool drawn = pixelBox(p, box);
            ASSERT_EQ(hasRect, drawn) << "seed " << seed << " top " << t;
            if (!drawn)
                continue;
            // The rectangle's edges in pixels.
            const double left = (r.center.x - r.size.x / 2 + 1) / 2 * W,
                         right = (r.center.x + r.size.x / 2 + 1) / 2 * W;
            // A unit of y is half the width, as in x, and the middle row is y = 0: y = 0.3 gives
            // 0.3 · 160 / 2 + 48 = 72. Rows count upwards, so the smallest row in the box belongs
            // to the rectangle's bottom.
            const double bottom = (r.center.y - r.size.y / 2) * W / 2 + H / 2.0,
                         top = (r.center.y + r.size.y / 2) * W / 2 + H / 2.0;
            const std::string id = "seed " + std::to_string(seed) + " top " + std::to_string(t);
            // A rectangle that reaches out of the rendering is not the box of what is drawn
            // (the drawn part of a turned quad is narrower than its box).
            if (left < 0 || bottom < 0 || right > W || top > H)
                continue;
            ++rectangles;
            EXPECT_NEAR(box[0], left, 1.0) << id;
            EXPECT_NEAR(box[2], right, 1.0) << id;
            EXPECT_NEAR(box[1], bottom, 1.0) << id;
            EXPECT_NEAR(box[3], top, 1.0) << id;
        }
    }
    // Rectangles that reach out of the rendering were passed over, so this makes sure that enough
    // were left to compare.
    EXPECT_GT(rectangles, 20) << "rectangles compared";
}

TEST_F(RenderedLayersTest, TextHitRegionMatchesItsInk)
{
    // Text that keeps its pixel size at an odd rendering width, and text that scales with the
    // scene (at the default window width, where the renderer and the hit test measure it
    // alike) inside a turned, enlarged group.
    const struct {
        const char *id;
        int width, height;
        bool scaleWithScene;
        ZemTransform2d group;
        ZemAnchor anchor;
    } rows[] = {
        {"fixed size", 700, 300, false, moved(-0.2f, 0.05f), ZemAnchor_makeCentered()},
        {"fixed size, left top", 700, 300, false, moved(-0.5f, 0.2f),
         ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top)},
        {"scales, turned", 1024, 512, true, moved(0.1f, -0.05f, 0.4, 1.5f, 1.5f), ZemAnchor_makeCentered()},
        {"scales, left top, narrow rendering", 700, 300, true, moved(-0.5f, 0.2f),
         ZemAnchor_make(ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top)},
    };
    for (const auto &row : rows) {
        ZemFont font = ZemFont_make(nullptr, 40, 0, ZemColor{1, 1, 1, 1}, ZemHorizontalAlignment_Left, 1, 1);
        ZemSceneObject text = ZemSceneText_make(Name("Hit me"), font, row.scaleWithScene, row.anchor, 10);
        ZemSceneObject_setName(text, Name("text"));
        // The text sits in a group of its own under a plain root, so the group's move, turn and
        // scale must reach the hit test through the ancestors.
        Hold<ZemLayer> root(groupOf(nullptr, {groupOf(nullptr, {text}, row.group)}, ZemTransform2d_makeIdentity()));
        Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, row.width, row.height, 1, nullptr));
        Hold<ZemImage> image(zemtest::renderOnce(root, row.width, row.height));
        const zemtest::Readback pixels = zemtest::readBack(image);
        ASSERT_EQ(pixels.width, row.width) << row.id;

        float identity[16], m[16];
        ZemTransform_getMatrix(ZemTransform_makeIdentity(), identity);
        ASSERT_TRUE(compositeOf(root, text, identity, m));
        ZemPoint2d center, q[4];
        ASSERT_TRUE(ZemRenderedLayers_getTransformedLayer2(rl, m, text, &center, q)) << row.id;
        const double pixel = 2.0 / row.width;
        int ink = 0, inkHit = 0;
        // The boxes start inside out, minimum at the far side and maximum at -1, so the first
        // pixel added sets all sides. Unlike `pixelBox`, they keep the last pixel itself.
        int inkBox[4] = {row.width, row.height, -1, -1}, hitBox[4] = {row.width, row.height, -1, -1};
        auto grow = [](int *box, int x, int y) {
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        };
        int near[4] = {row.width, row.height, -1, -1};
        // A first pass over the pixels alone finds where the ink is, so that the costlier hit test
        // can be limited to its surroundings.
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                if (pixels.at(x, y).a > 0.5f)
                    grow(near, x, y);
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                // Every pixel near the ink, and a sparse grid of the rest.
                const bool close = x >= near[0] - 40 && x <= near[2] + 40 && y >= near[1] - 40 && y <= near[3] + 40;
                // Far from the ink every seventh pixel in both directions is enough: a hit region
                // that is much too large still reaches some of these points and widens `hitBox`.
                if (!close && (x % 7 || y % 7))
                    continue;
                double px, py;
                zemtest::pixelCentre(x, y, row.width, row.height, px, py);
                const bool isHit = hit(rl, "text", float(px), float(py));
                // Recorded before pixels without ink are skipped, since the region also covers the
                // gaps between and inside the letters.
                if (isHit)
                    grow(hitBox, x, y);
                if (pixels.at(x, y).a <= 0.5f)
                    continue;
                grow(inkBox, x, y);
                const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
                bool nearEdge = false;
                for (const auto &e : edges)
                    nearEdge = nearEdge || distanceToSegment(px, py, q[e[0]], q[e[1]]) <= pixel;
                if (nearEdge)
                    continue;
                // Ink near the quad's outline counts for the boxes but not here, because rounding
                // could put it on either side.
                ++ink;
                inkHit += isHit;
            }
        // Without this, a text that was not drawn at all would pass the next check with 0 equal to
        // 0.
        ASSERT_GT(ink, 100) << row.id;
        EXPECT_EQ(inkHit, ink) << row.id << ": every ink pixel is in the hit region";
        // The region is the text's laid-out rectangle: the ink's box within it, and not much
        // more than the line's height and the ink's width.
        EXPECT_LE(hitBox[0], inkBox[0] + 1) << row.id;
        EXPECT_GE(hitBox[2], inkBox[2] - 1) << row.id;
        EXPECT_LE(hitBox[1], inkBox[1] + 1) << row.id;
        EXPECT_GE(hitBox[3], inkBox[3] - 1) << row.id;
        // The boxes hold first and last pixels, so a side is their difference plus one: columns 10
        // to 19 are 10 wide.
        const double inkArea = double(inkBox[2] - inkBox[0] + 1) * (inkBox[3] - inkBox[1] + 1);
        const double hitArea = double(hitBox[2] - hitBox[0] + 1) * (hitBox[3] - hitBox[1] + 1);
        // The upper limit that the checks before it lack: a region covering the whole rendering
        // would contain the ink too.
        EXPECT_LT(hitArea, 2 * inkArea) << row.id;
    }
}

ZemInteraction interactionAt(float x, float y, ZemInteractionType type, bool pressed)
{
    // Starting from the interaction made from no JSON gives the fields that are not set here their
    // default values.
    ZemInteraction i = ZemInteraction_makeFromJson(nullptr);
    i.position = ZemPoint2d{x, y};
    i.type = type;
    i.isPressed = pressed;
    return i;
}

TEST_F(RenderedLayersTest, EventsInALayer)
{
    // The button spans 0.3 to 0.7 in x and -0.1 to 0.1 in y; the rows place their interactions
    // around it.
    ZemLayer button = colorLayer("button", ZemPoint2d{0.5f, 0}, 0, 0.4f, 0.2f);
    ZemSceneObject_setId(button, 900);
    Hold<ZemLayer> root(groupOf(nullptr, {button}, ZemTransform2d_makeIdentity()));
    // The flags gather over the whole list. In the row with a release inside and a move outside,
    // the later move does not take back hover or release. A click sets hover and clicked, but not
    // pressed or released.
    const struct {
        const char *id;
        std::vector<ZemInteraction> interactions;
        bool hover, pressed, released, clicked;
    } rows[] = {
        {"click inside", {interactionAt(0.5f, 0, ZemInteractionType_Click, false)}, true, false, false, true},
        {"click outside", {interactionAt(-0.5f, 0, ZemInteractionType_Click, false)}, false, false, false, false},
        {"pressed inside", {interactionAt(0.6f, 0.05f, ZemInteractionType_Press, true)}, true, true, false, false},
        {"released inside, moved outside",
         {interactionAt(0.4f, 0, ZemInteractionType_Release, false),
          interactionAt(0, 0, ZemInteractionType_Move, false)},
         true,
         false,
         true,
         false},
        {"none", {}, false, false, false, false},
    };
    for (const auto &row : rows) {
        Hold<ZemList_ZemInteraction> list(ZemListCreate_ZemInteraction());
        for (const ZemInteraction &i : row.interactions)
            ZemListAppendValue_ZemInteraction(list, i);
        Hold<ZemRenderedLayers> rl(ZemRenderedLayers_make(root, 800, 400, 1, list));
        // The list is kept as the same object and not copied.
        EXPECT_EQ(ZemRenderedLayers_getInteractions(rl), list.value);
        // The flags start as true, so an expected false must really have been written.
        bool hover = true, pressed = true, released = true, clicked = true;
        ZemRenderedLayers_getEventsInLayer(rl, 900, &hover, &pressed, &released, &clicked);
        EXPECT_EQ(hover, row.hover) << row.id;
        EXPECT_EQ(pressed, row.pressed) << row.id;
        EXPECT_EQ(released, row.released) << row.id;
        EXPECT_EQ(clicked, row.clicked) << row.id;
    }
    Hold<ZemRenderedLayers> without(ZemRenderedLayers_make(root, 800, 400, 1, nullptr));
    bool hover = true, pressed = true, released = true, clicked = true;
    ZemRenderedLayers_getEventsInLayer(without, 900, &hover, &pressed, &released, &clicked);
    EXPECT_FALSE(hover || pressed || released || clicked);
}

/// A stand-in for a graphics window: a heap value registered as a live window.
struct FakeWindow {
    void *window = nullptr;
    explicit FakeWindow(const char *title)
    {
        // The block is zeroed and at most 63 of its 64 bytes are copied, so the title always ends
        // with a zero byte, even when cut.
        window = std::calloc(1, 64);
        std::strncpy(static_cast<char *>(window), title, 63);
        ZemRegister(window, std::free);
        // This reference belongs to the struct and is given back in its destructor. Values that
        // hold the window take their own.
        ZemRetain(window);
        // The table starts empty, and the title is the one function these tests need. It returns a
        // fresh copy because the receiver frees it.
        ZemWindowRegistryFunctions functions{};
        functions.copyTitle = [](void *w) -> char * { return strdup(static_cast<char *>(w)); };
        ZemWindowRegistry_add(window, &functions);
    }
    ~FakeWindow()
    {
        // Taken out of the registry before the last reference goes, so that the registry never
        // lists freed memory.
        ZemWindowRegistry_remove(window);
        ZemRelease(window);
    }
};

TEST_F(RenderedLayersTest, WindowsAndTheirForms)
{
    // Declared first and so destroyed last, after the values below have let go of the windows.
    FakeWindow first("First"), second("Second");
    Hold<ZemRenderedLayers> none(ZemRenderedLayers_makeEmpty());
    Hold<ZemRenderedLayers> a(ZemRenderedLayers_makeWithWindow(nullptr, 640, 360, 1, first.window, nullptr));
    Hold<ZemRenderedLayers> a2(ZemRenderedLayers_makeEmpty());
    ZemRenderedLayers_setWindow(a2, first.window);
    Hold<ZemRenderedLayers> b(ZemRenderedLayers_makeEmpty());
    ZemRenderedLayers_setWindow(b, second.window);
    // What counts is the window and not the value that holds it: `a` and `a2` are different values
    // with the same window. Both gaining and losing a window are changes.
    const struct {
        const char *id;
        ZemRenderedLayers previous, latest;
        bool changed;
    } rows[] = {
        {"no window either", none, none, false}, {"a window appears", none, a, true}, {"the same window", a, a2, false},
        {"another window", a, b, true},          {"the window goes", a, none, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ZemRenderedLayers_windowChanged(row.previous, row.latest), row.changed) << row.id;
    ZemWindowReference w = nullptr;
    EXPECT_FALSE(ZemRenderedLayers_getWindow(none, &w));
    ASSERT_TRUE(ZemRenderedLayers_getWindow(a, &w));
    EXPECT_EQ(w, first.window);
    // Replacing the window releases the one before.
    const int before = ZemHeap_getReferenceCount(first.window);
    ZemRenderedLayers_setWindow(a2, second.window);
    EXPECT_EQ(ZemHeap_getReferenceCount(first.window), before - 1);

    // Forms: the window and the interactions written and read back while the window lives.
    Hold<ZemList_ZemInteraction> list(ZemListCreate_ZemInteraction());
    ZemListAppendValue_ZemInteraction(list, interactionAt(0.25f, 0, ZemInteractionType_Click, false));
    ZemRenderedLayers_setInteractions(a, list);
    const std::string text = take(ZemRenderedLayers_getString(a));
    EXPECT_NE(text.find("\"window\":{\"pointer\":"), std::string::npos) << text;
    EXPECT_NE(text.find("\"interactions\":[{"), std::string::npos) << text;
    {
        // In a block of its own, so that this value and its hold on the window are gone before the
        // registry checks below.
        Hold<ZemRenderedLayers> back(ZemRenderedLayers_makeFromString(text.c_str()));
        ASSERT_TRUE(ZemRenderedLayers_getWindow(back, &w));
        EXPECT_EQ(w, first.window);
        EXPECT_EQ(ZemListGetCount_ZemInteraction(ZemRenderedLayers_getInteractions(back)), 1u);
    }
    const std::string summary = take(ZemRenderedLayers_getSummary(a));
    EXPECT_EQ(summary.rfind("<p>Title: “First”</p><p>Size: 640×360 @ 1x</p>", 0), 0u) << summary;

    // A window that is no longer live, or any other address, is not taken.
    const std::string foreign = "{\"window\":{\"pointer\":12345678}}";
    // The number is an arbitrary address. It has to be looked up among the live windows before
    // use, since reading through it could crash.
    Hold<ZemRenderedLayers> forged(ZemRenderedLayers_makeFromString(foreign.c_str()));
    EXPECT_FALSE(ZemRenderedLayers_getWindow(forged, nullptr));
    // The memory is still there, held by `first` and `a`; only the registration ends. The refusal
    // below therefore depends on the registry and not on the memory being gone.
    ZemWindowRegistry_remove(first.window);
    Hold<ZemRenderedLayers> gone(ZemRenderedLayers_makeFromString(text.c_str()));
    EXPECT_FALSE(ZemRenderedLayers_getWindow(gone, nullptr));
}

TEST_F(RenderedLayersTest, UpdateTakesTheLatestValues)
{
    // With a window (here the null window, whose content size reads 0 x 0 at scale 0: a real
    // window's sizes are the window tests' business) the dimensions come from the window.
    Hold<ZemLayer> first(colorLayer("first", ZemPoint2d{0, 0}, 0, 1, 1));
    Hold<ZemLayer> second(colorLayer("second", ZemPoint2d{0, 0}, 0, 1, 1));
    Hold<ZemList_ZemInteraction> list(ZemListCreate_ZemInteraction());
    // Starts with all the parts that an update can touch except a window, so it shows which ones
    // the empty `latest` overwrites.
    Hold<ZemRenderedLayers> target(ZemRenderedLayers_make(first, 640, 360, 1, list));
    Hold<ZemRenderedLayers> latest(ZemRenderedLayers_makeEmpty());
    bool changed = true;
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed) << "no window: the dimensions stay";
    EXPECT_EQ(ZemRenderedLayers_getInteractions(target), nullptr) << "the interactions are replaced even by null";
    EXPECT_EQ(ZemRenderedLayers_getRootSceneObject(target), first.value) << "no root in the latest value: kept";
    uint64_t w = 0;
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(target, &w, nullptr, nullptr));
    EXPECT_EQ(w, 640u);

    ZemRenderedLayers_setRootSceneObject(latest, second);
    ZemRenderedLayers_setInteractions(latest, list);
    // Setting null still counts as having a window, which differs from never having set one: the
    // update then reads the size from it, and the target has a window afterwards.
    ZemRenderedLayers_setWindow(latest, nullptr);
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_TRUE(changed) << "640 x 360 @ 1 became the window's size";
    EXPECT_EQ(ZemRenderedLayers_getRootSceneObject(target), second.value);
    EXPECT_EQ(ZemRenderedLayers_getInteractions(target), list.value);
    EXPECT_TRUE(ZemRenderedLayers_getWindow(target, nullptr));
    // Now the target already has the 0 by 0 size from the update before, so repeating it reports
    // no change. The flag compares sizes before and after and does not mean that an update ran.
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed) << "the same window at the same size";
    // A null target is accepted and reports no change.
    ZemRenderedLayers_update(nullptr, latest, &changed);
    EXPECT_FALSE(changed);
}

}  // namespace
