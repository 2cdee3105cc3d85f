// Helpers for the scene renderer and layer tests: images made from CPU pixels, float
// read-back straight from GL, and a fixture that proves nothing leaked.
#pragma once

#include "library/ZemSceneRenderer.h"
#include "tests/type/ZemSceneTestFixture.h"
#include "library/ZemImageBlur.h"
#include "type/ZemLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace zemtest {

struct Rgba {
    float r, g, b, a;
};

/// Retains a heap value for the scope.
template <class T>
struct Hold {
    explicit Hold(T v) : value(v) { ZemRetain(value); }
    ~Hold() { ZemRelease(value); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    T value;
    operator T() const { return value; }
    T operator->() const { return value; }
};

/// A 32-bit float RGBA image whose pixel (x, y) (row 0 at the bottom) is `f(x, y)`.
inline ZemImage makeFloatImage(unsigned w, unsigned h, const std::function<Rgba(unsigned, unsigned)> &f)
{
    auto *pixels = static_cast<float *>(std::malloc(sizeof(float) * 4 * w * h));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            Rgba c = f(x, y);
            float *p = pixels + 4 * (size_t(y) * w + x);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return ZemImage_makeFromBuffer(pixels, GL_RGBA, w, h, ZemImageColorDepth_32bpc, std::free);
}

/// An 8-bit RGBA image from bytes (row 0 at the bottom).
inline ZemImage makeByteImage(unsigned w, unsigned h, const std::vector<unsigned char> &bytes)
{
    void *pixels = std::malloc(bytes.size());
    std::memcpy(pixels, bytes.data(), bytes.size());
    return ZemImage_makeFromBuffer(pixels, GL_RGBA, w, h, ZemImageColorDepth_8bpc, std::free);
}

/// The texture's own size and pixels as float RGBA, read from GL (not the image's cache).
struct Readback {
    int width = 0, height = 0;
    unsigned int internalFormat = 0;
    std::vector<float> pixels;
    Rgba at(int x, int y) const
    {
        const float *p = &pixels[4 * (size_t(y) * width + x)];
        return Rgba{p[0], p[1], p[2], p[3]};
    }
};

inline Readback readBack(ZemImage image)
{
    Readback out;
    if (!image)
        return out;
    zem::glPerform([&](ZemGlContextObj) {
        glBindTexture(GL_TEXTURE_2D, image->glTextureName);
        GLint w = 0, h = 0, format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        out.width = w, out.height = h, out.internalFormat = unsigned(format);
        out.pixels.resize(size_t(4) * w * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    return out;
}

inline std::vector<unsigned char> readBackBytes(ZemImage image)
{
    std::vector<unsigned char> bytes(size_t(4) * image->pixelsWide * image->pixelsHigh);
    zem::glPerform([&](ZemGlContextObj) {
        glBindTexture(GL_TEXTURE_2D, image->glTextureName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    return bytes;
}

/// Renders `root` once with a new renderer (the image is new, with no reference held).
inline ZemImage renderOnce(ZemSceneObject root, unsigned w, unsigned h,
                           ZemImageColorDepth depth = ZemImageColorDepth_32bpc, ZemMultisample samples = 0)
{
    Hold<ZemSceneRenderer> renderer(ZemSceneRenderer_make(1));
    ZemSceneRenderer_setRootSceneObject(renderer, root);
    ZemSceneRenderer_regenerateProjectionMatrix(renderer, w, h);
    ZemImage image = nullptr;
    ZemSceneRenderer_renderToImage(renderer, &image, depth, samples, nullptr, false);
    return image;
}

/// A group holding `layer` (and a null child, as the composition's first frame does).
inline ZemLayer groupOf(ZemLayer layer)
{
    return ZemLayer_makeGroup2(layer, nullptr, ZemTransform2d_makeIdentity());
}

/// Composition coordinates of the centre of pixel (x, y) of a w x h render.
inline void pixelCentre(int x, int y, int w, int h, double &cx, double &cy)
{
    cx = (x + 0.5) / w * 2 - 1;
    cy = ((y + 0.5) / h * 2 - 1) * double(h) / w;
}

/// The scene fixture, with the process-wide state that a first render makes (noise
/// textures, compiled programs) made before the leak baseline is taken.
class RendererTest : public SceneTest {
protected:
    void makeShared() override
    {
        SceneTest::makeShared();
        static bool warmed = false;
        if (warmed)
            return;
        warmed = true;
        ZemImage pixel = makeFloatImage(1, 1, [](unsigned, unsigned) { return Rgba{1, 1, 1, 1}; });
        Hold<ZemImage> held(pixel);
        Hold<ZemLayer> layer(ZemLayer_make(nullptr, pixel, ZemPoint2d{0, 0}, 0, 1, 0, 1));
        Hold<ZemImage> image(renderOnce(layer, 4, 4));
        // The image filters' process-wide quad buffer.
        Hold<ZemImage> blurred(ZemImage_blur(pixel, 1));
        ZemGlPool_drain();
    }
    void TearDown() override
    {
        ZemGlPool_drain();
        SceneTest::TearDown();
    }
};

}  // namespace zemtest
