/*
 * Builds 2-D layers out of scene objects, passing each layer handle straight to the scene-object
 * functions without conversion. Image makers start from an image quad, while shape and gradient
 * makers create a shader first and share one quad helper. On both paths a null image or shader
 * ends in a null layer, and the name is set last. Groups are made empty and then filled through
 * their own child list. Identity, reference and JSON functions forward to the scene object or the
 * heap.
 */
#include "type/ZemLayer.h"

#include "platform/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemTransform.h"
#include "type/list/ZemList_ZemSceneObject.h"
#include "type/ZemTypeProtocol_internal.h"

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

ZemPoint3d inPlane(ZemPoint2d p)
{
    return ZemPoint3d{p.x, p.y, 0};
}

// Passes a null layer through untouched, so makers can wrap their last call in this and a failed
// creation still reaches the caller as null.
ZemLayer named(ZemLayer layer, ZemText name)
{
    if (layer)
        ZemSceneObject_setName(layer, name);
    return layer;
}

/// A shape or gradient layer: a quad of that size drawn with the shader.
ZemLayer makeQuadLayer(ZemText name, ZemShader shader, ZemPoint2d center, double rotation, double width, double height)
{
    // The shape makers hand over the shader maker's result unchecked, so this test is what turns a
    // missing shader into a null layer for them.
    if (!shader)
        return nullptr;
    return named(ZemSceneObject_makeQuad(shader, inPlane(center), ZemPoint3d{0, 0, float(rotation)}, width, height),
                 name);
}

}  // namespace

extern "C" {

ZemLayer ZemLayer_make(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                       ZemOrientation fixed, double opacity)
{
    if (!image)
        return nullptr;
    return named(
        ZemSceneObject_makeImage(image, inPlane(center), ZemPoint3d{0, 0, float(rotation)}, width, fixed, opacity),
        name);
}

ZemLayer ZemLayer_makeWithTransform(ZemText name, ZemImage image, ZemTransform2d transform, double opacity)
{
    if (!image)
        return nullptr;
    // The transform's rotation is in radians while the scene object takes degrees: 1.5708 *
    // 57.29578 gives about 90. The width of 2 is provisional, because the scale set below replaces
    // it.
    ZemLayer layer = ZemSceneObject_makeImage(image, inPlane(transform.translation),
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
    // Width 0 and the horizontal side are placeholders, since the real-size flag set below makes
    // the image's own pixel size decide. A null image comes back as null here and must not reach
    // the setters.
    ZemLayer layer = ZemLayer_make(name, image, center, 0, 0, ZemOrientation_Horizontal, opacity);
    if (!layer)
        return nullptr;
    ZemSceneObject_setRealSize(layer, true);
    ZemSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize != 0);
    return layer;
}

ZemLayer ZemLayer_makeColor(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                            double height)
{
    return makeQuadLayer(name, ZemShader_makeUnlitColorShader(color), center, rotation, width, height);
}

// Both sides are doubled to make up for the shader's half-size drawing: a width of 0.5 gives a
// quad 1 unit wide, in which the oval again measures 0.5.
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
    // The quad is doubled as for the oval, but the aspect ratio comes from the requested sides.
    // Doubling both leaves it unchanged: 0.8 by 0.4 gives aspect 2 and a quad of 1.6 by 0.8.
    return makeQuadLayer(name, ZemShader_makeUnlitRoundedRectangleShader(color, sharpness, roundness, aspect), center,
                         rotation, 2 * width, 2 * height);
}

ZemLayer ZemLayer_makeLinearGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d start, ZemPoint2d end,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount)
{
    ZemShader shader = ZemShader_makeLinearGradientShader();
    // The colours and end points go into the shader before it is put on the quad. The quad keeps
    // the requested size, without the doubling the oval needs.
    ZemShader_setLinearGradientShaderValues(shader, colors, start, end, 1, noiseAmount);
    return makeQuadLayer(name, shader, center, rotation, width, height);
}

ZemLayer ZemLayer_makeRadialGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d gradientCenter, double radius,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount)
{
    ZemShader shader = ZemShader_makeRadialGradientShader();
    // Unlike the linear gradient, this shader also receives the width and height. They are the
    // same values the quad is built with, so a change to one call must be made in the other.
    ZemShader_setRadialGradientShaderValues(shader, colors, gradientCenter, radius, width, height, noiseAmount);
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
    // Reads the child list back from the group, so the appends below land in the list the group
    // really holds, whatever it did with the one passed in.
    children = ZemSceneObject_getChildObjects(group);
    uint64_t count = ZemListGetCount_ZemLayer(layers);
    ZemLayer *items = ZemListGetData_ZemLayer(layers);
    // The data pointer belongs to `layers`, while the appends go to the group's list, so growing
    // that list does not move the items being read. Null items are copied too, which keeps
    // positions the same in both lists.
    for (uint64_t i = 0; i < count; ++i)
        ZemListAppendValue_ZemSceneObject(children, items[i]);
    return group;
}

ZemLayer ZemLayer_makeGroup2(ZemLayer layer1, ZemLayer layer2, ZemTransform2d transform)
{
    ZemList_ZemLayer list = ZemListCreate_ZemLayer();
    // Holds the temporary list until the release below. A layer passed in with no reference goes
    // to 1 when this list takes it, to 2 when the group's child list does, and back to 1 on
    // release. Releasing before the group is made would drop it to 0 and destroy it.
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
    // The same hold as in the two-layer version: the group must have taken its own references
    // before this list gives its up.
    ZemRetain(list);
    ZemListAppendValue_ZemLayer(list, layer1);
    ZemListAppendValue_ZemLayer(list, layer2);
    ZemListAppendValue_ZemLayer(list, layer3);
    ZemLayer group = ZemLayer_makeGroup(list, transform);
    ZemRelease(list);
    return group;
}

// The result is a separate copy of the child list, so appending to it or removing from it leaves
// the group unchanged.
ZemList_ZemLayer ZemLayer_getChildLayers(ZemLayer layer)
{
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(layer);
    uint64_t count = ZemListGetCount_ZemSceneObject(children);
    if (!count)
        return nullptr;
    // Nothing is retained here, unlike the temporary lists above, because this list is handed to
    // the caller, who retains it to keep it.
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

ZemLayer ZemLayer_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemLayer>(text, ZemLayer_makeFromJson);
}

ZemLayer ZemLayer_makeFromJson(json_object *js)
{
    return ZemSceneObject_makeFromJson(js);
}

json_object *ZemLayer_getJson(ZemLayer layer)
{
    return ZemSceneObject_getJson(layer);
}

char *ZemLayer_getSummary(ZemLayer layer)
{
    return ZemSceneObject_getSummary(layer);
}

char *ZemLayer_getString(ZemLayer layer)
{
    json_object *js = ZemLayer_getJson(layer);
    // The text json-c returns belongs to the JSON object and goes away with it, so it must be
    // copied before the put below. Flag 0 asks for plain output without added spaces. A null
    // object skips the conversion, and json_object_put accepts null.
    char *text = strdup(js ? json_object_to_json_string_ext(js, 0) : "null");
    json_object_put(js);
    return text;
}

}  // extern "C"
