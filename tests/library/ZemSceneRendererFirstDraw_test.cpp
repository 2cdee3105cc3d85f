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
    std::vector<float> pixels;
};

/// Draws `root` at w x h by the frame's clear and draw into a float target that first holds
/// stale values (as a pool texture holds an older frame), the unblended first draw allowed
/// or not, and reads the target back.
Frame drawFrame(ZemSceneObject root, unsigned w, unsigned h, bool allowed)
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
        {
            std::lock_guard<std::mutex> guard(renderer->lock);
            ZemSceneRenderer_clearAndDraw(renderer, cgl_ctx, allowed);
            frame.drewFirstUnblended = renderer->lastRenderDrewFirstUnblended;
        }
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
    struct Case {
        const char *name;
        std::function<ZemSceneObject()> make;
        bool drawnUnblended;
    } cases[] = {
        // The composition's frame: the scaled previous frame (not quite covering the
        // target), the waveform over it.
        {"feedback then waveform",
         [&] {
             return groupOfTwo(scaledLayer(feedback, ZemPoint2d{0, 0}, 0, 1.98),
                               scaledLayer(waveform, ZemPoint2d{0, -0.1f}, 0, 0.45));
         },
         true},
        {"a rotated layer larger than the frame",
         [&] { return groupOfTwo(scaledLayer(feedback, ZemPoint2d{0.1f, 0}, 30, 2.5), nullptr); }, true},
        // A vertex stage of its own: the renderer does not know where it puts the corners.
        {"a colour layer",
         [&] { return ZemLayer_makeColor(nullptr, ZemColor{0.2f, 0.6f, 1, 0.5f}, ZemPoint2d{0, 0}, 10, 1, 0.5); },
         false},
        // Blending other than "over" needs the target.
        {"a multiplied first layer", multiplied, false},
        // Blending mixes the overlap of the mesh's own triangles.
        {"overlapping triangles", [&] { return overlappingTriangles(halfTransparent); }, false},
        // More than two triangles: not looked into.
        {"a plane of many triangles",
         [&] {
             return ZemSceneObject_makeMesh(ZemMesh_makePlane(4, 4), ZemShader_makeUnlitImageShader(feedback, 1),
                                            ZemTransform_makeIdentity());
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hold<ZemSceneObject> root(c.make());
        ASSERT_TRUE(root.value);
        Frame allowed = drawFrame(root, W, H, true);
        Frame blended = drawFrame(root, W, H, false);
        EXPECT_EQ(allowed.drewFirstUnblended, c.drawnUnblended);
        EXPECT_FALSE(blended.drewFirstUnblended);
        EXPECT_EQ(differingPixels(allowed.pixels, blended.pixels), 0);
        // Nothing of the stale target is left.
        int stale = 0;
        for (size_t i = 0; i < allowed.pixels.size(); i += 4)
            stale += allowed.pixels[i] == 0.75f && allowed.pixels[i + 3] == 0.75f;
        EXPECT_EQ(stale, 0);
    }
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
