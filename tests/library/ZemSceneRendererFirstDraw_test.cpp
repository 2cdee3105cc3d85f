// The first object of a render without depth, drawn unblended by its shader's replacing
// variant: which scenes the renderer draws so and which not, and that either way the frame
// holds the pixels blending would give, bit for bit, over a target that held an older frame.
#include "tests/library/ZemSceneRendererTestSupport.h"

#include "library/ZemLayerBounds.h"
#include "library/ZemSceneRenderer_internal.h"

#include <cstring>
#include <mutex>
#include <string>

using namespace zemtest;

namespace {

class FirstDrawTest : public RendererTest {};

struct Frame {
    bool drewFirstUnblended = false;
    bool clearedAroundFirst = false;
    bool scissorKept = false;  // the scissor test and box as they were before
    std::vector<float> pixels;
};

/// A scissor box to draw with (x, y, width, height); none when empty.
using Scissor = std::vector<GLint>;

/// Draws `root` at w x h by the frame's clear and draw into a float target that first holds
/// stale values (as a pool texture holds an older frame), the unblended first draw allowed
/// or not, and reads the target back.
Frame drawFrame(ZemSceneObject root, unsigned w, unsigned h, bool allowed, const Scissor &scissor = {})
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_setRootSceneObject(renderer, root);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, w, h);
    Frame frame;
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        GLuint texture = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        std::vector<float> stale(size_t(4) * w * h, 0.75f);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_FLOAT, stale.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        // A scissor box left behind by another user of the context, the test on or off.
        const GLint before[4] = {3, 5, 7, 9};
        const Scissor box = scissor.empty() ? Scissor(before, before + 4) : scissor;
        glScissor(box[0], box[1], box[2], box[3]);
        if (!scissor.empty())
            glEnable(GL_SCISSOR_TEST);
        {
            std::lock_guard<std::mutex> guard(renderer->lock);
            ZemSceneRenderer_clearAndDraw(renderer, cgl_ctx, allowed);
            frame.drewFirstUnblended = renderer->lastRenderDrewFirstUnblended;
            frame.clearedAroundFirst = renderer->lastRenderClearedAroundFirst;
        }
        GLint after[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, after);
        frame.scissorKept = bool(glIsEnabled(GL_SCISSOR_TEST)) == !scissor.empty() && Scissor(after, after + 4) == box;
        glDisable(GL_SCISSOR_TEST);
        frame.pixels.resize(size_t(4) * w * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, frame.pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    });
    return frame;
}

/// Pixels whose four floats differ in any bit.
int differingPixels(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        count += std::memcmp(&a[i], &b[i], 4 * sizeof(float)) != 0;
    return count;
}

/// A premultiplied float image: a gradient whose alpha falls to almost nothing at the
/// left, where one column in eight is invisible (alpha below 1/255) with colour left in it.
ZemImage feedbackImage(unsigned w, unsigned h)
{
    return makeFloatImage(w, h, [=](unsigned x, unsigned y) {
        if (x % 8 == 3 && x < w / 2)
            return Rgba{0.002f, 0.001f, 0.003f, 0.003f};
        float a = 0.01f + 0.99f * float(x) / float(w);
        return Rgba{a * float(y) / float(h), a * 0.4f, a * (1 - float(y) / float(h)), a};
    });
}

ZemImage waveformImage()
{
    std::vector<unsigned char> bytes(size_t(4) * 64 * 128, 0);
    for (unsigned y = 40; y < 90; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            unsigned char *p = &bytes[4 * (size_t(y) * 64 + x)];
            p[0] = 200, p[1] = 30, p[2] = 10, p[3] = (x % 3) ? 255 : 100;
        }
    return makeByteImage(64, 128, bytes);
}

ZemLayer scaledLayer(ZemImage image, ZemPoint2d centre, double rotation, double width)
{
    ZemLayer layer = ZemLayer_make(nullptr, image, centre, rotation, width, ZemOrientation_Horizontal, 1);
    return ZemLayer_setAnchor(layer, ZemAnchor_makeCentered(), -1, -1, -1);
}

ZemLayer groupOfTwo(ZemLayer first, ZemLayer second)
{
    ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
    Hold<ZemList_ZemLayer> held(layers);
    ZemListAppendValue_ZemLayer(layers, first);
    ZemListAppendValue_ZemLayer(layers, second);
    return ZemLayer_makeGroup(layers, ZemTransform2d_makeIdentity());
}

/// An image quad of two triangles, counter-clockwise on the target or clockwise, with its
/// faces culled as asked.
ZemSceneObject culledQuad(ZemImage image, bool clockwise, ZemMesh_FaceCulling culling)
{
    float *positions = nullptr, *textureCoordinates = nullptr;
    ZemMesh_allocateCPUBuffers(6, &positions, nullptr, &textureCoordinates, nullptr, 0, nullptr);
    const float counterClockwise[18] = {-0.6f, -0.4f, 0, 0.5f, -0.4f, 0, 0.5f, 0.3f, 0,
                                        -0.6f, -0.4f, 0, 0.5f, 0.3f,  0, -0.6f, 0.3f, 0};
    const float t[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    for (int v = 0; v < 6; ++v) {
        // Clockwise: the second and third corners of each triangle swapped.
        const int from = clockwise && v % 3 ? (v % 3 == 1 ? v + 1 : v - 1) : v;
        std::memcpy(positions + 3 * v, counterClockwise + 3 * from, 3 * sizeof(float));
        std::memcpy(textureCoordinates + 2 * v, t + 2 * from, 2 * sizeof(float));
    }
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(6, positions, nullptr, textureCoordinates, nullptr, 0, nullptr,
                                              ZemMesh_IndividualTriangles);
    ZemMesh_setFaceCulling(mesh, culling);
    return ZemSceneObject_makeMesh(mesh, ZemShader_makeUnlitImageShader(image, 1), ZemTransform_makeIdentity());
}

/// Two image triangles of one mesh that overlap in the middle.
ZemSceneObject overlappingTriangles(ZemImage image)
{
    float *positions = nullptr, *textureCoordinates = nullptr;
    ZemMesh_allocateCPUBuffers(6, &positions, nullptr, &textureCoordinates, nullptr, 0, nullptr);
    const float p[18] = {-0.8f, -0.4f, 0, 0.4f, -0.4f, 0, -0.2f, 0.4f, 0,
                         -0.4f, -0.4f, 0, 0.8f, -0.4f, 0, 0.2f, 0.4f, 0};
    const float t[12] = {0, 0, 1, 0, 0.5f, 1, 0, 0, 1, 0, 0.5f, 1};
    std::memcpy(positions, p, sizeof p);
    std::memcpy(textureCoordinates, t, sizeof t);
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(6, positions, nullptr, textureCoordinates, nullptr, 0, nullptr,
                                              ZemMesh_IndividualTriangles);
    return ZemSceneObject_makeMesh(mesh, ZemShader_makeUnlitImageShader(image, 1), ZemTransform_makeIdentity());
}

}  // namespace

TEST_F(FirstDrawTest, SameFrameWhetherTheFirstObjectIsDrawnUnblendedOrBlended)
{
    const unsigned W = 160, H = 90;
    Hold<ZemImage> feedback(feedbackImage(W, H));
    Hold<ZemImage> waveform(waveformImage());
    Hold<ZemImage> halfTransparent(makeFloatImage(4, 4, [](unsigned, unsigned) { return Rgba{0.25f, 0, 0.25f, 0.5f}; }));

    auto multiplied = [&] {
        ZemLayer layer = scaledLayer(feedback, ZemPoint2d{0, 0}, 0, 1.98);
        ZemSceneObject_setBlendMode(layer, ZemBlendMode_Multiply);
        return groupOfTwo(layer, scaledLayer(waveform, ZemPoint2d{0, -0.1f}, 0, 0.45));
    };
    auto layer = [&](ZemPoint2d centre, double rotation, double width) {
        return [=, &feedback] { return groupOfTwo(scaledLayer(feedback, centre, rotation, width), nullptr); };
    };
    // Drawn unblended, the first object may leave the pixels it surely covers uncleared
    // when it is an upright rectangle on the target: the rest is cleared around it.
    struct Case {
        const char *name;
        std::function<ZemSceneObject()> make;
        bool drawnUnblended, clearedAround;
    } cases[] = {
        // The composition's frame: the scaled previous frame (not quite covering the
        // target), the waveform over it.
        {"feedback then waveform",
         [&] {
             return groupOfTwo(scaledLayer(feedback, ZemPoint2d{0, 0}, 0, 1.98),
                               scaledLayer(waveform, ZemPoint2d{0, -0.1f}, 0, 0.45));
         },
         true, true},
        {"a small layer off the centre", layer(ZemPoint2d{0.31f, 0.17f}, 0, 0.53), true, true},
        {"a layer over the left and bottom edges", layer(ZemPoint2d{-0.93f, -0.41f}, 0, 0.77), true, true},
        {"a layer over the right and top edges", layer(ZemPoint2d{0.87f, 0.39f}, 0, 0.61), true, true},
        {"a layer larger than the frame", layer(ZemPoint2d{0.05f, 0}, 0, 2.3), true, true},
        {"a layer outside the frame", layer(ZemPoint2d{3, 0}, 0, 0.5), true, false},
        // Turned a quarter, the corners are upright but for rounding.
        {"a layer turned a quarter", layer(ZemPoint2d{0.1f, 0}, 90, 0.7), true, true},
        {"a layer turned by a degree", layer(ZemPoint2d{0, 0.05f}, 1, 1.2), true, false},
        {"a rotated layer larger than the frame", layer(ZemPoint2d{0.1f, 0}, 30, 2.5), true, false},
        {"a counter-clockwise quad, back faces culled",
         [&] { return culledQuad(feedback, false, ZemMesh_CullBackfaces); }, true, true},
        // Culled, the quad draws nothing: every pixel is the clear's.
        {"a clockwise quad, back faces culled", [&] { return culledQuad(feedback, true, ZemMesh_CullBackfaces); },
         true, false},
        {"a counter-clockwise quad, front faces culled",
         [&] { return culledQuad(feedback, false, ZemMesh_CullFrontfaces); }, true, false},
        // A vertex stage of its own: the renderer does not know where it puts the corners.
        {"a colour layer",
         [&] { return ZemLayer_makeColor(nullptr, ZemColor{0.2f, 0.6f, 1, 0.5f}, ZemPoint2d{0, 0}, 10, 1, 0.5); },
         false, false},
        // Blending other than "over" needs the target.
        {"a multiplied first layer", multiplied, false, false},
        // Blending mixes the overlap of the mesh's own triangles.
        {"overlapping triangles", [&] { return overlappingTriangles(halfTransparent); }, false, false},
        // More than two triangles: not looked into.
        {"a plane of many triangles",
         [&] {
             return ZemSceneObject_makeMesh(ZemMesh_makePlane(4, 4), ZemShader_makeUnlitImageShader(feedback, 1),
                                            ZemTransform_makeIdentity());
         },
         false, false},
    };
    // Even and odd sizes: the layers' sides fall between pixels differently.
    const unsigned sizes[][2] = {{W, H}, {97, 61}};
    for (const Case &c : cases)
        for (const auto &size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            Hold<ZemSceneObject> root(c.make());
            ASSERT_TRUE(root.value);
            Frame allowed = drawFrame(root, size[0], size[1], true);
            Frame blended = drawFrame(root, size[0], size[1], false);
            EXPECT_EQ(allowed.drewFirstUnblended, c.drawnUnblended);
            EXPECT_EQ(allowed.clearedAroundFirst, c.clearedAround);
            EXPECT_FALSE(blended.drewFirstUnblended);
            EXPECT_FALSE(blended.clearedAroundFirst);
            EXPECT_TRUE(allowed.scissorKept);
            EXPECT_EQ(differingPixels(allowed.pixels, blended.pixels), 0);
            // Nothing of the stale target is left.
            int stale = 0;
            for (size_t i = 0; i < allowed.pixels.size(); i += 4)
                stale += allowed.pixels[i] == 0.75f && allowed.pixels[i + 3] == 0.75f;
            EXPECT_EQ(stale, 0);
        }
}

// With the scissor test on, the caller's box bounds the clear and the draws: the clear is
// left whole, the frame is the one blending gives, the stale pixels outside the box stay,
// and the scissor is left as it was.
TEST_F(FirstDrawTest, TheCallersScissorBoundsTheClear)
{
    const unsigned W = 120, H = 80;
    Hold<ZemImage> feedback(feedbackImage(W, H));
    Hold<ZemSceneObject> root(groupOfTwo(scaledLayer(feedback, ZemPoint2d{0, 0}, 0, 1.98), nullptr));
    const Scissor box = {10, 20, 50, 30};
    Frame allowed = drawFrame(root, W, H, true, box);
    Frame blended = drawFrame(root, W, H, false, box);
    EXPECT_TRUE(allowed.drewFirstUnblended);
    EXPECT_FALSE(allowed.clearedAroundFirst);
    EXPECT_TRUE(allowed.scissorKept);
    EXPECT_TRUE(blended.scissorKept);
    EXPECT_EQ(differingPixels(allowed.pixels, blended.pixels), 0);
    int staleOutside = 0, staleInside = 0;
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            const bool inside =
                int(x) >= box[0] && int(x) < box[0] + box[2] && int(y) >= box[1] && int(y) < box[1] + box[3];
            const float *p = &allowed.pixels[4 * (size_t(y) * W + x)];
            (inside ? staleInside : staleOutside) += p[0] == 0.75f && p[3] == 0.75f;
        }
    EXPECT_EQ(staleInside, 0);
    EXPECT_EQ(staleOutside, int(W * H) - box[2] * box[3]);
}

// The overlap of the two triangles is blended over the first: more opaque than either alone.
TEST_F(FirstDrawTest, OverlappingTrianglesOfTheFirstObjectBlendOverEachOther)
{
    Hold<ZemImage> halfTransparent(makeFloatImage(4, 4, [](unsigned, unsigned) { return Rgba{0.25f, 0, 0.25f, 0.5f}; }));
    Hold<ZemSceneObject> root(overlappingTriangles(halfTransparent));
    Frame frame = drawFrame(root, 100, 100, true);
    auto alphaAt = [&](double x, double y) {
        int px = int((x + 1) / 2 * 100), py = int((y + 1) / 2 * 100);
        return frame.pixels[4 * (size_t(py) * 100 + px) + 3];
    };
    EXPECT_NEAR(alphaAt(-0.6, -0.3), 0.5f, 1e-6);
    EXPECT_NEAR(alphaAt(0, -0.3), 0.75f, 1e-6);
}

// The render operations decide per render: a render with a depth buffer or with
// multisampling blends as before, the same scene without them draws its first object
// unblended.
TEST_F(FirstDrawTest, RendersWithDepthOrMultisamplingBlendTheFirstObject)
{
    Hold<ZemImage> feedback(feedbackImage(64, 36));
    Hold<ZemSceneObject> root(groupOfTwo(scaledLayer(feedback, ZemPoint2d{0, 0}, 0, 1.98), nullptr));
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_setRootSceneObject(renderer, root);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, 64, 36);
    struct Case {
        const char *name;
        bool depth;
        ZemMultisample samples;
        bool drawnUnblended;
    } cases[] = {{"plain", false, ZemMultisample_Off, true},
                 {"with depth", true, ZemMultisample_Off, false},
                 {"multisampled", false, ZemMultisample_4, false},
                 {"plain again", false, ZemMultisample_Off, true}};
    std::vector<unsigned char> first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZemImage image = nullptr, depth = nullptr;
        ZemSceneRenderer_renderToImage(renderer, &image, ZemImageColorDepth_8bpc, c.samples, c.depth ? &depth : nullptr,
                                       false);
        Hold<ZemImage> held(image), heldDepth(depth);
        ASSERT_TRUE(image);
        EXPECT_EQ(renderer->lastRenderDrewFirstUnblended, c.drawnUnblended);
        std::vector<unsigned char> bytes = readBackBytes(image);
        if (first.empty()) {
            first = bytes;
        } else if (!c.samples) {
            EXPECT_EQ(bytes, first);
        }
    }
}
