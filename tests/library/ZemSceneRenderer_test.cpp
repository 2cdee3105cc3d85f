// Scene renderer tests: real renders on Mesa, read back from GL and checked against values
// computed here from the coordinate rules, the blend formulas and the pinhole camera.
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "library/ZemLayerBounds.h"

#include "library/ZemSceneRenderer_internal.h"
#include "platform/ZemPreferences.h"
#include "type/ZemShader.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace zemtest;

namespace {

class SceneRendererTest : public RendererTest {};

ZemTransform2d identity2d()
{
    return ZemTransform2d_makeIdentity();
}

/// Renders `root` once at "32bpc" with a depth image (both new, no reference held).
void renderWithDepth(ZemSceneObject root, unsigned w, unsigned h, bool invert, ZemImage *image, ZemImage *depth)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_setRootSceneObject(renderer, root);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, w, h);
    ZemSceneRenderer_renderToImage(renderer, image, ZemImageColorDepth_32bpc, 0, depth, invert);
}

bool near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

}  // namespace

// An image layer 2 units wide, rendered at the image's own pixel size, covers the frame
// texel for texel: the same pixels come back, row 0 at the bottom (the feedback frame is
// drawn this way every frame, so any flip or half-texel shift would build up).
TEST_F(SceneRendererTest, ImageAtItsOwnSizeComesBackUnchanged)
{
    struct Case {
        const char *id;
        unsigned w, h;
        ZemImageColorDepth depth;
    } cases[] = {
        {"8-bit 7x5", 7, 5, ZemImageColorDepth_8bpc},
        {"8-bit 2x1", 2, 1, ZemImageColorDepth_8bpc},
        {"float 6x4", 6, 4, ZemImageColorDepth_32bpc},
        {"float 333x77", 333, 77, ZemImageColorDepth_32bpc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        if (c.depth == ZemImageColorDepth_8bpc) {
            std::vector<unsigned char> bytes(size_t(4) * c.w * c.h);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>((i * 37 + 11) % 256);
            Hold<ZemImage> source(makeByteImage(c.w, c.h, bytes));
            Hold<ZemLayer> layer(ZemLayer_make(nullptr, source, ZemPoint2d{0, 0}, 0, 2, ZemOrientation_Horizontal, 1));
            Hold<ZemImage> out(renderOnce(groupOf(layer), c.w, c.h, c.depth));
            ASSERT_TRUE(out.value);
            EXPECT_EQ(out->pixelsWide, c.w);
            EXPECT_EQ(out->pixelsHigh, c.h);
            EXPECT_EQ(readBackBytes(out), bytes);
        } else {
            auto colour = [&](unsigned x, unsigned y) {
                return Rgba{float(x) / c.w, float(y) / c.h, float((x * 7 + y * 3) % 17) / 16.f, 1};
            };
            Hold<ZemImage> source(makeFloatImage(c.w, c.h, colour));
            Hold<ZemLayer> layer(ZemLayer_make(nullptr, source, ZemPoint2d{0, 0}, 0, 2, ZemOrientation_Horizontal, 1));
            Hold<ZemImage> out(renderOnce(groupOf(layer), c.w, c.h, c.depth));
            ASSERT_TRUE(out.value);
            Readback back = readBack(out);
            EXPECT_EQ(back.internalFormat, unsigned(GL_RGBA32F));
            ASSERT_EQ(back.width, int(c.w));
            ASSERT_EQ(back.height, int(c.h));
            int wrong = 0;
            float worst = 0;
            for (unsigned y = 0; y < c.h; ++y)
                for (unsigned x = 0; x < c.w; ++x) {
                    Rgba want = colour(x, y), got = back.at(int(x), int(y));
                    float error = std::max({std::fabs(got.r - want.r), std::fabs(got.g - want.g),
                                            std::fabs(got.b - want.b), std::fabs(got.a - want.a)});
                    worst = std::max(worst, error);
                    wrong += error > 1e-4f;  // float interpolation; a half-texel shift errs by 1e-3 or more
                }
            EXPECT_EQ(wrong, 0) << "largest difference " << worst;
        }
    }
}

// A scaled, anchored image layer covers exactly the pixels whose centres lie inside the
// rectangle its centre, width and anchor give in composition coordinates.
TEST_F(SceneRendererTest, AnchoredScaledLayerCoversItsCompositionRectangle)
{
    const int W = 64, H = 32;
    struct Case {
        const char *id;
        ZemHorizontalAlignment horizontal;
        ZemVerticalAlignment vertical;
        float cx, cy, width;
    } cases[] = {
        {"left-top", ZemHorizontalAlignment_Left, ZemVerticalAlignment_Top, 0.2f, 0.1f, 0.5f},
        {"right-bottom", ZemHorizontalAlignment_Right, ZemVerticalAlignment_Bottom, -0.1f, -0.2f, 0.7f},
        {"center-center", ZemHorizontalAlignment_Center, ZemVerticalAlignment_Center, 0.33f, 0.05f, 0.9f},
        {"center-top", ZemHorizontalAlignment_Center, ZemVerticalAlignment_Top, -0.4f, 0.4f, 0.3f},
    };
    std::vector<unsigned char> red(4 * 4 * 2);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = 255, red[i + 3] = 255;
    Hold<ZemImage> image(makeByteImage(4, 2, red));  // aspect 2:1
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ZemLayer layer =
            ZemLayer_make(nullptr, image, ZemPoint2d{c.cx, c.cy}, 0, c.width, ZemOrientation_Horizontal, 1);
        layer = ZemLayer_setAnchor(layer, ZemAnchor_make(c.horizontal, c.vertical), -1, -1, -1);
        Hold<ZemLayer> root(groupOf(layer));
        Hold<ZemImage> out(renderOnce(root, W, H));
        Readback back = readBack(out);
        ASSERT_EQ(back.width, W);
        // The rectangle: the anchor point sits at the given centre.
        double w = c.width, h = c.width / 2;
        double left = c.cx - (c.horizontal == ZemHorizontalAlignment_Left    ? 0
                              : c.horizontal == ZemHorizontalAlignment_Right ? w
                                                                             : w / 2);
        double top = c.cy + (c.vertical == ZemVerticalAlignment_Top      ? 0
                             : c.vertical == ZemVerticalAlignment_Bottom ? h
                                                                         : h / 2);
        double right = left + w, bottom = top - h;
        int covered = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double px, py;
                pixelCentre(x, y, W, H, px, py);
                const double margin = 1e-4;
                if (std::fabs(px - left) < margin || std::fabs(px - right) < margin || std::fabs(py - top) < margin ||
                    std::fabs(py - bottom) < margin)
                    continue;
                bool inside = px > left && px < right && py > bottom && py < top;
                Rgba got = back.at(x, y);
                covered += inside;
                if (inside ? !(near(got.r, 1, 1e-5f) && near(got.a, 1, 1e-5f)) : got.a != 0)
                    ++wrong;
            }
        EXPECT_GT(covered, 0);
        EXPECT_EQ(wrong, 0);
    }
}

// Each blend mode the renderer sets up, drawn over a known colour into a float target,
// against its formula on premultiplied colours (D destination, S source).
TEST_F(SceneRendererTest, BlendModesFollowTheirFormulas)
{
    const ZemColor back{0.5f, 0.25f, 0.75f, 0.8f}, front{0.2f, 0.5f, 0.3f, 0.6f};
    const Rgba D{back.r * back.a, back.g * back.a, back.b * back.a, back.a};
    const Rgba S{front.r * front.a, front.g * front.a, front.b * front.a, front.a};
    auto over = [](float s, float d, float sa) { return s + d * (1 - sa); };
    struct Case {
        const char *id;
        ZemBlendMode mode;
        std::function<float(float s, float d)> rgb;
        float alpha;
    } cases[] = {
        {"normal", ZemBlendMode_Normal, [&](float s, float d) { return over(s, d, S.a); }, over(S.a, D.a, S.a)},
        {"multiply", ZemBlendMode_Multiply, [&](float s, float d) { return s * d + d * (1 - S.a); },
         over(S.a, D.a, S.a)},
        {"darker-components", ZemBlendMode_DarkerComponents, [](float s, float d) { return std::min(s, d); },
         S.a + D.a},
        {"lighter-components", ZemBlendMode_LighterComponents, [](float s, float d) { return std::max(s, d); },
         over(S.a, D.a, S.a)},
        {"linear-dodge", ZemBlendMode_LinearDodge, [](float s, float d) { return s + d; }, over(S.a, D.a, S.a)},
        {"subtract", ZemBlendMode_Subtract, [](float s, float d) { return d - s; }, over(S.a, D.a, S.a)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ZemLayer below = ZemLayer_makeColor(nullptr, back, ZemPoint2d{0, 0}, 0, 2, 2);
        ZemLayer above = ZemLayer_makeColor(nullptr, front, ZemPoint2d{0, 0}, 0, 1, 1);
        ZemSceneObject_setBlendMode(above, c.mode);
        Hold<ZemLayer> root(ZemLayer_makeGroup2(below, above, identity2d()));
        Hold<ZemImage> out(renderOnce(root, 16, 16));
        Readback result = readBack(out);
        ASSERT_EQ(result.width, 16);
        Rgba centre = result.at(8, 8), corner = result.at(0, 0);
        EXPECT_NEAR(centre.r, c.rgb(S.r, D.r), 1e-5);
        EXPECT_NEAR(centre.g, c.rgb(S.g, D.g), 1e-5);
        EXPECT_NEAR(centre.b, c.rgb(S.b, D.b), 1e-5);
        EXPECT_NEAR(centre.a, c.alpha, 1e-5);
        // Outside the front square only the back colour, drawn normally over nothing.
        EXPECT_NEAR(corner.r, D.r, 1e-5);
        EXPECT_NEAR(corner.a, D.a, 1e-5);
    }
}

// A square off the layer plane, seen through perspective cameras, lands where the pinhole
// formula puts it: x_ndc = x_camera / (-z_camera * tan(fov / 2)), y likewise times the
// aspect ratio (the field of view is horizontal).
TEST_F(SceneRendererTest, PerspectiveProjectionFollowsThePinholeFormula)
{
    const int W = 96, H = 48;
    struct Case {
        const char *id;
        float fieldOfView;  // 0: the default camera (90 degrees at z = 1)
        float cameraZ;
        ZemPoint3d centre;
        float size;
    } cases[] = {
        {"default camera", 0, 1, {0.4f, 0.1f, -1}, 0.4f},
        {"60 degrees at z 2", 60, 2, {-0.3f, -0.2f, -0.5f}, 0.5f},
        {"30 degrees at z 3", 30, 3, {0.1f, 0.05f, 0.5f}, 0.2f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ZemLayer square = ZemLayer_makeColor(nullptr, ZemColor{0, 1, 0, 1}, ZemPoint2d{0, 0}, 0, c.size, c.size);
        ZemSceneObject_setTranslation(square, c.centre);
        ZemList_ZemLayer list = ZemListCreate_ZemLayer();
        Hold<ZemList_ZemLayer> heldList(list);
        ZemListAppendValue_ZemLayer(list, square);
        if (c.fieldOfView) {
            ZemTransform at =
                ZemTransform_makeEuler(ZemPoint3d{0, 0, c.cameraZ}, ZemPoint3d{0, 0, 0}, ZemPoint3d{1, 1, 1});
            ZemListAppendValue_ZemLayer(list,
                                        ZemSceneObject_makePerspectiveCamera(nullptr, at, c.fieldOfView, 0.1f, 100));
        }
        Hold<ZemLayer> root(ZemLayer_makeGroup(list, identity2d()));
        Hold<ZemImage> out(renderOnce(root, W, H));
        Readback result = readBack(out);
        ASSERT_EQ(result.width, W);
        double t = std::tan((c.fieldOfView ? c.fieldOfView : 90) * M_PI / 360);
        double depth = c.cameraZ - c.centre.z;  // -z in camera space
        double aspect = double(W) / H;
        auto ndcX = [&](double x) { return x / (depth * t); };
        auto ndcY = [&](double y) { return y * aspect / (depth * t); };
        double x0 = (ndcX(c.centre.x - c.size / 2) + 1) / 2 * W, x1 = (ndcX(c.centre.x + c.size / 2) + 1) / 2 * W;
        double y0 = (ndcY(c.centre.y - c.size / 2) + 1) / 2 * H, y1 = (ndcY(c.centre.y + c.size / 2) + 1) / 2 * H;
        int wrong = 0, covered = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double px = x + 0.5, py = y + 0.5;
                if (std::fabs(px - x0) < 0.01 || std::fabs(px - x1) < 0.01 || std::fabs(py - y0) < 0.01 ||
                    std::fabs(py - y1) < 0.01)
                    continue;
                bool inside = px > x0 && px < x1 && py > y0 && py < y1;
                covered += inside;
                if (inside != (result.at(x, y).g > 0.5f))
                    ++wrong;
            }
        EXPECT_GT(covered, 0);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SceneRendererTest, ProjectionMatricesOfTheCameraKinds)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    float p[16], inverse[16];

    // The default camera: 90 degrees at (0, 0, 1).
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 1920, 1080);
    ZemSceneRenderer_getMatrices(renderer, p, inverse);
    EXPECT_NEAR(p[0], 1, 1e-6);
    EXPECT_FLOAT_EQ(p[5], 1.7777778f);
    EXPECT_EQ(p[11], -1);
    EXPECT_NEAR(inverse[14], -1, 1e-6);

    struct Case {
        const char *id;
        ZemSceneObject camera;
        uint64_t eye;
        std::function<void(const float *)> check;
    };
    ZemTransform none = ZemTransform_makeIdentity();
    float left8 = 0, left12 = 0;
    Case cases[] = {
        {"orthographic width 2", ZemSceneObject_makeOrthographicCamera(nullptr, none, 2, 0.1f, 10), 0,
         [](const float *m) {
             EXPECT_FLOAT_EQ(m[0], 1);
             EXPECT_FLOAT_EQ(m[5], 1920.f / 1080.f);
             EXPECT_FLOAT_EQ(m[15], 1);
         }},
        {"stereo, left eye", ZemSceneObject_makeStereoCamera(nullptr, none, 90, 0.1f, 10, 2, 0.2f), 0,
         [&](const float *m) {
             left8 = m[8], left12 = m[12];
             EXPECT_FLOAT_EQ(m[12], -0.1f);
         }},
        {"stereo, right eye", ZemSceneObject_makeStereoCamera(nullptr, none, 90, 0.1f, 10, 2, 0.2f), 1,
         [&](const float *m) {
             EXPECT_FLOAT_EQ(m[12], 0.1f);
             EXPECT_FLOAT_EQ(m[8], -left8);
             EXPECT_FLOAT_EQ(m[12], -left12);
         }},
        {"fisheye 180 degrees", ZemSceneObject_makeFisheyeCamera(nullptr, none, 180, 1, 1), 0,
         [](const float *m) {
             EXPECT_FLOAT_EQ(m[0], float(2 / M_PI));
             EXPECT_FLOAT_EQ(m[10], 2.f / 1000);
             EXPECT_FLOAT_EQ(m[14], -1);
         }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.id);
        ZemSceneRenderer_setCameraName(renderer, nullptr, c.eye);
        ZemSceneRenderer_setRootSceneObject(renderer, ZemLayer_makeGroup2(c.camera, nullptr, identity2d()));
        ZemImage image = nullptr;
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, 1920, 1080);
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        // The camera is chosen from the drawn tree: project again now that it is drawn.
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, 1920, 1080);
        ZemSceneRenderer_getMatrices(renderer, p, nullptr);
        c.check(p);
    }
}

// The node passes the integers a runner sets: 0, negative (-1 arrives as 4294967295) and
// huge sizes give no image and take no texture, never a truncated texture under a
// full-size record.
TEST_F(SceneRendererTest, SizesOutsideTheTextureRangeGiveNoImage)
{
    int limit = 0;
    zem::glPerform([&](ZemGlContextObj ctx) { limit = ZemGlContext_getMaximumTextureSize(ctx); });
    struct Case {
        const char *id;
        unsigned w, h;
    } cases[] = {
        {"zero width", 0, 10},        {"zero height", 10, 0},   {"-1 wide", 4294967295u, 10},
        {"-1 high", 10, 4294967295u}, {"70000 wide", 70000, 4}, {"one above the limit", unsigned(limit) + 1, 4},
    };
    Hold<ZemLayer> layer(ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 1}, ZemPoint2d{0, 0}, 0, 1, 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        ZemImage depth = nullptr;
        Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
        ZemSceneRenderer_setRootSceneObject(renderer, layer);
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, c.w, c.h);
        ZemImage image = reinterpret_cast<ZemImage>(1);
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_32bpc, 0, &depth, false);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(depth, nullptr);
        EXPECT_EQ(ZemSceneRenderer_renderToIOSurface(renderer, ZemImageColorDepth_8bpc, 0, false), nullptr);
        EXPECT_TRUE(log.contains("can't render"));
    }
    // The largest size still renders.
    Hold<ZemImage> wide(renderOnce(layer, unsigned(std::min(limit, 65535)), 1, ZemImageColorDepth_8bpc));
    EXPECT_TRUE(wide.value);
}

// The composition's first frame: the held previous frame is null, so its layer is null; the
// group renders the other layer.
TEST_F(SceneRendererTest, GroupWithANullChildRendersTheOthers)
{
    Hold<ZemLayer> square(ZemLayer_makeColor(nullptr, ZemColor{0, 0, 1, 1}, ZemPoint2d{0, 0}, 0, 1, 1));
    for (bool nullFirst : {true, false}) {
        SCOPED_TRACE(nullFirst ? "null first" : "null last");
        Hold<ZemLayer> root(nullFirst ? ZemLayer_makeGroup2(nullptr, square, identity2d())
                                      : ZemLayer_makeGroup2(square, nullptr, identity2d()));
        Hold<ZemImage> out(renderOnce(root, 8, 8));
        Readback back = readBack(out);
        ASSERT_EQ(back.width, 8);
        EXPECT_FLOAT_EQ(back.at(4, 4).b, 1);
        EXPECT_FLOAT_EQ(back.at(0, 0).a, 0);
    }
    // No root at all, and a null root, give a transparent frame of the asked size.
    for (bool setNull : {false, true}) {
        Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
        if (setNull)
            ZemSceneRenderer_setRootSceneObject(renderer, nullptr);
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, 5, 3);
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_32bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        Readback back = readBack(image);
        ASSERT_EQ(back.width, 5);
        for (float v : back.pixels)
            EXPECT_EQ(v, 0);
    }
}

// A group that holds itself twice (and a pair of groups that hold each other) is drawn once
// through each of its objects' places: a half-transparent square is blended once for each
// place it has, as in the tree without the loops, and the render ends at once instead of
// going round exponentially often. It runs on a worker with a generous bound, so that a
// render that goes round fails; the first row's loop holds nothing drawn, so that such a
// render spins there rather than growing its draw lists without end.
TEST_F(SceneRendererTest, SceneThatContainsItselfIsDrawnOnceThroughEachPlace)
{
    Hold<ZemLayer> square(ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 0.5f}, ZemPoint2d{0, 0}, 0, 1, 1));
    Hold<ZemLayer> plain(ZemLayer_makeGroup2(square, nullptr, identity2d()));
    Hold<ZemImage> expected(renderOnce(plain, 16, 16));
    const Readback want = readBack(expected);
    ASSERT_EQ(want.width, 16);
    ASSERT_NEAR(want.at(8, 8).a, 0.5f, 1e-3);

    Hold<ZemLayer> empty(ZemLayer_makeGroup2(nullptr, nullptr, identity2d()));
    Hold<ZemLayer> beside(ZemLayer_makeGroup2(square, empty, identity2d()));
    Hold<ZemLayer> twice(ZemLayer_makeGroup2(square, nullptr, identity2d()));
    Hold<ZemLayer> other(ZemLayer_makeGroup2(nullptr, nullptr, identity2d()));
    Hold<ZemLayer> pair(ZemLayer_makeGroup2(other, nullptr, identity2d()));
    const struct {
        const char *id;
        ZemLayer root;
        std::vector<std::pair<ZemLayer, std::vector<ZemLayer>>> add;
    } rows[] = {
        {"an empty group beside the square holds itself twice", beside, {{empty, {empty, empty}}}},
        {"holds itself twice", twice, {{twice, {twice, twice}}}},
        {"two groups hold each other twice", pair, {{pair, {other}}, {other, {pair, pair, square}}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        for (const auto &[holder, items] : row.add)
            for (ZemLayer item : items)
                ZemListAppendValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder), item);
        ZemImage out = nullptr;
        finishesWithin(row.id, 120, [&] { out = renderOnce(row.root, 16, 16); });
        Hold<ZemImage> held(out);
        const Readback got = readBack(out);
        ASSERT_EQ(got.width, 16);
        if (row.root != pair) {
            EXPECT_EQ(got.pixels, want.pixels) << "the square blended once";
        } else {
            // The square sits at two places (under each of the pair's two ways to it).
            EXPECT_NEAR(got.at(8, 8).a, 0.75f, 1e-3);
        }
        EXPECT_TRUE(log.contains("contains itself"));
        for (const auto &[holder, items] : row.add)
            for (size_t i = 0; i < items.size(); ++i)
                ZemListRemoveLastValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder));
    }
}

// A render that fails after taking its textures (here: a colour format no framebuffer
// accepts) gives both back to the pool; the fixture's teardown checks the pool's count.
TEST_F(SceneRendererTest, FailedRenderGivesBackTheTexturesItTook)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 8, 8);
    ZemGlPoolStatistics before, after;
    ZemGlPool_getStatistics(&before);
    zem::glPerform([&](ZemGlContextObj ctx) {
        unsigned int colour = 0, depth = 0;
        EXPECT_FALSE(ZemSceneRenderer_renderInternal(renderer, ctx, &colour, GL_TEXTURE_2D, GL_RGB9_E5, 0, &depth,
                                                     false, nullptr, nullptr));
        EXPECT_EQ(colour, 0u);
        EXPECT_EQ(depth, 0u);
    });
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(after.texturesOutstanding, before.texturesOutstanding);
    EXPECT_TRUE(log.contains("incomplete"));
}

// While one thread renders over and over, another changes the viewport: every image's
// record must describe its own texture (the size is read once, under the lock).
TEST_F(SceneRendererTest, ViewportChangesDuringRendersKeepEachImageConsistent)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    Hold<ZemLayer> layer(ZemLayer_makeColor(nullptr, ZemColor{1, 1, 0, 1}, ZemPoint2d{0, 0}, 0, 2, 100));
    ZemSceneRenderer_setRootSceneObject(renderer, layer);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 16, 16);
    std::atomic<bool> done{false};
    std::thread resizer([&] {
        for (unsigned i = 0; !done; ++i)
            ZemSceneRenderer_regenerateProjectionMatrix(renderer, 8 + i % 9, 8 + (i * 5) % 13);
    });
    int mismatched = 0;
    for (int i = 0; i < 60; ++i) {
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        ASSERT_TRUE(image);
        Readback back = readBack(image);
        if (uint64_t(back.width) != image->pixelsWide || uint64_t(back.height) != image->pixelsHigh)
            ++mismatched;
        // The strip fills the frame whatever the size: the frame's own corners are covered.
        if (back.at(0, 0).r != 1 || back.at(back.width - 1, back.height - 1).r != 1)
            ++mismatched;
    }
    done = true;
    resizer.join();
    EXPECT_EQ(mismatched, 0);
}

// The lighting code's arrays hold 32 lights; a scene with more hands the shader 32.
TEST_F(SceneRendererTest, LightCountsAreCappedAtTheShaderArrays)
{
    ZemList_ZemLayer list = ZemListCreate_ZemLayer();
    Hold<ZemList_ZemLayer> heldList(list);
    ZemShader lit = ZemShader_makeLitColorShader(ZemColor{1, 1, 1, 1}, ZemColor{1, 1, 1, 1}, 0.5);
    Hold<ZemShader> heldShader(lit);
    ZemListAppendValue_ZemLayer(
        list, ZemSceneObject_makeQuadWithNormals(lit, ZemPoint3d{0, 0, 0}, ZemPoint3d{0, 0, 0}, 1, 1));
    for (int i = 0; i < 40; ++i)
        ZemListAppendValue_ZemLayer(
            list, ZemSceneObject_makePointLight(ZemColor{1, 1, 1, 1}, 0.1f, ZemPoint3d{float(i) / 40, 0, 1}, 10, 0.5f));
    Hold<ZemLayer> root(ZemLayer_makeGroup(list, identity2d()));
    Hold<ZemImage> out(renderOnce(root, 8, 8));
    ASSERT_TRUE(out.value);
    GLint count = -1;
    zem::glPerform([&](ZemGlContextObj ctx) {
        GLuint program = lit->triangleProgram.program.programName;
        ASSERT_NE(program, 0u);
        GLint location = glGetUniformLocation(program, "pointLightCount");
        ASSERT_NE(location, -1);
        glGetUniformiv(program, location, &count);
        EXPECT_EQ(ZemGlCheckError(ctx), 0u);
    });
    EXPECT_EQ(count, 32);
    EXPECT_GT(readBack(out).at(4, 4).r, 0);
}

// Whatever the objects asked for, the context is back in the reset state after a render.
TEST_F(SceneRendererTest, RenderLeavesTheContextInTheResetState)
{
    ZemLayer a = ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 1}, ZemPoint2d{0, 0}, 0, 1, 1);
    ZemLayer b = ZemLayer_makeColor(nullptr, ZemColor{0, 1, 0, 1}, ZemPoint2d{0, 0}, 0, 1, 1);
    ZemSceneObject_setBlendMode(b, ZemBlendMode_Subtract);
    Hold<ZemLayer> root(ZemLayer_makeGroup2(a, b, identity2d()));
    Hold<ZemImage> out(renderOnce(root, 4, 4));
    zem::glPerform([&](ZemGlContextObj) {
        GLint v[8];
        glGetIntegerv(GL_BLEND_SRC_RGB, &v[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &v[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &v[3]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &v[4]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &v[5]);
        glGetIntegerv(GL_CULL_FACE_MODE, &v[6]);
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(v[0], GL_ONE);
        EXPECT_EQ(v[1], GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(v[2], GL_ONE);
        EXPECT_EQ(v[3], GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(v[4], GL_FUNC_ADD);
        EXPECT_EQ(v[5], GL_FUNC_ADD);
        EXPECT_EQ(v[6], GL_BACK);
        EXPECT_TRUE(mask);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
    });
}

// With a depth buffer the nearer opaque object wins whatever the tree order; without one
// the later object in the tree wins.
TEST_F(SceneRendererTest, DepthDecidesWhatIsInFrontOnlyWithADepthBuffer)
{
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near object first" : "near object last");
        ZemLayer nearSquare = ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 1}, ZemPoint2d{0, 0}, 0, 0.5, 0.5);
        ZemLayer farSquare = ZemLayer_makeColor(nullptr, ZemColor{0, 0, 1, 1}, ZemPoint2d{0, 0}, 0, 1, 1);
        ZemSceneObject_setTranslation(nearSquare, ZemPoint3d{0, 0, 0.2f});
        Hold<ZemLayer> root(nearFirst ? ZemLayer_makeGroup2(nearSquare, farSquare, identity2d())
                                      : ZemLayer_makeGroup2(farSquare, nearSquare, identity2d()));
        for (bool invert : {false, true}) {
            ZemImage image = nullptr, depth = nullptr;
            renderWithDepth(root, 16, 16, invert, &image, &depth);
            Hold<ZemImage> heldImage(image), heldDepth(depth);
            ASSERT_TRUE(image);
            ASSERT_TRUE(depth);
            EXPECT_EQ(depth->glInternalFormat, unsigned(GL_DEPTH_COMPONENT));
            EXPECT_FLOAT_EQ(readBack(image).at(8, 8).r, 1) << "with depth, invert " << invert;
            float centreDepth = 0, cornerDepth = 0;
            zem::glPerform([&](ZemGlContextObj) {
                std::vector<float> d(16 * 16);
                glBindTexture(GL_TEXTURE_2D, depth->glTextureName);
                glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                centreDepth = d[8 * 16 + 8], cornerDepth = d[0];
            });
            // The cleared background is the far plane: 1, or 0 when inverted. The near square
            // (z 0.2, 0.8 in front of the default camera, planes 0.1 and 10) has the window
            // depth of the perspective formula.
            EXPECT_EQ(cornerDepth, invert ? 0.f : 1.f);
            double n = 0.1, f = 10, z = -0.8;
            double ndc = ((n + f) / (n - f) * z + 2 * n * f / (n - f)) / -z;
            double expected = (ndc + 1) / 2;
            EXPECT_NEAR(centreDepth, invert ? 1 - expected : expected, 1e-3);
        }
        Hold<ZemImage> flat(renderOnce(root, 16, 16));
        EXPECT_FLOAT_EQ(readBack(flat).at(8, 8).r, nearFirst ? 0 : 1) << "without depth";
    }
}

// Multisampling blends the samples along an edge; without it an edge pixel is all or
// nothing. Asking for more samples than the context has uses its maximum.
TEST_F(SceneRendererTest, MultisamplingSmoothsEdges)
{
    // A square whose left edge runs a quarter into pixel column 3 of 8 (x = -0.1875).
    Hold<ZemLayer> square(ZemLayer_makeColor(nullptr, ZemColor{1, 1, 1, 1}, ZemPoint2d{0.3125f, 0}, 0, 1, 1));
    Hold<ZemLayer> root(groupOf(square));
    struct Case {
        const char *id;
        ZemMultisample samples;
        bool smooth;
    } cases[] = {{"off", 0, false}, {"4", 4, true}, {"8 (capped)", 8, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Hold<ZemImage> out(renderOnce(root, 8, 8, ZemImageColorDepth_32bpc, c.samples));
        ASSERT_TRUE(out.value);
        float edge = readBack(out).at(3, 4).a;
        if (c.smooth)
            EXPECT_TRUE(edge > 0.05f && edge < 0.95f) << edge;
        else
            EXPECT_TRUE(edge == 0 || edge == 1) << edge;
        EXPECT_FLOAT_EQ(readBack(out).at(5, 4).a, 1);
    }
}

// The vignette of a fisheye camera is circular in pixels: equal distances from the centre
// give equal alpha horizontally and vertically on a wide frame; a perspective camera draws
// no vignette.
TEST_F(SceneRendererTest, FisheyeVignetteIsCircularInPixels)
{
    const int W = 192, H = 108;
    for (bool fisheye : {true, false}) {
        SCOPED_TRACE(fisheye ? "fisheye" : "perspective");
        ZemLayer background = ZemLayer_makeColor(nullptr, ZemColor{1, 1, 1, 1}, ZemPoint2d{0, 0}, 0, 20, 20);
        ZemSceneObject_setTranslation(background, ZemPoint3d{0, 0, -1});
        ZemTransform at = ZemTransform_makeEuler(ZemPoint3d{0, 0, 1}, ZemPoint3d{0, 0, 0}, ZemPoint3d{1, 1, 1});
        ZemSceneObject camera = fisheye ? ZemSceneObject_makeFisheyeCamera(nullptr, at, 170, 0.9f, 0.2f)
                                        : ZemSceneObject_makePerspectiveCamera(nullptr, at, 90, 0.1f, 10);
        Hold<ZemLayer> root(ZemLayer_makeGroup2(background, camera, identity2d()));
        Hold<ZemImage> out(renderOnce(root, W, H));
        Readback back = readBack(out);
        ASSERT_EQ(back.width, W);
        EXPECT_NEAR(back.at(W / 2, H / 2).r, 1, 1e-4);
        int d = 50;  // pixels from the centre
        float horizontal = back.at(W / 2 + d, H / 2).r, vertical = back.at(W / 2, H / 2 + d).r;
        if (fisheye) {
            EXPECT_NEAR(horizontal, vertical, 0.02);
            EXPECT_LT(back.at(W - 1, H / 2).r, 0.05);  // darkened towards the rim
            EXPECT_LT(horizontal, 0.99);
        } else {
            EXPECT_NEAR(back.at(W - 1, H / 2).r, 1, 1e-4);
            EXPECT_NEAR(horizontal, 1, 1e-4);
        }
    }
}

// The camera is chosen from the drawn tree in visit order; a name filter that matches no
// camera falls back to the first named camera.
TEST_F(SceneRendererTest, CameraChoice)
{
    ZemTransform none = ZemTransform_makeIdentity();
    ZemSceneObject wide = ZemSceneObject_makeOrthographicCamera(ZemText_make("wide"), none, 4, 0.1f, 10);
    ZemSceneObject narrow = ZemSceneObject_makeOrthographicCamera(ZemText_make("narrow"), none, 1, 0.1f, 10);
    Hold<ZemLayer> root(ZemLayer_makeGroup2(wide, narrow, identity2d()));
    struct Case {
        const char *id;
        const char *name;
        float m0;
    } cases[] = {{"any", nullptr, 0.5f}, {"by name", "narr", 2}, {"no match", "tele", 0.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
        ZemSceneRenderer_setCameraName(renderer, c.name ? ZemText_make(c.name) : nullptr, 0);
        ZemSceneRenderer_setRootSceneObject(renderer, root);
        bool valid = true;
        EXPECT_EQ(ZemSceneRenderer_getRootSceneObject(renderer, &valid), nullptr);
        EXPECT_FALSE(valid);
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, 10, 10);
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        EXPECT_EQ(ZemSceneRenderer_getRootSceneObject(renderer, &valid), root.value);
        EXPECT_TRUE(valid);
        float p[16];
        ZemSceneRenderer_getMatrices(renderer, p, nullptr);
        EXPECT_FLOAT_EQ(p[0], c.m0);
    }
}

// A render into a pool surface returns only the surface; its depth texture goes straight
// back to the pool.
TEST_F(SceneRendererTest, SurfaceRenderReturnsTheSurfaceAlone)
{
    expectSurfaceRenderWithDepth();
}

// With a depth buffer, half-transparent objects are drawn farthest first, so the nearer one
// is composited over the farther one whatever the tree order.
TEST_F(SceneRendererTest, BlendedObjectsAreDrawnFarthestFirst)
{
    ZemLayer nearSquare = ZemLayer_makeColor(nullptr, ZemColor{1, 0, 0, 0.5f}, ZemPoint2d{0, 0}, 0, 0.5, 0.5);
    ZemLayer farSquare = ZemLayer_makeColor(nullptr, ZemColor{0, 0, 1, 0.5f}, ZemPoint2d{0, 0}, 0, 1, 1);
    ZemSceneObject_setTranslation(nearSquare, ZemPoint3d{0, 0, 0.2f});
    Hold<ZemLayer> root(ZemLayer_makeGroup2(nearSquare, farSquare, ZemTransform2d_makeIdentity()));
    ZemImage image = nullptr, depth = nullptr;
    renderWithDepth(root, 16, 16, false, &image, &depth);
    Hold<ZemImage> heldImage(image), heldDepth(depth);
    Rgba centre = readBack(image).at(8, 8);
    EXPECT_NEAR(centre.r, 0.5, 1e-5);
    EXPECT_NEAR(centre.b, 0.25, 1e-5);
    EXPECT_NEAR(centre.a, 0.75, 1e-5);
}

// A node makes its image layers again every event: new layers, new image shaders of the
// same program, the same quad mesh. The vertex array made for the first root serves the
// next one, while each render shows the new root's image; a root of another mesh leaves
// only that mesh's array.
TEST_F(SceneRendererTest, ANewRootOfTheSameMeshesKeepsItsVertexArrays)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 4, 4);
    unsigned int firstArray = 0;
    const unsigned char shades[] = {200, 40, 120};
    for (unsigned char shade : shades) {
        SCOPED_TRACE(int(shade));
        std::vector<unsigned char> bytes(4 * 4 * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i % 4 == 3 ? 255 : shade;
        Hold<ZemImage> source(makeByteImage(4, 4, bytes));
        Hold<ZemLayer> layer(ZemLayer_make(nullptr, source, ZemPoint2d{0, 0}, 0, 2, ZemOrientation_Horizontal, 1));
        ZemSceneRenderer_setRootSceneObject(renderer, groupOf(layer));
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        ASSERT_TRUE(held.value);
        EXPECT_EQ(readBackBytes(held), bytes);
        ASSERT_EQ(renderer->meshShaderVertexArrays.size(), 1u);
        unsigned int array = renderer->meshShaderVertexArrays.begin()->second;
        if (!firstArray)
            firstArray = array;
        EXPECT_EQ(array, firstArray);
        EXPECT_TRUE(renderer->previousVertexArrays.empty());
    }

    // Another mesh (with normals): the quad's array goes.
    ZemShader shader = ZemShader_makeUnlitColorShader(ZemColor{1, 1, 1, 1});
    Hold<ZemShader> heldShader(shader);
    ZemSceneRenderer_setRootSceneObject(
        renderer, ZemSceneObject_makeQuadWithNormals(shader, ZemPoint3d{0, 0, 0}, ZemPoint3d{0, 0, 0}, 2, 2));
    ZemImage image = nullptr;
    ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
    Hold<ZemImage> held(image);
    ASSERT_EQ(renderer->meshShaderVertexArrays.size(), 1u);
    EXPECT_EQ(renderer->meshShaderVertexArrays.begin()->first.mesh, static_cast<const void *>(ZemMesh_makeQuad()));
    EXPECT_TRUE(renderer->previousVertexArrays.empty());
}

// Objects with the same mesh and shader share one vertex array; a new root replaces the
// arrays at the next render.
TEST_F(SceneRendererTest, MeshAndShaderPairsShareOneVertexArray)
{
    ZemShader shader = ZemShader_makeUnlitColorShader(ZemColor{1, 1, 1, 1});
    Hold<ZemShader> heldShader(shader);
    auto quad = [&](float x) {
        return ZemSceneObject_makeQuad(shader, ZemPoint3d{x, 0, 0}, ZemPoint3d{0, 0, 0}, 0.2, 0.2);
    };
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 8, 8);
    for (int round = 0; round < 2; ++round) {
        ZemSceneRenderer_setRootSceneObject(
            renderer, ZemLayer_makeGroup3(quad(-0.5f), quad(0), quad(0.5f), ZemTransform2d_makeIdentity()));
        ZemImage image = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, 0, nullptr, false);
        Hold<ZemImage> held(image);
        ASSERT_EQ(renderer->meshShaderVertexArrays.size(), 1u);
        ASSERT_EQ(renderer->opaqueObjects.size(), 3u);
        for (const ZemSceneRenderer_TreeRenderState &entry : renderer->opaqueObjects)
            EXPECT_EQ(entry.sceneObjectInternal->vertexArray, renderer->meshShaderVertexArrays.begin()->second);
    }
}
