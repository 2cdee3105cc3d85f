#include "type/ZemLayer.h"

#include "library/ZemImageBlur.h"
#include "library/ZemImageResize.h"
#include "library/ZemImageTextCache.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemTransform.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

const char *ZemLayer__moduleDetails =
    "{\"title\":\"Layer\",\"description\":\"A 2D Layer: visible (image), or virtual (group).\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemAnchor\",\"ZemColor\",\"ZemImageBlur\",\"ZemImageText\","
    "\"ZemPoint2d\",\"ZemRectangle\",\"ZemSceneObject\",\"ZemSceneText\",\"ZemTransform2d\",\"ZemWindowReference\","
    "\"ZemList_ZemColor\",\"ZemList_ZemLayer\",\"ZemList_ZemSceneObject\"]}";

namespace {

/// Degrees per radian, as 2-D transforms convert their rotations.
constexpr double degreesPerRadian = 57.29578;

ZemRectangle emptyRectangle()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return ZemRectangle{{nan, nan}, {0, 0}};
}

bool isEmpty(const ZemRectangle &r)
{
    return std::isnan(r.center.x);
}

ZemPoint3d inPlane(ZemPoint2d p)
{
    return ZemPoint3d{p.x, p.y, 0};
}

ZemLayer named(ZemLayer layer, ZemText name)
{
    if (layer)
        ZemSceneObject_setName(layer, name);
    return layer;
}

/// A shape or gradient layer: a quad of that size drawn with the shader.
ZemLayer makeQuadLayer(ZemText name, ZemShader shader, ZemPoint2d center, double rotation, double width,
                       double height)
{
    if (!shader)
        return nullptr;
    return named(ZemSceneObject_makeQuad(shader, inPlane(center), ZemPoint3d{0, 0, float(rotation)}, width, height),
                 name);
}

/// The shared part of both shadow makers.
ZemLayer makeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                        double opacity, bool preservePhysicalSize, ZemColor shadowColor, double shadowBlur,
                        double shadowAngle, double shadowDistance, bool isRealSize)
{
    if (!image)
        return nullptr;
    ZemTransform transform = ZemTransform_makeFrom2d(
        ZemTransform2d_make(center, rotation * M_PI / 180, ZemPoint2d{float(width), float(width)}));
    float m[16];
    ZemTransform_getMatrix(transform, m);
    ZemPoint3d layerCenter = ZemTransform_transformPoint(m, ZemPoint3d{0, 0, 0});
    ZemLayer layer = ZemLayer_make(name, image, ZemPoint2d{layerCenter.x, layerCenter.y}, rotation, width,
                                   ZemOrientation_Horizontal, opacity);
    if (!layer)
        return nullptr;
    ZemSceneObject_setRealSize(layer, isRealSize);
    ZemSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize);

    ZemList_ZemColor colours = ZemListCreate_ZemColor();
    ZemRetain(colours);
    ZemListAppendValue_ZemColor(colours, shadowColor);
    ZemImage shadowImage = ZemImage_mapColors(image, colours, 1);
    ZemRetain(shadowImage);
    ZemRelease(colours);
    ZemImage blurred = nullptr;
    if (shadowImage) {
        ZemImageBlur blur = ZemImageBlur_make();
        ZemRetain(blur);
        blurred = blur ? ZemImageBlur_blur(blur, shadowImage, nullptr, 0, true, shadowBlur, 1) : nullptr;
        ZemRetain(blurred);
        ZemRelease(blur);
    }
    // Without a shadow image (the recolouring or the blur failed) the layer stands alone.
    if (!blurred || !blurred->pixelsWide || !image->pixelsWide) {
        ZemRelease(blurred);
        ZemRelease(shadowImage);
        return layer;
    }
    float a = float(shadowAngle * M_PI / 180);
    ZemPoint3d shadowCenter = ZemTransform_transformPoint(
        m, ZemPoint3d{float(shadowDistance * std::cos(a)), float(shadowDistance * std::sin(a)), 0});
    double shadowWidth = width * (double(blurred->pixelsWide) / double(image->pixelsWide));
    ZemLayer shadow = ZemLayer_make(nullptr, blurred, ZemPoint2d{shadowCenter.x, shadowCenter.y}, rotation,
                                    shadowWidth, ZemOrientation_Horizontal, opacity);
    ZemSceneObject_setRealSize(shadow, isRealSize);
    ZemSceneObject_setPreservePhysicalSize(shadow, preservePhysicalSize);
    ZemLayer group = ZemLayer_makeGroup2(shadow, layer, ZemTransform2d_makeIdentity());
    ZemRelease(blurred);
    ZemRelease(shadowImage);
    return group;
}

ZemRectangle boundingRectangle(ZemSceneObject object, int64_t viewportWidth, int64_t viewportHeight,
                               double backingScaleFactor, unsigned int depth)
{
    ZemRectangle result = emptyRectangle();
    if (!object)
        return result;
    float matrix[16];
    ZemTransform transform = ZemSceneObject_getTransform(object);
    ZemTransform_getMatrix(transform, matrix);

    if (ZemSceneObject_getType(object) == ZemSceneObjectSubType_Text) {
        ZemText text = ZemSceneObject_getText(object);
        ZemFont font = ZemSceneObject_getTextFont(object);
        int64_t width = viewportWidth;
        if (ZemSceneObject_shouldTextScaleWithScene(object))
            width = int64_t(ZemGraphicsWindowDefaultWidth * backingScaleFactor);
        float bsf = float(backingScaleFactor);
        if (width > 0) {
            ZemRectangle r =
                ZemImage_getTextRectangle(text, font, bsf, 1, 0, ZemSceneObject_getTextWrapWidth(object));
            r.size.x *= 2.f / float(width);
            r.size.y *= 2.f / float(width);
            result = ZemTransform_transformRectangle(matrix, r);
        } else {
            ZemRectangle r = ZemImage_getTextRectangle(text, font, bsf, 1, 0, INFINITY);
            ZemPoint3d t = ZemSceneObject_getTranslation(object);
            float k = 2.f / float(ZemGraphicsWindowDefaultWidth);
            result = ZemRectangle{{t.x, t.y}, {r.size.x * k, r.size.y * k}};
        }
    }

    ZemShader shader = ZemSceneObject_getShader(object);
    if (shader) {
        ZemImage image = ZemShader_getUniform_ZemImage(shader, "texture");
        if (image && ZemSceneObject_isRealSize(object)) {
            ZemPoint2d mesh0{0, 0};
            unsigned int vertexCount = 0;
            float *positions = nullptr;
            ZemMesh_getCPUBuffers(ZemSceneObject_getMesh(object), &vertexCount, &positions, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
            if (vertexCount && positions)
                mesh0 = ZemPoint2d{positions[0], positions[1]};
            ZemTransform_getBillboardMatrix(image->pixelsWide, image->pixelsHigh, image->scaleFactor,
                                            ZemSceneObject_shouldPreservePhysicalSize(object),
                                            transform.translation.x, transform.translation.y, viewportWidth,
                                            viewportHeight, backingScaleFactor, mesh0, matrix);
        }
        float s = shader->objectScale;
        result = ZemTransform_transformRectangle(matrix, ZemRectangle{{0, 0}, {s, s}});
    }

    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(object);
    uint64_t count = ZemListGetCount_ZemSceneObject(children);
    if (count && depth + 1 >= ZemSceneObject_maximumDepth) {
        ZemUserLog("Error: the layer tree is deeper than %d levels; the rest is not measured.",
                   ZemSceneObject_maximumDepth);
        return result;
    }
    ZemSceneObject *items = ZemListGetData_ZemSceneObject(children);
    for (uint64_t i = 0; i < count; ++i) {
        ZemRectangle child = boundingRectangle(items[i], viewportWidth, viewportHeight, backingScaleFactor, depth + 1);
        if (isEmpty(child))
            continue;
        child = ZemTransform_transformRectangle(matrix, child);
        if (isEmpty(child))
            continue;
        result = isEmpty(result) ? child : ZemRectangle_union(result, child);
    }
    return result;
}

}  // namespace

extern "C" {

ZemLayer ZemLayer_make(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                       ZemOrientation fixed, double opacity)
{
    if (!image)
        return nullptr;
    return named(ZemSceneObject_makeImage(image, inPlane(center), ZemPoint3d{0, 0, float(rotation)}, width, fixed,
                                          opacity),
                 name);
}

ZemLayer ZemLayer_makeWithTransform(ZemText name, ZemImage image, ZemTransform2d transform, double opacity)
{
    if (!image)
        return nullptr;
    ZemLayer layer =
        ZemSceneObject_makeImage(image, inPlane(transform.translation),
                                 ZemPoint3d{0, 0, float(transform.rotation * degreesPerRadian)}, 2,
                                 ZemOrientation_Horizontal, opacity);
    if (!layer)
        return nullptr;
    // The transform's scale replaces the quad size the image's aspect ratio gave.
    ZemSceneObject_setScale(layer, ZemPoint3d{transform.scale.x, transform.scale.y, 1});
    return named(layer, name);
}

ZemLayer ZemLayer_makeRealSize(ZemText name, ZemImage image, ZemPoint2d center, double opacity,
                               uint64_t preservePhysicalSize)
{
    ZemLayer layer = ZemLayer_make(name, image, center, 0, 0, ZemOrientation_Horizontal, opacity);
    if (!layer)
        return nullptr;
    ZemSceneObject_setRealSize(layer, true);
    ZemSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize != 0);
    return layer;
}

ZemLayer ZemLayer_makeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                                 double opacity, ZemColor shadowColor, double shadowBlur, double shadowAngle,
                                 double shadowDistance)
{
    return makeWithShadow(name, image, center, rotation, width, opacity, false, shadowColor, shadowBlur, shadowAngle,
                          shadowDistance, false);
}

ZemLayer ZemLayer_makeRealSizeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double opacity,
                                         uint64_t preservePhysicalSize, ZemColor shadowColor, double shadowBlur,
                                         double shadowAngle, double shadowDistance)
{
    return makeWithShadow(name, image, center, 0, 1, opacity, preservePhysicalSize != 0, shadowColor, shadowBlur,
                          shadowAngle, shadowDistance, true);
}

ZemLayer ZemLayer_makeColor(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                            double height)
{
    return makeQuadLayer(name, ZemShader_makeUnlitColorShader(color), center, rotation, width, height);
}

ZemLayer ZemLayer_makeOval(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                           double height, double sharpness)
{
    // The circle shader draws within half its quad (object scale 0.5).
    return makeQuadLayer(name, ZemShader_makeUnlitCircleShader(color, sharpness), center, rotation, 2 * width,
                         2 * height);
}

ZemLayer ZemLayer_makeCheckmark(ZemText name, ZemColor fillColor, ZemColor outlineColor, double outlineThickness,
                                ZemPoint2d center, double rotation, double width, double height)
{
    return makeQuadLayer(name, ZemShader_makeUnlitCheckmarkShader(fillColor, outlineColor, outlineThickness), center,
                         rotation, width, height);
}

ZemLayer ZemLayer_makeRoundedRectangle(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                                       double height, double sharpness, double roundness)
{
    // A zero height would make the aspect ratio infinite; such a shape is drawn as a square.
    double aspect = height != 0 ? width / height : 1;
    return makeQuadLayer(name, ZemShader_makeUnlitRoundedRectangleShader(color, sharpness, roundness, aspect), center,
                         rotation, 2 * width, 2 * height);
}

ZemLayer ZemLayer_makeLinearGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d start, ZemPoint2d end,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount)
{
    ZemShader shader = ZemShader_makeLinearGradientShader();
    ZemShader_setLinearGradientShaderValues(shader, colors, start, end, 1, noiseAmount);
    return makeQuadLayer(name, shader, center, rotation, width, height);
}

ZemLayer ZemLayer_makeRadialGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d gradientCenter, double radius,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount)
{
    ZemShader shader = ZemShader_makeRadialGradientShader();
    ZemShader_setRadialGradientShaderValues(shader, colors, gradientCenter, radius, int64_t(width), int64_t(height),
                                            noiseAmount);
    return makeQuadLayer(name, shader, center, rotation, width, height);
}

ZemLayer ZemLayer_makeEmpty(void)
{
    return ZemSceneObject_makeEmpty();
}

ZemLayer ZemLayer_makeGroup(ZemList_ZemLayer layers, ZemTransform2d transform)
{
    ZemList_ZemSceneObject children = ZemListCreate_ZemSceneObject();
    ZemLayer group = ZemSceneObject_makeGroup(children, ZemTransform_makeFrom2d(transform));
    if (!group)
        return nullptr;
    children = ZemSceneObject_getChildObjects(group);
    uint64_t count = ZemListGetCount_ZemLayer(layers);
    ZemLayer *items = ZemListGetData_ZemLayer(layers);
    for (uint64_t i = 0; i < count; ++i)
        ZemListAppendValue_ZemSceneObject(children, items[i]);
    return group;
}

ZemLayer ZemLayer_makeGroup2(ZemLayer layer1, ZemLayer layer2, ZemTransform2d transform)
{
    ZemList_ZemLayer list = ZemListCreate_ZemLayer();
    ZemRetain(list);
    ZemListAppendValue_ZemLayer(list, layer1);
    ZemListAppendValue_ZemLayer(list, layer2);
    ZemLayer group = ZemLayer_makeGroup(list, transform);
    ZemRelease(list);
    return group;
}

ZemLayer ZemLayer_makeGroup3(ZemLayer layer1, ZemLayer layer2, ZemLayer layer3, ZemTransform2d transform)
{
    ZemList_ZemLayer list = ZemListCreate_ZemLayer();
    ZemRetain(list);
    ZemListAppendValue_ZemLayer(list, layer1);
    ZemListAppendValue_ZemLayer(list, layer2);
    ZemListAppendValue_ZemLayer(list, layer3);
    ZemLayer group = ZemLayer_makeGroup(list, transform);
    ZemRelease(list);
    return group;
}

ZemList_ZemLayer ZemLayer_getChildLayers(ZemLayer layer)
{
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(layer);
    uint64_t count = ZemListGetCount_ZemSceneObject(children);
    if (!count)
        return nullptr;
    ZemList_ZemLayer list = ZemListCreate_ZemLayer();
    ZemSceneObject *items = ZemListGetData_ZemSceneObject(children);
    for (uint64_t i = 0; i < count; ++i)
        ZemListAppendValue_ZemLayer(list, items[i]);
    return list;
}

uint64_t ZemLayer_getId(ZemLayer layer)
{
    return ZemSceneObject_getId(layer);
}

void ZemLayer_setId(ZemLayer layer, uint64_t id)
{
    ZemSceneObject_setId(layer, id);
}

bool ZemLayer_isPopulated(ZemLayer layer)
{
    return ZemSceneObject_isPopulated(layer);
}

void ZemLayer_retain(ZemLayer layer)
{
    ZemRetain(layer);
}

void ZemLayer_release(ZemLayer layer)
{
    ZemRelease(layer);
}

ZemLayer ZemLayer_setAnchor(ZemLayer layer, ZemAnchor anchor, int64_t viewportWidth, int64_t viewportHeight,
                            double backingScaleFactor)
{
    if (!layer || ZemAnchor_areEqual(anchor, ZemAnchor_makeCentered()))
        return layer;
    ZemTransform original = ZemSceneObject_getTransform(layer);
    ZemSceneObject_setTransform(layer, ZemTransform_makeIdentity());
    ZemRectangle r = ZemLayer_getBoundingRectangle(layer, viewportWidth, viewportHeight, backingScaleFactor);
    // A layer with nothing visible has no rectangle to anchor; it keeps its place.
    if (isEmpty(r))
        r = ZemRectangle{{0, 0}, {0, 0}};

    ZemTransform groupTransform = original;
    groupTransform.translation =
        ZemPoint3d{original.translation.x - r.center.x, original.translation.y - r.center.y, 0};

    ZemPoint3d offset{r.center.x, r.center.y, 0};
    switch (ZemAnchor_getHorizontal(anchor)) {
    case ZemHorizontalAlignment_Left: offset.x += 0.5f * r.size.x; break;
    case ZemHorizontalAlignment_Right: offset.x -= 0.5f * r.size.x; break;
    default: break;
    }
    switch (ZemAnchor_getVertical(anchor)) {
    case ZemVerticalAlignment_Top: offset.y -= 0.5f * r.size.y; break;
    case ZemVerticalAlignment_Bottom: offset.y += 0.5f * r.size.y; break;
    default: break;
    }
    ZemSceneObject_translate(layer, offset);

    ZemLayer group = ZemSceneObject_makeGroup(ZemListCreate_ZemSceneObject(), groupTransform);
    ZemText name = ZemSceneObject_getName(layer);
    ZemSceneObject_setName(group, name);
    char *childName = ZemText_format("%s (Child)", name ? name : "(null)");
    ZemText child = ZemText_make(childName);
    std::free(childName);
    ZemSceneObject_setName(layer, child);
    ZemListAppendValue_ZemSceneObject(ZemSceneObject_getChildObjects(group), layer);
    return group;
}

ZemRectangle ZemLayer_getBoundingRectangle(ZemLayer layer, int64_t viewportWidth, int64_t viewportHeight,
                                           double backingScaleFactor)
{
    return boundingRectangle(layer, viewportWidth, viewportHeight, backingScaleFactor, 0);
}

ZemLayer ZemLayer_makeFromString(const char *text)
{
    if (!text)
        return nullptr;
    json_object *js = json_tokener_parse(text);
    if (!js)
        return nullptr;
    ZemLayer layer = ZemLayer_makeFromJson(js);
    json_object_put(js);
    return layer;
}

char *ZemLayer_getString(ZemLayer layer)
{
    json_object *js = ZemLayer_getJson(layer);
    char *text = strdup(js ? json_object_to_json_string_ext(js, 0) : "null");
    json_object_put(js);
    return text;
}

}  // extern "C"
