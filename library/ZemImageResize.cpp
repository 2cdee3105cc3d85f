/*
 * Draws an image at another size, or recolours it through a gradient, by setting shader uniforms
 * and handing the shader to ZemImageRenderer_render. A resize object keeps two variants of one
 * shader, for 2D and for rectangle textures; a resize picks the variant by the image's texture
 * target and turns the sizing mode into an offset and a scale in texture coordinates. The uniforms
 * stay on the shared shader between calls, so a call sets what its variant reads before rendering
 * and drops the image afterwards. Recolouring builds its shader and a one-row colour texture
 * afresh on each call.
 */
#include "library/ZemImageResize.h"

#include "library/ZemImageRenderer.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

const char *ZemImageResize__moduleDetails =
    "{\"title\":\"ZemImageResize\",\"dependencies\":[\"ZemImage\",\"ZemImageRenderer\",\"ZemShader\"]}";

// Both shaders carry a reference taken in makeShader and given back in ZemImageResize_free.
struct _ZemImageResize {
    ZemShader shader;
    ZemShader rectShader;
};

namespace {

// Offset is subtracted before scaling, so it is a fraction of the output, not of the image.
// Coordinates that land outside 0..1 become transparent, which is what produces the borders of the
// Fit mode.
const char *resizeFragment = R"(#version 120
varying vec2 fragmentTextureCoordinate;
uniform sampler2D texture;
uniform vec2 scale;
uniform vec2 offset;
void main()
{
    vec2 uv = (fragmentTextureCoordinate - offset) * scale;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2D(texture, uv);
}
)";

// Rectangle textures are sampled in texels, so the 0..1 coordinate is multiplied by textureSize,
// but only after the border test, which needs the normalised value.
const char *resizeRectFragment = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
varying vec2 fragmentTextureCoordinate;
uniform sampler2DRect texture;
uniform vec2 textureSize;
uniform vec2 scale;
uniform vec2 offset;
void main()
{
    vec2 uv = (fragmentTextureCoordinate - offset) * scale;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2DRect(texture, uv * textureSize);
}
)";

// The luminance comes from the colour divided by alpha, so a half-transparent white pixel looks up
// the same gradient place as an opaque one. It is then squeezed between the centres of the first
// and last texels: with 4 colours g is 1/8, and luminance 0..1 maps to 0.125..0.875.
const char *mapColorsFragment = R"(#version 120
varying vec2 fragmentTextureCoordinate;
uniform sampler2D image;
uniform sampler2D gradientStrip;
uniform float gradientCount;
uniform float amount;
void main()
{
    vec4 c = texture2D(image, fragmentTextureCoordinate);
    vec3 straight = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    float luminance = dot(straight, vec3(0.299, 0.587, 0.114));
    float g = 1.0 / (2.0 * gradientCount);
    float l = luminance * (1.0 - 2.0 * g) + g;
    vec4 mapped = texture2D(gradientStrip, vec2(clamp(l, g, 1.0 - g), 0.5));
    gl_FragColor = mix(c, mapped, amount) * c.a;
}
)";

// The result already holds one reference, which the owner must release.
ZemShader makeShader(const char *name, const char *fragment)
{
    ZemShader shader = ZemShader_make(name);
    ZemShader_addSource(shader, 0, nullptr, nullptr, fragment);
    ZemRetain(shader);
    return shader;
}

}  // namespace

extern "C" {

ZemImageResize ZemImageResize_make(void)
{
    auto *resizer = static_cast<ZemImageResize>(calloc(1, sizeof(struct _ZemImageResize)));
    if (!resizer)
        return nullptr;
    resizer->shader = makeShader("Resize Image Shader", resizeFragment);
    resizer->rectShader = makeShader("Resize Image Shader (Rect)", resizeRectFragment);
    ZemRegisterF(resizer, ZemImageResize_free, __FILE__, __LINE__, __func__, "resizer");
    return resizer;
}

void ZemImageResize_free(void *object)
{
    auto resizer = static_cast<ZemImageResize>(object);
    ZemRelease(resizer->shader);
    ZemRelease(resizer->rectShader);
    free(resizer);
}

ZemImage ZemImageResize_resize(ZemImage image, ZemImageResize resizer, int64_t sizingMode, uint64_t W, uint64_t H)
{
    if (!image || !resizer)
        return nullptr;
    double w0 = double(image->pixelsWide), h0 = double(image->pixelsHigh);
    // Width is limited first and height second, working on the already reduced size. An image of
    // 400x400 in a 100x50 box becomes 100x100, then 50x50. Flooring can reach 0 for very thin
    // images (1000x1 in 100x100), hence the minimum of 1.
    if (sizingMode == ZemSizingMode_Shrink) {
        double h = h0, w = w0;
        if (w0 > double(W)) {
            h = std::floor(float(h) * (float(W) / float(w0)));
            w = double(W);
        }
        if (h > double(H)) {
            w = std::floor(float(w) * (float(H) / float(h)));
            h = double(H);
        }
        W = uint64_t(std::max(w, 1.0));
        H = uint64_t(std::max(h, 1.0));
    }
    if (!W || !H)
        return nullptr;

    // Here r is the image's height once its width fills the output, and w0 * ry is its width once
    // its height does. The offset is the centred margin as a fraction of the output, negative when
    // the image overflows.
    double rx = double(W) / w0, ry = double(H) / h0;
    double r = rx * h0;
    ZemPoint2d byHeightOffset = ZemPoint2d_make(float((double(W) - w0 * ry) * 0.5 / double(W)), 0);
    ZemPoint2d byHeightScale = ZemPoint2d_make(float(double(W) / (w0 * ry)), 1);
    ZemPoint2d byWidthOffset = ZemPoint2d_make(0, float((double(H) - r) * 0.5 / double(H)));
    ZemPoint2d byWidthScale = ZemPoint2d_make(1, float(double(H) / r));
    ZemPoint2d offset = ZemPoint2d_make(0, 0), scale = ZemPoint2d_make(1, 1);
    // The smaller ratio decides, so the other side fits inside. For 100x100 into 200x100, rx is 2
    // and ry is 1: offset x is 0.25 and scale x is 2, leaving a quarter of the width empty on both
    // sides.
    if (sizingMode == ZemSizingMode_Fit) {
        bool byWidth = rx < ry;
        offset = byWidth ? byWidthOffset : byHeightOffset;
        scale = byWidth ? byWidthScale : byHeightScale;
    } else if (sizingMode == ZemSizingMode_Fill) {
        // The larger ratio decides, so the other side overflows. The same 100x100 into 200x100
        // gives offset y -0.5 and scale y 0.5, showing the image's rows from 0.25 to 0.75.
        bool byWidth = rx > ry;
        offset = byWidth ? byWidthOffset : byHeightOffset;
        scale = byWidth ? byWidthScale : byHeightScale;
    }

    ZemShader shader;
    if (image->glTextureTarget == GL_TEXTURE_2D) {
        shader = resizer->shader;
    } else if (image->glTextureTarget == GL_TEXTURE_RECTANGLE_ARB) {
        shader = resizer->rectShader;
        ZemShader_setUniform_ZemPoint2d(shader, "textureSize", ZemPoint2d_make(float(w0), float(h0)));
    } else {
        // The constant's name is a heap string owned here, so it is freed after logging.
        char *name = ZemGl_stringForConstant(unsigned(image->glTextureTarget));
        ZemUserLog("Error: Unknown texture target %s.", name ? name : "?");
        free(name);
        return nullptr;
    }
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemPoint2d(shader, "scale", scale);
    ZemShader_setUniform_ZemPoint2d(shader, "offset", offset);
    // Fit is the one mode whose offset and scale leave part of the output uncovered.
    ZemShader_setTransparent(shader, sizingMode == ZemSizingMode_Fit);
    ZemImage result = ZemImageRenderer_render(shader, W, H, ZemImage_getColorDepth(image));
    // The shader outlives this call, so it must not go on referring to the caller's image.
    ZemShader_setUniform_ZemImage(shader, "texture", nullptr);
    return result;
}

ZemImage ZemImage_mapColors(ZemImage image, ZemList_ZemColor colors, double amount)
{
    if (!image)
        return nullptr;
    uint64_t n = ZemListGetCount_ZemColor(colors);
    // Without colours there is nothing to map to (and the half texel 1/(2n) is undefined).
    if (n == 0)
        return image;
    // Longer lists are cut to their first 16384 colours, and n stands for the cut count from here
    // on.
    const uint64_t maximum = 16384;
    n = std::min(n, maximum);
    auto *strip = static_cast<unsigned char *>(malloc(size_t(n) * 4));
    if (!strip)
        return nullptr;
    const ZemColor *items = ZemListGetData_ZemColor(colors);
    // Truncates and clamps: 0.5 gives 127 and 1.2 gives 255. The negated comparison also sends NaN
    // to 0.
    auto toByte = [](double v) -> unsigned char {
        double t = std::trunc(v * 255);
        if (!(t > 0))
            return 0;
        return t > 255 ? 255 : (unsigned char)t;
    };
    // Colours are stored multiplied by alpha, in blue, green, red, alpha order to match GL_BGRA.
    for (uint64_t i = 0; i < n; ++i) {
        const ZemColor &c = items[i];
        strip[i * 4 + 0] = toByte(double(c.a) * c.b);
        strip[i * 4 + 1] = toByte(double(c.a) * c.g);
        strip[i * 4 + 2] = toByte(double(c.a) * c.r);
        strip[i * 4 + 3] = toByte(c.a);
    }
    // On success the image takes over the buffer and frees it through the given function; on
    // failure the buffer is still owned here.
    ZemImage stripImage = ZemImage_makeFromBuffer(strip, GL_BGRA, n, 1, ZemImageColorDepth_8bpc, free);
    if (!stripImage) {
        free(strip);
        return nullptr;
    }
    ZemShader shader = ZemShader_make("Map Image Colors Shader");
    ZemShader_addSource(shader, 0, nullptr, nullptr, mapColorsFragment);
    ZemRetain(shader);
    ZemShader_setUniform_ZemImage(shader, "image", image);
    ZemShader_setUniform_ZemImage(shader, "gradientStrip", stripImage);
    // Must equal the strip's width in texels, since the shader derives its half-texel margin from
    // it.
    ZemShader_setUniform_ZemReal(shader, "gradientCount", double(n));
    ZemShader_setUniform_ZemReal(shader, "amount", amount);
    ZemImage result =
        ZemImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh, ZemImage_getColorDepth(image));
    ZemRelease(shader);
    return result;
}

}  // extern "C"
