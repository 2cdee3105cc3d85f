/*
 * Measures the rectangle that a layer tree covers and wraps a layer in a group that places it by a
 * chosen point of that rectangle. A recursive walk finds an object's own rectangle, then brings
 * its children's rectangles through the object's matrix and joins them in, so the result is in the
 * coordinates of the object's parent. The size of text and of real-size images depends on the
 * viewport and the backing scale factor, so both are handed down the walk. "Nothing visible"
 * travels as a rectangle with a NaN centre and must be tested for before a union. Anchoring clears
 * the layer's transform, measures, and then gives that transform to the new group.
 */
#include "library/ZemLayerBounds.h"

#include "library/ZemImageTextCache.h"
#include "library/ZemSceneText.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "type/ZemSceneObjectPath.h"
#include "type/ZemShader.h"
#include "type/ZemTransform.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A zero-sized rectangle at (0, 0) could not stand for "nothing", because a union with it would
// stretch the result to the origin.
ZemRectangle emptyRectangle()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return ZemRectangle{{nan, nan}, {0, 0}};
}

// The NaN centre is the marker, not the size: a rectangle of size 0 with a real centre counts as
// present. NaN never equals itself, so this has to be isnan and not a comparison.
bool isEmpty(const ZemRectangle &r)
{
    return std::isnan(r.center.x);
}

/// One measuring walk's way down (a group that holds one of its own ancestors is not entered
/// again there) and whether it said so.
struct Walk {
    // Holds the groups between the root and the current object; each enter needs its leave, or a
    // later branch would be taken for a cycle.
    zem::scene::WayDown way;
    bool reported = false;
};

ZemRectangle boundingRectangle(ZemSceneObject object, int64_t viewportWidth, int64_t viewportHeight,
                               double backingScaleFactor, unsigned int depth, Walk &walk)
{
    ZemRectangle result = emptyRectangle();
    if (!object)
        return result;
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(object);
    uint64_t count = ZemListGetCount_ZemSceneObject(children);
    // Only objects with children are checked, since a leaf cannot lead back to itself. A group
    // shared by two separate branches is measured in both, because it is off the way again when
    // the second one is reached.
    if (count && walk.way.contains(object)) {
        if (!walk.reported)
            ZemUserLog("Error: the layer tree contains itself (a group holds one of its own ancestors); it is "
                       "measured once there.");
        walk.reported = true;
        return result;
    }
    float matrix[16];
    ZemTransform transform = ZemSceneObject_getTransform(object);
    ZemTransform_getMatrix(transform, matrix);

    if (ZemSceneObject_getType(object) == ZemSceneObjectSubType_Text) {
        ZemText text = ZemSceneObject_getText(object);
        ZemFont font = ZemSceneObject_getTextFont(object);
        // The width in pixels that text is measured against. Text that scales with the scene uses
        // the default window's width, so it can be measured even when the viewport is unknown
        // (-1).
        int64_t width = viewportWidth;
        if (ZemSceneObject_shouldTextScaleWithScene(object))
            width = int64_t(ZemGraphicsWindowDefaultWidth * backingScaleFactor);
        float bsf = float(backingScaleFactor);
        // The text is drawn with its anchor point on the object's origin (the quad records the
        // anchor; no quad is the centred anchor), so its rectangle's centre lies the anchor's
        // offset times the size away from the origin, with or without a known viewport.
        const ZemPoint2d shift = ZemAnchor_getOffset(ZemSceneText_getAnchor(object));
        if (width > 0) {
            ZemRectangle r = ZemImage_getTextRectangle(text, font, bsf, 1, 0, ZemSceneObject_getTextWrapWidth(object));
            // The width spans 2 units (-1 to 1), and y is divided by the width too, which keeps
            // the proportions: 480 × 48 pixels at a width of 1920 give 0.5 × 0.05.
            r.size.x *= 2.f / float(width);
            r.size.y *= 2.f / float(width);
            r.center = ZemPoint2d{shift.x * r.size.x, shift.y * r.size.y};
            result = ZemTransform_transformRectangle(matrix, r);
        } else {
            // With no known width the text is measured unwrapped, and only the object's
            // translation is applied, not its scale or rotation.
            ZemRectangle r = ZemImage_getTextRectangle(text, font, bsf, 1, 0, INFINITY);
            ZemPoint3d t = ZemSceneObject_getTranslation(object);
            float k = 2.f / float(ZemGraphicsWindowDefaultWidth);
            const ZemPoint2d size{r.size.x * k, r.size.y * k};
            result = ZemRectangle{{t.x + shift.x * size.x, t.y + shift.y * size.y}, size};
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
            // This overwrites `matrix`, so the children below are also brought through the
            // billboard matrix and not through the object's own transform.
            ZemTransform_getBillboardMatrix(image->pixelsWide, image->pixelsHigh, image->scaleFactor,
                                            ZemSceneObject_shouldPreservePhysicalSize(object), transform.translation.x,
                                            transform.translation.y, viewportWidth, viewportHeight, backingScaleFactor,
                                            mesh0, matrix);
        }
        float s = shader->objectScale;
        // The mesh is taken as a 1 × 1 quad about the origin: an `objectScale` of 2 under an
        // identity matrix covers -1 to 1 on both axes.
        result = ZemTransform_transformRectangle(matrix, ZemRectangle{{0, 0}, {s, s}});
    }

    // An object on the last permitted level still counts with its own rectangle; only its children
    // are left out. The return comes before `enter`, so the way stays balanced.
    if (count && depth + 1 >= ZemSceneObject_maximumDepth) {
        ZemUserLog("Error: the layer tree is deeper than %d levels; the rest is not measured.",
                   ZemSceneObject_maximumDepth);
        return result;
    }
    ZemSceneObject *items = ZemListGetData_ZemSceneObject(children);
    walk.way.enter(object);
    for (uint64_t i = 0; i < count; ++i) {
        ZemRectangle child =
            boundingRectangle(items[i], viewportWidth, viewportHeight, backingScaleFactor, depth + 1, walk);
        if (isEmpty(child))
            continue;
        // The child's rectangle is in this object's coordinates and has to pass through `matrix`
        // before it can be joined with `result`. The test is repeated afterwards because the
        // transform can itself yield a NaN centre.
        child = ZemTransform_transformRectangle(matrix, child);
        if (isEmpty(child))
            continue;
        result = isEmpty(result) ? child : ZemRectangle_union(result, child);
    }
    walk.way.leave();
    return result;
}

}  // namespace

extern "C" {

ZemLayer ZemLayer_setAnchor(ZemLayer layer, ZemAnchor anchor, int64_t viewportWidth, int64_t viewportHeight,
                            double backingScaleFactor)
{
    if (!layer || ZemAnchor_areEqual(anchor, ZemAnchor_makeCentered()))
        return layer;
    ZemTransform original = ZemSceneObject_getTransform(layer);
    // Must come before measuring, so that the rectangle is in the layer's own coordinates. The
    // group applies the original transform from now on; left on the layer as well, it would count
    // twice.
    ZemSceneObject_setTransform(layer, ZemTransform_makeIdentity());
    ZemRectangle r = ZemLayer_getBoundingRectangle(layer, viewportWidth, viewportHeight, backingScaleFactor);
    // A layer with nothing visible has no rectangle to anchor; it keeps its place.
    if (isEmpty(r))
        r = ZemRectangle{{0, 0}, {0, 0}};

    ZemTransform groupTransform = original;
    groupTransform.translation =
        ZemPoint3d{original.translation.x - r.center.x, original.translation.y - r.center.y, 0};

    // Shifts the layer so that the chosen edge lands where the centre was. For a rectangle 0.4
    // wide centred at 0, Left adds 0.2 and the layer then spans 0 to 0.4 in the group; y grows
    // upwards, so Top subtracts.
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
    // The group takes the name before the layer is renamed, so the original name now belongs to
    // the group.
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
    // A fresh walk for each call, so a tree that contains itself is logged at most once per
    // measurement.
    Walk walk;
    return boundingRectangle(layer, viewportWidth, viewportHeight, backingScaleFactor, 0, walk);
}

}  // extern "C"
