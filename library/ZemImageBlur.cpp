/*
 * Blurs are fragment shaders that average samples of the input, weighted by a kernel computed on
 * the CPU and uploaded as a one-row texture. The Gaussian, linear and box shapes run a horizontal
 * pass, then a vertical pass over its result; the disc has its own shader that samples a
 * two-dimensional grid, and the directional and radial blurs take one pass. preparePass and
 * finishPass bracket the renders that use the weights texture, and the uniforms set in between
 * choose straight, zoom or spin sampling. The shaders keep their uniforms between calls, so the
 * modes a blur depends on are set anew before it renders.
 */
#include "library/ZemImageBlur.h"

#include "library/ZemImageRenderer.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

const char *ZemImageBlur__moduleDetails =
    "{\"title\":\"ZemImageBlur\",\"dependencies\":[\"ZemImage\",\"ZemImageRenderer\",\"ZemShader\"]}";

// Each shader carries one reference, taken in ZemImageBlur_make and dropped in ZemImageBlur_free.
struct _ZemImageBlur {
    ZemShader shader;
    ZemShader discShader;
};

namespace {

// Bounds the one-sided kernel, and through it the loop of the blur shader, the width of the
// weights texture and the margin, which is at most 16383 pixels a side.
constexpr uint64_t maximumWeights = 16384;

// Maps the output coordinate into the input, whose picture sits `inset` pixels in from
// every edge of the output.
const char *insetMapping = R"(
uniform float inset;
uniform float width;
uniform float height;
uniform sampler2D texture;
uniform sampler2D mask;
uniform bool hasMask;
uniform float quality;
varying vec2 fragmentTextureCoordinate;

vec2 zemBlurInputCoordinate(vec2 t)
{
    return vec2((t.x - inset / width) * width / (width - 2.0 * inset),
                (t.y - inset / height) * height / (height - 2.0 * inset));
}

vec4 zemBlurSample(vec2 uv)
{
    if (inset > 0.0 && (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0))
        return vec4(0.0);
    return texture2D(texture, uv);
}

float zemBlurMaskLightness(vec2 uv)
{
    if (!hasMask)
        return 1.0;
    vec3 c = texture2D(mask, uv).rgb;
    return (max(max(c.r, c.g), c.b) + min(min(c.r, c.g), c.b)) * 0.5;
}
)";

// Averages along a line, or along an arc when radial is set: index s lies s steps from the pixel,
// on the plus side for symmetry 0, the minus side for 1, both for 2. Quality thins the loop
// instead of shortening the reach: 10 weights at quality 0.5 give m = 5, so i = 1 to 4 read
// indices 2, 4, 6 and 8. Dividing by total makes up for skipped and one-sided weights, so
// brightness holds. Below quality 0.75 the start is shifted by a random amount, turning bands
// between sparse samples into noise.
const char *blurFragmentBody = R"(
#include "ZemGlslRandom.glsl"
uniform sampler2D gaussianWeights;
uniform int gaussianWeightCount;
uniform vec2 direction;
uniform bool radial;
uniform int symmetry;
uniform bool zoom;
uniform vec2 center;
uniform float aspectRatio;

float zemBlurWeight(int index)
{
    return texture2D(gaussianWeights, vec2((float(index) + 0.5) / float(gaussianWeightCount), 0.5)).r;
}

vec2 zemRotateAbout(vec2 p, float angle)
{
    vec2 d = (p - center) * vec2(1.0, 1.0 / aspectRatio);
    float c = cos(angle), s = sin(angle);
    d = vec2(d.x * c - d.y * s, d.x * s + d.y * c);
    return center + d * vec2(1.0, aspectRatio);
}

void main()
{
    vec2 uv = zemBlurInputCoordinate(fragmentTextureCoordinate);
    float lightness = zemBlurMaskLightness(uv);
    vec2 step = direction;
    if (zoom)
        step *= uv - center;
    step *= lightness;
    int n = gaussianWeightCount;
    int m = int(ceil(float(n) * quality));
    vec2 base = uv;
    float spin = distance(uv * vec2(1.0, 1.0 / aspectRatio), center * vec2(1.0, 1.0 / aspectRatio)) * direction.x * lightness;
    if (quality < 0.75) {
        float r = ZemGlsl_random2D3D(uv).x;
        float offset = symmetry == 0 ? r * 0.5 : symmetry == 1 ? -r * 0.5 : r - 0.5;
        offset *= 2.0 * float(n) / (1.0 + float(m));
        if (radial)
            base = zemRotateAbout(uv, offset * spin);
        else
            base = uv + offset * step;
    }
    float w0 = zemBlurWeight(0);
    vec4 sum = zemBlurSample(base) * w0;
    float total = w0;
    for (int i = 1; i < m; ++i) {
        int s = int(floor(float(i) / quality));
        if (s >= n)
            break;
        float w = zemBlurWeight(s);
        if (symmetry != 1) {
            sum += w * zemBlurSample(radial ? zemRotateAbout(base, float(s) * spin) : base + float(s) * step);
            total += w;
        }
        if (symmetry != 0) {
            sum += w * zemBlurSample(radial ? zemRotateAbout(base, -float(s) * spin) : base - float(s) * step);
            total += w;
        }
    }
    gl_FragColor = total > 0.0 ? sum / total : vec4(0.0);
}
)";

// Walks one quadrant of the disc and mirrors each offset into the other three; the x != 0 and y !=
// 0 tests keep points on an axis from being counted twice. Quality spaces the grid out rather than
// shrinking it: r = 10 at quality 0.5 gives R = 5 and offsets of 0, 2, 4 up to 10 pixels. Dividing
// by the input size without its margins turns pixels into texture coordinates. The mask scales r
// itself, so a dark mask pixel also shortens the loop.
const char *discFragmentBody = R"(
#include "ZemGlslRandom.glsl"
uniform float radius;

void main()
{
    vec2 uv = zemBlurInputCoordinate(fragmentTextureCoordinate);
    float r = radius * zemBlurMaskLightness(uv);
    vec2 inputSize = vec2(width - 2.0 * inset, height - 2.0 * inset);
    vec2 base = uv;
    if (quality < 0.75) {
        vec2 random = ZemGlsl_random2D3D(uv).xy - 0.5;
        base += random * (0.75 - quality) * r / vec2(width, height) / 0.75;
    }
    int R = int(ceil(r * quality));
    float delta = max(0.5 * width * abs(dFdx(uv.x)), 0.0001);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = 0; y <= R; ++y) {
        for (int x = 0; x <= R; ++x) {
            vec2 offset = vec2(float(x), float(y)) / quality;
            float f = smoothstep(r + delta, r - delta, length(offset));
            if (f <= 0.0)
                continue;
            vec2 o = offset / inputSize;
            sum += f * zemBlurSample(base + o);
            total += f;
            if (x != 0) {
                sum += f * zemBlurSample(base + vec2(-o.x, o.y));
                total += f;
            }
            if (y != 0) {
                sum += f * zemBlurSample(base + vec2(o.x, -o.y));
                total += f;
            }
            if (x != 0 && y != 0) {
                sum += f * zemBlurSample(base - o);
                total += f;
            }
        }
    }
    gl_FragColor = total > 0.0 ? sum / total : zemBlurSample(base);
}
)";

std::string fragmentSource(const char *body)
{
    // GLSL wants the version line ahead of any declaration, and both bodies use the uniforms and
    // functions that insetMapping declares, so this order is fixed.
    return std::string("#version 120\n") + insetMapping + body;
}

// The weights as a one-row float image (no reference held), or null.
ZemImage weightImage(int64_t shape, double r, uint64_t *count)
{
    // A first call with no buffer only counts the weights, so that the allocation can be sized
    // exactly.
    uint64_t n = ZemImageBlur_calculateWeights(shape, r, nullptr, 0);
    *count = n;
    if (n == 0)
        return nullptr;
    auto *weights = static_cast<float *>(malloc(sizeof(float) * size_t(n)));
    if (!weights)
        return nullptr;
    ZemImageBlur_calculateWeights(shape, r, weights, n);
    // The image takes over the buffer and disposes of it with free. One luminance channel puts the
    // weight where the shader reads it, in the red component.
    ZemImage image = ZemImage_makeFromBuffer(weights, GL_LUMINANCE, n, 1, ZemImageColorDepth_32bpc, free);
    if (!image)
        free(weights);  // a buffer that made no image is still ours
    return image;
}

void setCommonUniforms(ZemShader shader, ZemImage image, ZemImage mask, double inset, uint64_t width, uint64_t height,
                       double quality, bool expandBounds)
{
    ZemShader_setUniform_ZemReal(shader, "inset", inset);
    ZemShader_setUniform_ZemReal(shader, "width", double(width));
    ZemShader_setUniform_ZemReal(shader, "height", double(height));
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemImage(shader, "mask", mask);
    // With no mask the shader answers a lightness of 1 without sampling the mask texture.
    ZemShader_setUniform_ZemBoolean(shader, "hasMask", mask ? 1 : 0);
    ZemShader_setUniform_ZemReal(shader, "quality", std::clamp(quality, 0.0, 1.0));
    // Grown bounds have margins that sample as transparent black, so the result needs alpha even
    // if the input has none.
    ZemShader_setTransparent(shader, expandBounds);
}

ZemImage renderLike(ZemShader shader, ZemImage input, uint64_t width, uint64_t height)
{
    ZemImage out = ZemImageRenderer_render(shader, width, height, ZemImage_getColorDepth(input));
    // The vertical pass of ZemImageBlur_blur samples the first result, so that image must treat
    // coordinates beyond its edges as the input does.
    if (out)
        ZemImage_setWrapMode(out, ZemImage_getWrapMode(input));
    return out;
}

// The shared set-up of the one-pass blurs: weights at `weightRadius`, the output size, the
// common uniforms. Answers false when there is nothing to render.
struct Pass {
    // Holds one reference from a successful preparePass until finishPass.
    ZemImage weights = nullptr;
    uint64_t count = 0;
    uint64_t width = 0, height = 0;
};

// After true the caller must reach finishPass, even if the render fails, or the weights leak and
// the shader keeps its images. After false no reference is held and no uniform has been touched,
// so the caller just returns.
bool preparePass(ZemShader shader, ZemImage image, ZemImage mask, int64_t shape, bool expandBounds, double weightRadius,
                 double quality, Pass &pass)
{
    pass.weights = weightImage(shape, weightRadius, &pass.count);
    if (!pass.weights)
        return false;
    ZemRetain(pass.weights);
    // Weight 0 belongs to the pixel itself, so 4 weights reach 3 pixels. A picture 100 wide then
    // renders 106 wide, and zemBlurInputCoordinate maps 3/106 to 0 and 103/106 to 1.
    double inset = expandBounds ? double(pass.count - 1) : 0;
    pass.width = image->pixelsWide + 2 * uint64_t(inset);
    pass.height = image->pixelsHigh + 2 * uint64_t(inset);
    setCommonUniforms(shader, image, mask, inset, pass.width, pass.height, quality, expandBounds);
    ZemShader_setUniform_ZemImage(shader, "gaussianWeights", pass.weights);
    ZemShader_setUniform_ZemInteger(shader, "gaussianWeightCount", int64_t(pass.count));
    return true;
}

void finishPass(ZemShader shader, Pass &pass)
{
    // Let go of the inputs so that they are not kept alive by the shared shader.
    ZemShader_setUniform_ZemImage(shader, "texture", nullptr);
    ZemShader_setUniform_ZemImage(shader, "mask", nullptr);
    ZemShader_setUniform_ZemImage(shader, "gaussianWeights", nullptr);
    ZemRelease(pass.weights);
}

bool nothingToDo(ZemImage image, double radius)
{
    // Written as a negated comparison so that a NaN radius also counts as nothing to do.
    return !image || !(radius >= 0.0001);
}

}  // namespace

extern "C" {

uint64_t ZemImageBlur_calculateWeights(int64_t shape, double r, float *weights, uint64_t capacity)
{
    // Negative and NaN radii both become 0.
    if (!(r >= 0))
        r = 0;
    std::vector<double> w;
    switch (shape) {
    case ZemImageBlur_Gaussian: {
        // The standard deviation is 0.6 r, and each weight is the area under the bell curve across
        // one pixel, from i - 0.5 to i + 0.5.
        double k = 1 / (0.6 * r * std::sqrt(2.0));
        // The weights shrink with the radius; a fixed cut-off of 1/2550 would end a wide
        // kernel at its centre (at 2000 px the centre weight is below it) and not blur at
        // all, so the cut-off also follows the centre weight.
        double w0 = 0.5 * (std::erf(k * 0.5) - std::erf(-k * 0.5));
        double cutOff = std::min(1.0 / 2550, w0 / 255);
        double previous = 1;
        // Starting previous at 1 lets the centre weight in, and the first weight at or below the
        // cut-off is still kept. Radius 1 gives about 0.595, 0.196, 0.006 and 0.00002: four
        // weights, the last under 1/2550.
        for (uint64_t i = 0; previous > cutOff && w.size() < maximumWeights; ++i) {
            double wi = 0.5 * (std::erf(k * (double(i) + 0.5)) - std::erf(k * (double(i) - 0.5)));
            w.push_back(wi);
            previous = wi;
        }
        break;
    }
    case ZemImageBlur_Linear: {
        // The ramp would reach zero at index L, so the weights stay positive: r = 2 gives L = 3.8
        // and four weights, from 1 down to 1 - 3/3.8, about 0.21.
        double L = 1.4 * r + 1;
        uint64_t n = std::min<uint64_t>(uint64_t(std::ceil(L)), maximumWeights);
        for (uint64_t i = 0; i < n; ++i)
            w.push_back(1 - double(i) / L);
        break;
    }
    default: {  // box and disc
        // The last weight carries the fraction of the radius, so the blur grows smoothly between
        // whole radii: r = 2.5 gives 1, 1, 1, 0.5, while r = 2 gives 1, 1, 1.
        double ceiling = std::ceil(r + 1);
        uint64_t n = ceiling > double(maximumWeights) ? maximumWeights : uint64_t(ceiling);
        double fraction = r - std::floor(r);
        for (uint64_t i = 0; i + 1 < n; ++i)
            w.push_back(1);
        if (n > 0)
            w.push_back(fraction > 0 ? fraction : 1);
        break;
    }
    }
    for (uint64_t i = 0; weights && i < w.size() && i < capacity; ++i)
        weights[i] = float(w[i]);
    // The full kernel length is returned even when capacity cut the copy short.
    return w.size();
}

ZemImageBlur ZemImageBlur_make(void)
{
    auto *blur = static_cast<ZemImageBlur>(calloc(1, sizeof(struct _ZemImageBlur)));
    if (!blur)
        return nullptr;
    blur->shader = ZemShader_make("Blur Shader");
    ZemShader_addSource(blur->shader, 0, nullptr, nullptr, fragmentSource(blurFragmentBody).c_str());
    ZemRetain(blur->shader);
    blur->discShader = ZemShader_make("Disc Blur Shader");
    ZemShader_addSource(blur->discShader, 0, nullptr, nullptr, fragmentSource(discFragmentBody).c_str());
    ZemRetain(blur->discShader);
    ZemRegisterF(blur, ZemImageBlur_free, __FILE__, __LINE__, __func__, "blur");
    return blur;
}

void ZemImageBlur_free(void *object)
{
    auto blur = static_cast<ZemImageBlur>(object);
    ZemRelease(blur->shader);
    ZemRelease(blur->discShader);
    free(blur);
}

ZemImage ZemImageBlur_blur(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, bool expandBounds,
                           double radius, double quality)
{
    // Tested before the blur object, so a call with nothing to do answers its input even if blur
    // is null.
    if (nothingToDo(image, radius))
        return image;
    if (!blur)
        return nullptr;
    // From points to pixels: radius 10 at scale factor 2 blurs by 20 pixels.
    double r = radius * image->scaleFactor;

    // A disc is not the product of a horizontal and a vertical kernel, so it cannot be split into
    // two passes. Its weights are only counted here, to size the margin; the shader works from the
    // radius.
    if (shape == ZemImageBlur_Disc) {
        uint64_t n = ZemImageBlur_calculateWeights(shape, r, nullptr, 0);
        double inset = expandBounds ? double(n - 1) : 0;
        uint64_t width = image->pixelsWide + 2 * uint64_t(inset), height = image->pixelsHigh + 2 * uint64_t(inset);
        ZemShader shader = blur->discShader;
        setCommonUniforms(shader, image, mask, inset, width, height, quality, expandBounds);
        ZemShader_setUniform_ZemReal(shader, "radius", r);
        // Replaces the quality set above, because the disc shader divides grid offsets by it and 0
        // would give 0/0.
        ZemShader_setUniform_ZemReal(shader, "quality", std::clamp(quality, 0.01, 1.0));
        ZemImage out = renderLike(shader, image, width, height);
        ZemShader_setUniform_ZemImage(shader, "texture", nullptr);
        ZemShader_setUniform_ZemImage(shader, "mask", nullptr);
        return out;
    }

    ZemShader shader = blur->shader;
    Pass pass;
    if (!preparePass(shader, image, mask, shape, expandBounds, r, quality, pass))
        return nullptr;
    ZemShader_setUniform_ZemBoolean(shader, "radial", 0);
    ZemShader_setUniform_ZemInteger(shader, "symmetry", 2);
    ZemShader_setUniform_ZemBoolean(shader, "zoom", 0);
    // One input pixel in texture coordinates. Two passes keep the cost linear: 21 weights at full
    // quality take 41 samples per pass, 82 in all, against 1681 for a square grid.
    ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(float(1.0 / double(image->pixelsWide)), 0));
    ZemImage first = renderLike(shader, image, pass.width, pass.height);
    ZemImage result = nullptr;
    if (first) {
        ZemRetain(first);
        // The first result already contains the margins, so mapping through the inset again would
        // enlarge the picture a second time.
        ZemShader_setUniform_ZemReal(shader, "inset", 0);
        ZemShader_setUniform_ZemImage(shader, "texture", first);
        // The step is one row of the first result, whose height includes the margins, not one row
        // of the input.
        ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(0, float(1.0 / double(pass.height))));
        result = renderLike(shader, image, pass.width, pass.height);
    }
    // Runs whether or not the first pass succeeded, and detaches the intermediate image before its
    // reference is dropped.
    finishPass(shader, pass);
    ZemRelease(first);
    return result;
}

ZemImage ZemImageBlur_blurDirectionally(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, bool symmetric,
                                        bool expandBounds, double radius, double quality, double angle)
{
    if (nothingToDo(image, radius))
        return image;
    if (!blur)
        return nullptr;
    ZemShader shader = blur->shader;
    Pass pass;
    if (!preparePass(shader, image, mask, shape, expandBounds, radius * image->scaleFactor, quality, pass))
        return nullptr;
    double theta = angle * M_PI / 180;
    ZemShader_setUniform_ZemBoolean(shader, "radial", 0);
    ZemShader_setUniform_ZemBoolean(shader, "zoom", 0);
    ZemShader_setUniform_ZemInteger(shader, "symmetry", symmetric ? 2 : 1);
    // Dividing by width and height separately makes each step one pixel long at any angle, even
    // when the image is not square.
    ZemShader_setUniform_ZemPoint2d(shader, "direction",
                                    ZemPoint2d_make(float(std::cos(theta) / double(image->pixelsWide)),
                                                    float(std::sin(theta) / double(image->pixelsHigh))));
    ZemImage result = renderLike(shader, image, pass.width, pass.height);
    finishPass(shader, pass);
    return result;
}

ZemImage ZemImageBlur_blurRadially(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, int64_t dispersion,
                                   int64_t direction, ZemPoint2d center, double radius, double quality,
                                   bool expandBounds)
{
    if (nothingToDo(image, radius))
        return image;
    if (!blur)
        return nullptr;
    ZemShader shader = blur->shader;
    // A spin gets twice the radius, so its kernel and margin are larger than those of a zoom with
    // the same setting.
    double r = radius * image->scaleFactor * (dispersion == 1 ? 2 : 1);
    Pass pass;
    if (!preparePass(shader, image, mask, shape, expandBounds, r, quality, pass))
        return nullptr;
    ZemShader_setUniform_ZemBoolean(shader, "radial", dispersion == 1 ? 1 : 0);
    // Left on for a spin too, where it changes nothing: the radial branches use the angle and not
    // the step.
    ZemShader_setUniform_ZemBoolean(shader, "zoom", 1);
    ZemShader_setUniform_ZemInteger(shader, "symmetry", std::clamp<int64_t>(direction, 0, 2));
    ZemShader_setUniform_ZemPoint2d(shader, "center", ZemShader_samplerCoordinatesFromZemCoordinates(center, image));
    float step = float(1.0 / double(image->pixelsWide));
    // For a zoom, index s moves the sample by s / pixelsWide of its offset from the centre: 5% for
    // s = 50 in an image 1000 wide. For a spin, direction.x times the distance from the centre is
    // the angle per index, so the centre stays sharp.
    ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(step, step));
    ZemImage result = renderLike(shader, image, pass.width, pass.height);
    finishPass(shader, pass);
    return result;
}

ZemImage ZemImage_blur(ZemImage image, double radius)
{
    if (nothingToDo(image, radius))
        return image;
    // Both shaders are set up for this single call, so repeated blurs are better served by one
    // ZemImageBlur that the caller keeps.
    ZemImageBlur blur = ZemImageBlur_make();
    ZemRetain(blur);
    ZemImage result = ZemImageBlur_blur(blur, image, nullptr, ZemImageBlur_Gaussian, false, radius, 1);
    ZemRelease(blur);
    return result;
}

}  // extern "C"
