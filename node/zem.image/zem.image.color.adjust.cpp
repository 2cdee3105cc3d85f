/*
 * Applies colour changes to an image by rendering it through a fragment shader into an image of
 * the same size and colour depth. Init builds the full shader, the event converts user units to
 * uniforms and renders, and fini drops the shaders. When the inputs other than the hue shift are
 * neutral, the event switches to a shorter shader, made once and kept in the same instance record.
 * Both shaders are reused between events, so uniforms are set again before each render.
 */
#include "node/zem.image/zem.image.color.adjust.h"

#include "library/ZemImageRenderer.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"

#include <algorithm>
#include <cstdlib>

const char *zem_image_color_adjust__moduleDetails =
    "{\"title\":\"Adjust Image Colors\",\"keywords\":[\"saturation\",\"desaturate\",\"grayscale\",\"greyscale\","
    "\"tone\",\"chroma\",\"white balance\",\"filter\"],\"version\":\"1.3.0\","
    "\"node\":{\"exampleCompositions\":[\"AdjustColors.zem\"]}}";

// The order of the steps shapes the result: exposure, hue and saturation, vibrance, tint,
// temperature, contrast, brightness, then gamma. Positive exposure first adds 0.001, because a
// gain alone would leave pure black at 0. Vibrance pushes the weaker channels away from the
// strongest: with the uniform at 0.5, (0.8, 0.5, 0.2) gives the amount 0.3 * -1.5 = -0.45, so
// green falls to 0.365 while red stays 0.8. The clamp before gamma is needed because pow is
// undefined for a negative base.
const char *zem_image_color_adjust__fragmentSource = R"(#version 120
#include "ZemGlslAlpha.glsl"
#include "ZemGlslHsl.glsl"
varying vec2 fragmentTextureCoordinate;
uniform sampler2D image;
uniform float saturation;
uniform float vibrance;
uniform float hueShift;
uniform float temperature;
uniform float tint;
uniform float brightness;
uniform float contrast;
uniform float gamma;
uniform float exposure;

const vec3 warmFilter = vec3(0.93, 0.54, 0.0);
const mat3 RGBtoYIQ = mat3(0.299, 0.587, 0.114, 0.596, -0.274, -0.322, 0.212, -0.523, 0.311);
const mat3 YIQtoRGB = mat3(1.0, 0.956, 0.621, 1.0, -0.272, -0.647, 1.0, -1.105, 1.702);

void main()
{
    vec4 color = ZemGlsl_sample(image, fragmentTextureCoordinate);
    vec3 rgb = color.rgb;
    if (exposure > 0.0)
        rgb += vec3(0.001);
    rgb = clamp(rgb * pow(2.0, exposure), 0.0, 1.0);

    vec3 hsl = ZemGlsl_rgbToHsl(rgb);
    hsl.x = mod(hsl.x + hueShift, 1.0);
    hsl.y *= saturation;
    rgb = ZemGlsl_hslToRgb(hsl);

    float average = (rgb.r + rgb.g + rgb.b) / 3.0;
    float top = max(max(rgb.r, rgb.g), rgb.b);
    float amount = (top - average) * (-vibrance * 3.0);
    rgb = mix(rgb, vec3(top), amount);

    vec3 yiq = RGBtoYIQ * rgb;
    yiq.z = clamp(yiq.z + tint * 0.5226 * 0.1, -0.5226, 0.5226);
    rgb = YIQtoRGB * yiq;

    vec3 processed = vec3(
        rgb.r < 0.5 ? 2.0 * rgb.r * warmFilter.r : 1.0 - 2.0 * (1.0 - rgb.r) * (1.0 - warmFilter.r),
        rgb.g < 0.5 ? 2.0 * rgb.g * warmFilter.g : 1.0 - 2.0 * (1.0 - rgb.g) * (1.0 - warmFilter.g),
        rgb.b < 0.5 ? 2.0 * rgb.b * warmFilter.b : 1.0 - 2.0 * (1.0 - rgb.b) * (1.0 - warmFilter.b));
    rgb = mix(rgb, processed, temperature);

    rgb = (rgb - 0.5) * max(contrast, 0.0) + 0.5;
    rgb += vec3(brightness);
    rgb = clamp(rgb, 0.0, 1.0);
    rgb = pow(rgb, vec3(gamma));
    gl_FragColor = vec4(rgb, color.a);
}
)";

// The same adjustment when only the hue moves (every other input at its neutral value): the
// steps that leave colours as they are (exposure, vibrance, temperature, contrast,
// brightness, gamma) are left out; the clamps and the trip through YIQ stay, so that the
// image is the one the full shader makes, up to float rounding.
const char *zem_image_color_adjust__hueFragmentSource = R"(#version 120
#include "ZemGlslAlpha.glsl"
#include "ZemGlslHsl.glsl"
varying vec2 fragmentTextureCoordinate;
uniform sampler2D image;
uniform float hueShift;

const mat3 RGBtoYIQ = mat3(0.299, 0.587, 0.114, 0.596, -0.274, -0.322, 0.212, -0.523, 0.311);
const mat3 YIQtoRGB = mat3(1.0, 0.956, 0.621, 1.0, -0.272, -0.647, 1.0, -1.105, 1.702);

void main()
{
    vec4 color = ZemGlsl_sample(image, fragmentTextureCoordinate);
    vec3 rgb = clamp(color.rgb, 0.0, 1.0);

    vec3 hsl = ZemGlsl_rgbToHsl(rgb);
    hsl.x = mod(hsl.x + hueShift, 1.0);
    rgb = ZemGlsl_hslToRgb(hsl);

    vec3 yiq = RGBtoYIQ * rgb;
    yiq.z = clamp(yiq.z, -0.5226, 0.5226);
    rgb = YIQtoRGB * yiq;

    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), color.a);
}
)";

namespace {

// Holds one reference to each shader it has made, taken with ZemRetain and given back in
// nodeInstanceFini; the event only borrows them.
struct Instance {
    ZemShader shader;
    ZemShader hueShader;  // made on first use
};

}  // namespace

extern "C" {

void *zem_image_color_adjust__nodeInstanceInit(void)
{
    auto *instance = static_cast<Instance *>(malloc(sizeof(Instance)));
    if (!instance)
        return nullptr;
    ZemRegisterF(instance, free, "node/zem.image/zem.image.color.adjust", __LINE__, "nodeInstanceInit", "instance");
    // The full shader is built here so that events only set uniforms; the retain below keeps it
    // alive between them.
    instance->shader = ZemShader_make("Adjust Image Colors");
    ZemShader_addSource(instance->shader, 0, nullptr, nullptr, zem_image_color_adjust__fragmentSource);
    ZemRetain(instance->shader);
    // The record comes from malloc and is not zeroed, so this null must be written: the event
    // tests it to decide whether to build the shader, and fini to decide whether to release it.
    instance->hueShader = nullptr;
    return instance;
}

void zem_image_color_adjust__nodeInstanceEvent(void **holder, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage)
{
    // A null image is handled before the instance is looked at, so it clears the output even
    // without instance data. A missing instance, in contrast, leaves the output untouched.
    if (!image) {
        if (adjustedImage)
            *adjustedImage = nullptr;
        return;
    }
    if (!holder || !*holder)
        return;
    auto *instance = static_cast<Instance *>(*holder);
    // These are exact comparisons with the neutral values, so a saturation of 0.001 already takes
    // the full shader. The hue shift is not tested: a shift of 0 with the rest neutral also
    // renders here, and still yields a new image.
    if (saturation == 0 && vibrance == 0 && temperature == 0 && tint == 0 && contrast == 0 && brightness == 0 &&
        exposure == 0 && gamma == 1) {
        if (!instance->hueShader) {
            instance->hueShader = ZemShader_make("Adjust Image Colors (hue)");
            ZemShader_addSource(instance->hueShader, 0, nullptr, nullptr, zem_image_color_adjust__hueFragmentSource);
            // Without this reference the shader could not be kept for later events; fini releases
            // it.
            ZemRetain(instance->hueShader);
        }
        ZemShader_setUniform_ZemImage(instance->hueShader, "image", image);
        ZemShader_setUniform_ZemReal(instance->hueShader, "hueShift", hueShift / 360);
        ZemImage adjusted = ZemImageRenderer_render(instance->hueShader, image->pixelsWide, image->pixelsHigh,
                                                    ZemImage_getColorDepth(image));
        if (adjustedImage)
            *adjustedImage = adjusted;
        return;
    }
    ZemShader shader = instance->shader;
    ZemShader_setUniform_ZemImage(shader, "image", image);
    // Input 0 becomes the factor 1, and -1 becomes 0, which is grey. Below that the factor is held
    // at 0, since a negative one would give HSL a negative saturation.
    ZemShader_setUniform_ZemReal(shader, "saturation", std::max(0.0, saturation + 1));
    ZemShader_setUniform_ZemReal(shader, "vibrance", vibrance / 2);
    // Degrees become turns, the unit of the shader's hue: 90 gives 0.25. The shader wraps the sum
    // with mod, so shifts beyond a full turn or below 0 work too.
    ZemShader_setUniform_ZemReal(shader, "hueShift", hueShift / 360);
    ZemShader_setUniform_ZemReal(shader, "temperature", temperature);
    ZemShader_setUniform_ZemReal(shader, "tint", tint);
    ZemShader_setUniform_ZemReal(shader, "brightness", brightness);
    ZemShader_setUniform_ZemReal(shader, "contrast", contrast + 1);
    ZemShader_setUniform_ZemReal(shader, "gamma", gamma);
    // The shader uses this as a power of two, so an input of 0.1 becomes 1 and doubles the colour
    // values.
    ZemShader_setUniform_ZemReal(shader, "exposure", exposure * 10);
    ZemImage adjusted =
        ZemImageRenderer_render(shader, image->pixelsWide, image->pixelsHigh, ZemImage_getColorDepth(image));
    if (adjustedImage)
        *adjustedImage = adjusted;
}

void zem_image_color_adjust__nodeInstanceFini(void **holder)
{
    if (!holder || !*holder)
        return;
    auto *instance = static_cast<Instance *>(*holder);
    ZemRelease(instance->shader);
    // The hue shader exists only if some event needed it, hence the test.
    if (instance->hueShader)
        ZemRelease(instance->hueShader);
}

}  // extern "C"
