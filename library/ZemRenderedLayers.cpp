/*
 * Keeps a scene's root together with its rendering size, window and interactions in one
 * reference-counted record, and answers where layers lie in the rendering and which of them a
 * point hits. A query by name or id finds the layer and its ancestors, multiplies the ancestors'
 * matrices from the root down, and walks the layer's subtree with the result. Quads are computed
 * to match what the renderer draws, so text and real-size images depend on the stored rendering
 * size. Coordinates run from -1 to 1 across the width, with the height in proportion. Hit tests by
 * name or id answer false until rendering dimensions with a non-zero width have been set.
 */
#include "library/ZemRenderedLayers.h"

#include "library/ZemImageTextCache.h"
#include "library/ZemSceneText.h"
#include "library/ZemWindowReferenceGetters.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "type/ZemImage.h"
#include "type/ZemReal.h"
#include "type/ZemSceneObjectPath.h"
#include "type/ZemShader.h"
#include "type/ZemTransform.h"
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char *ZemRenderedLayers__moduleDetails =
    "{\"title\":\"Window\",\"description\":\"A set of layers, transformed to their final positions for "
    "rendering\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZemInteraction\",\"ZemImageText\","
    "\"ZemRectangle\",\"ZemSceneObject\",\"ZemSceneText\",\"ZemWindowReference\",\"ZemList_ZemInteraction\","
    "\"ZemList_ZemSceneObject\"]}";

// The zero-filled record is a valid empty one: null pointers and both flags false.
struct ZemRenderedLayersRecord {
    ZemList_ZemInteraction interactions;  ///< retained, may be null
    ZemSceneObject rootSceneObject;       ///< retained, may be null
    uint64_t pixelsWide, pixelsHigh;
    float backingScaleFactor;
    // Says whether the three values above have been set. A width of 0 can be set too, so code that
    // divides by the width tests both the flag and the width.
    bool hasRenderingDimensions;
    ZemWindowReference window;  ///< retained
    // Kept apart from the pointer so that a window set to null differs from no window having been
    // set.
    bool hasWindow;
};

namespace {

// Runs when the last reference goes, as registered in `ZemRenderedLayers_makeEmpty`, and gives
// back the references that the setters took.
void freeRecord(void *pointer)
{
    auto *rl = static_cast<ZemRenderedLayers>(pointer);
    ZemSceneObject_release(rl->rootSceneObject);
    ZemList_ZemInteraction_release(rl->interactions);
    ZemWindowReference_release(rl->window);
    std::free(rl);
}

void matrixOf(ZemSceneObject object, float m[16])
{
    ZemTransform_getMatrix(ZemSceneObject_getTransform(object), m);
}

/// out = parent x local (local applied first).
void compose(const float parent[16], const float local[16], float out[16])
{
    // The arguments go in the order in which the matrices are applied, the reverse of how the
    // product is written.
    ZemTransform_multiplyMatrices4x4(local, parent, out);
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A text-type layer whose text is null does not count as text; like other layers it then needs a
// shader to have a quad.
bool isTextLayer(ZemSceneObject layer)
{
    return ZemSceneObject_getType(layer) == ZemSceneObjectSubType_Text && ZemSceneObject_getText(layer);
}

/// A1 x ... x An, the ancestors' matrices from the root down.
void ancestorMatrix(ZemList_ZemSceneObject ancestors, float out[16])
{
    // Starting from the identity makes an empty list, that is a layer with no ancestors, come out
    // right without a special case.
    std::memcpy(out, kIdentity, sizeof kIdentity);
    const uint64_t n = ZemListGetCount_ZemSceneObject(ancestors);
    // List positions start at 1. The product goes to `next` and is copied back, so `out` is not
    // read and written in the same multiplication.
    for (uint64_t i = 1; i <= n; ++i) {
        float m[16], next[16];
        matrixOf(ZemListGetValue_ZemSceneObject(ancestors, i), m);
        compose(out, m, next);
        std::memcpy(out, next, sizeof next);
    }
}

/// A list for the ancestors of one search, released when it goes out of scope.
struct AncestorList {
    ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
    AncestorList() { ZemList_ZemSceneObject_retain(list); }
    ~AncestorList() { ZemList_ZemSceneObject_release(list); }
    // A copy would release the same reference a second time in its destructor.
    AncestorList(const AncestorList &) = delete;
    AncestorList &operator=(const AncestorList &) = delete;
};

bool withinRendering(ZemRenderedLayers rl, ZemPoint2d point)
{
    // Without a rendering size there is no rendering to hit.
    if (!rl || !rl->hasRenderingDimensions || rl->pixelsWide == 0)
        return false;
    if (point.x < -1 || point.x > 1)
        return false;
    // y is measured in units of half the width: 1920 × 1080 gives 0.5625, so y may run from
    // -0.5625 to 0.5625, edges included. A NaN coordinate passes these comparisons and is turned
    // down later by the triangle test.
    const float ratio = static_cast<float>(double(rl->pixelsHigh) / double(rl->pixelsWide));
    return !(point.y < -ratio || point.y > ratio);
}

// `ancestors` must not hold the layer itself, because the recursive walk multiplies in the layer's
// own matrix.
bool pointInLayer(ZemRenderedLayers rl, ZemSceneObject layer, ZemList_ZemSceneObject ancestors, ZemPoint2d point)
{
    float parent[16];
    ancestorMatrix(ancestors, parent);
    return ZemRenderedLayers_isPointInLayerRecursive(rl, parent, layer, point);
}

// Computes the weights `s` of corner b and `t` of corner c; the point is inside when neither is
// negative and their sum is at most 1. For (0,0), (1,0), (0,1) and the point (0.25, 0.25) both are
// 0.25. The signed area divides out, so either winding works.
bool pointInTriangle(ZemPoint2d a, ZemPoint2d b, ZemPoint2d c, ZemPoint2d p)
{
    // In double precision throughout: a float difference in the area would put the two
    // triangles' shared edge in two different places.
    const double doubledArea =
        double(a.x) * (double(b.y) - c.y) + double(b.x) * (double(c.y) - a.y) + double(c.x) * (double(a.y) - b.y);
    // Corners on one line, or corners that are NaN or infinite, enclose nothing and must not reach
    // the division.
    if (doubledArea == 0 || !std::isfinite(doubledArea))
        return false;
    const double k = 1 / (doubledArea * 0.5 * 2);
    const double s =
        k * (double(a.y) * c.x - double(a.x) * c.y + (double(c.y) - a.y) * p.x + (double(a.x) - c.x) * p.y);
    const double t =
        k * (double(a.x) * b.y - double(a.y) * b.x + (double(a.y) - b.y) * p.x + (double(b.x) - a.x) * p.y);
    // A point on the edge that two triangles share (the quad's diagonal) must land in one of
    // them; rounding can put it a hair outside both, so the edges get a tolerance far below a
    // pixel of any rendering.
    const double tolerance = 1e-9;
    return s >= -tolerance && t >= -tolerance && s + t <= 1 + tolerance;
}

/// Whether a walk enters `layer`: not when it is a group with children already on the walk's
/// way down (the tree contains itself there), which is said once per walk.
bool mayEnter(ZemSceneObject layer, const zem::scene::WayDown &way, bool &reported)
{
    // Childless layers are let in without a search, since they cannot close a cycle. `way` holds
    // just the current path, so a group used in two separate branches is entered in both.
    if (!ZemListGetCount_ZemSceneObject(ZemSceneObject_getChildObjects(layer)) || !way.contains(layer))
        return true;
    if (!reported)
        ZemUserLog("Error: the layer tree contains itself (a group holds one of its own ancestors); the walk does "
                   "not enter it again there.");
    reported = true;
    return false;
}

// The state of one walk, made anew by each public entry point: the path from the start to the
// current layer, and whether a cycle has been logged.
struct Walk {
    zem::scene::WayDown way;
    bool reported = false;
};

// `have` tells whether `*rectangle` already holds something; it is passed from layer to layer so
// that the first quad sets the rectangle and later ones are joined to it. Stopping at a null
// layer, the depth limit or a cycle returns `have` as it came, which keeps what was measured so
// far.
bool rectRecursive(ZemRenderedLayers rl, const float *parent, ZemSceneObject layer, ZemRectangle *rectangle, bool have,
                   int depth, Walk &walk)
{
    if (!layer || depth >= ZemSceneObject_maximumDepth || !mayEnter(layer, walk.way, walk.reported))
        return have;
    float local[16], m[16];
    matrixOf(layer, local);
    compose(parent, local, m);
    ZemPoint2d center, corners[4];
    // A layer without a quad of its own, such as a plain group, adds nothing here, but its
    // children are still visited with `m` as their parent matrix.
    if (ZemRenderedLayers_getTransformedLayer2(rl, m, layer, &center, corners)) {
        const ZemRectangle box = ZemRenderedLayers_getBoundingBox(corners);
        *rectangle = have ? ZemRectangle_union(*rectangle, box) : box;
        have = true;
    }
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(layer);
    const uint64_t n = ZemListGetCount_ZemSceneObject(children);
    walk.way.enter(layer);
    for (uint64_t i = 1; i <= n; ++i)
        have = rectRecursive(rl, m, ZemListGetValue_ZemSceneObject(children, i), rectangle, have, depth + 1, walk);
    walk.way.leave();
    return have;
}

// Tests the layer's own quad before its children and stops at the first hit. The answer is only
// whether something in the subtree was hit, not which layer.
bool pointRecursive(ZemRenderedLayers rl, const float *parent, ZemSceneObject layer, ZemPoint2d point, int depth,
                    Walk &walk)
{
    if (!layer || depth >= ZemSceneObject_maximumDepth || !mayEnter(layer, walk.way, walk.reported))
        return false;
    float local[16], m[16];
    matrixOf(layer, local);
    compose(parent, local, m);
    ZemPoint2d center, corners[4];
    if (ZemRenderedLayers_getTransformedLayer2(rl, m, layer, &center, corners) &&
        ZemRenderedLayers_isPointInQuad(corners, point))
        return true;
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(layer);
    const uint64_t n = ZemListGetCount_ZemSceneObject(children);
    walk.way.enter(layer);
    for (uint64_t i = 1; i <= n; ++i)
        if (pointRecursive(rl, m, ZemListGetValue_ZemSceneObject(children, i), point, depth + 1, walk)) {
            // The early return needs its own `leave` to pair with the `enter` above.
            walk.way.leave();
            return true;
        }
    walk.way.leave();
    return false;
}

// Takes ownership of heap text: copies it into a string and frees it; null becomes an empty
// string.
std::string take(char *text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

}  // namespace

extern "C" {

// ---- making and fields ----

ZemRenderedLayers ZemRenderedLayers_makeEmpty(void)
{
    auto *rl = static_cast<ZemRenderedLayers>(std::calloc(1, sizeof(ZemRenderedLayersRecord)));
    if (!rl) {
        ZemUserLog("Error: out of memory for rendered layers.");
        return nullptr;
    }
    // With a factor of 1, text that scales with the scene can be measured before any rendering
    // dimensions are set.
    rl->backingScaleFactor = 1;
    ZemRegister(rl, freeRecord);
    return rl;
}

// The setters ignore a null record, so a failed allocation comes back as null without a check
// here. The dimensions count as set afterwards, even when they are 0.
ZemRenderedLayers ZemRenderedLayers_make(ZemSceneObject rootSceneObject, uint64_t pixelsWide, uint64_t pixelsHigh,
                                         float backingScaleFactor, ZemList_ZemInteraction interactions)
{
    ZemRenderedLayers rl = ZemRenderedLayers_makeEmpty();
    ZemRenderedLayers_setRootSceneObject(rl, rootSceneObject);
    ZemRenderedLayers_setRenderingDimensions(rl, pixelsWide, pixelsHigh, backingScaleFactor);
    ZemRenderedLayers_setInteractions(rl, interactions);
    return rl;
}

ZemRenderedLayers ZemRenderedLayers_makeWithWindow(ZemSceneObject rootSceneObject, uint64_t pixelsWide,
                                                   uint64_t pixelsHigh, float backingScaleFactor,
                                                   ZemWindowReference window, ZemList_ZemInteraction interactions)
{
    ZemRenderedLayers rl =
        ZemRenderedLayers_make(rootSceneObject, pixelsWide, pixelsHigh, backingScaleFactor, interactions);
    // Marks the window as set even when `window` is null.
    ZemRenderedLayers_setWindow(rl, window);
    return rl;
}

void ZemRenderedLayers_setInteractions(ZemRenderedLayers rl, ZemList_ZemInteraction interactions)
{
    if (!rl)
        return;
    // Retain before release: if the same list is set again and this record holds its last
    // reference, the other order would free it before it is stored. The other setters keep this
    // order too.
    ZemList_ZemInteraction_retain(interactions);
    ZemList_ZemInteraction_release(rl->interactions);
    rl->interactions = interactions;
}

ZemList_ZemInteraction ZemRenderedLayers_getInteractions(ZemRenderedLayers rl)
{
    return rl ? rl->interactions : nullptr;
}

void ZemRenderedLayers_setWindow(ZemRenderedLayers rl, ZemWindowReference window)
{
    if (!rl)
        return;
    ZemWindowReference_retain(window);
    if (rl->hasWindow)
        ZemWindowReference_release(rl->window);
    rl->window = window;
    rl->hasWindow = true;
}

// True means that a window was set, which may still be null. `window` may be null when only the
// answer matters, and is left untouched on false.
bool ZemRenderedLayers_getWindow(ZemRenderedLayers rl, ZemWindowReference *window)
{
    if (!rl || !rl->hasWindow)
        return false;
    if (window)
        *window = rl->window;
    return true;
}

// Judged from the side of `latest`: no window there is no change, while a first window, or any
// window when `previous` is null, is one. Otherwise the references are compared by identity.
bool ZemRenderedLayers_windowChanged(ZemRenderedLayers previous, ZemRenderedLayers latest)
{
    ZemWindowReference before = nullptr, after = nullptr;
    if (!ZemRenderedLayers_getWindow(latest, &after))
        return false;
    if (!ZemRenderedLayers_getWindow(previous, &before))
        return true;
    return before != after;
}

void ZemRenderedLayers_setRootSceneObject(ZemRenderedLayers rl, ZemSceneObject rootSceneObject)
{
    if (!rl)
        return;
    ZemSceneObject_retain(rootSceneObject);
    ZemSceneObject_release(rl->rootSceneObject);
    rl->rootSceneObject = rootSceneObject;
}

ZemSceneObject ZemRenderedLayers_getRootSceneObject(ZemRenderedLayers rl)
{
    return rl ? rl->rootSceneObject : nullptr;
}

// Merges `latest` into `target`. Interactions are replaced every time, even by null, since they
// belong to one moment; the root and the window are replaced only when `latest` brings one, so a
// partial update keeps the old ones.
void ZemRenderedLayers_update(ZemRenderedLayers target, ZemRenderedLayers latest, bool *renderingDimensionsChanged)
{
    bool changed = false;
    if (target && latest) {
        ZemRenderedLayers_setInteractions(target, latest->interactions);
        if (latest->rootSceneObject)
            ZemRenderedLayers_setRootSceneObject(target, latest->rootSceneObject);
        if (latest->hasWindow)
            ZemRenderedLayers_setWindow(target, latest->window);
        // The size comes from the target's window and not from the dimensions in `latest`. Without
        // a window the dimensions stay as they are and the change is reported as false.
        if (target->hasWindow) {
            int64_t w = 0, h = 0;
            float scale = 0;
            ZemWindowReference_getContentSize(target->window, &w, &h, &scale);
            // Negative sizes become 0; cast directly, -1 would turn into an enormous unsigned
            // width.
            const uint64_t pixelsWide = w > 0 ? uint64_t(w) : 0, pixelsHigh = h > 0 ? uint64_t(h) : 0;
            // Has to be worked out before the setter below overwrites the old values.
            changed = !target->hasRenderingDimensions || target->pixelsWide != pixelsWide ||
                      target->pixelsHigh != pixelsHigh || target->backingScaleFactor != scale;
            ZemRenderedLayers_setRenderingDimensions(target, pixelsWide, pixelsHigh, scale);
        }
    }
    if (renderingDimensionsChanged)
        *renderingDimensionsChanged = changed;
}

// Any output may be null. On false none of them is written, so the caller's own defaults survive.
bool ZemRenderedLayers_getRenderingDimensions(ZemRenderedLayers rl, uint64_t *pixelsWide, uint64_t *pixelsHigh,
                                              float *backingScaleFactor)
{
    if (!rl || !rl->hasRenderingDimensions)
        return false;
    if (pixelsWide)
        *pixelsWide = rl->pixelsWide;
    if (pixelsHigh)
        *pixelsHigh = rl->pixelsHigh;
    if (backingScaleFactor)
        *backingScaleFactor = rl->backingScaleFactor;
    return true;
}

void ZemRenderedLayers_setRenderingDimensions(ZemRenderedLayers rl, uint64_t pixelsWide, uint64_t pixelsHigh,
                                              float backingScaleFactor)
{
    if (!rl)
        return;
    rl->pixelsWide = pixelsWide;
    rl->pixelsHigh = pixelsHigh;
    rl->backingScaleFactor = backingScaleFactor;
    rl->hasRenderingDimensions = true;
}

// ---- finding layers ----

bool ZemRenderedLayers_findLayer(ZemRenderedLayers rl, ZemText name, ZemList_ZemSceneObject ancestors,
                                 ZemSceneObject *layer)
{
    return rl && ZemSceneObject_find(rl->rootSceneObject, name, ancestors, layer);
}

bool ZemRenderedLayers_findLayerId(ZemRenderedLayers rl, uint64_t id, ZemList_ZemSceneObject ancestors,
                                   ZemSceneObject *layer)
{
    return rl && ZemSceneObject_findById(rl->rootSceneObject, id, ancestors, layer);
}

// ---- geometry ----

bool ZemRenderedLayers_getLayerCorners(ZemSceneObject layer, ZemPoint3d corners[4])
{
    ZemMesh mesh = ZemSceneObject_getMesh(layer);
    if (!mesh)
        return false;
    unsigned n = 0;
    float *p = nullptr;
    ZemMesh_getCPUBuffers(mesh, &n, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The quad is the mesh's first four vertices, three floats each, in mesh units before
    // `objectScale`. A mesh with fewer vertices has no quad; any further vertices are ignored.
    if (!p || n < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        corners[i] = ZemPoint3d_make(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    return true;
}

ZemPoint3d ZemRenderedLayers_getQuadCenter(const ZemPoint3d c[4])
{
    return ZemPoint3d_make((c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4,
                           (c[0].z + c[1].z + c[2].z + c[3].z) / 4);
}

// The text's extent in composition units, or (0, 0) when it cannot be measured. Text that does not
// scale with the scene needs the rendering's width; scaling text is measured against the default
// window's width and needs no rendering size.
ZemPoint2d ZemRenderedLayers_getTextSize(ZemRenderedLayers rl, ZemText text, bool scaleWithScene, float verticalScale,
                                         float rotation, float wrapWidth, ZemFont font)
{
    const ZemPoint2d none{0, 0};
    if (!rl || (!scaleWithScene && (!rl->hasRenderingDimensions || rl->pixelsWide == 0 || rl->pixelsHigh == 0)))
        return none;
    const ZemRectangle r =
        ZemImage_getTextRectangle(text, font, rl->backingScaleFactor, verticalScale, rotation, wrapWidth);
    const double w = r.size.x, h = r.size.y;
    // The number of pixels that make up the full width of 2 units.
    const double v =
        scaleWithScene ? double(ZemGraphicsWindowDefaultWidth) * rl->backingScaleFactor : double(rl->pixelsWide);
    // A text that lays out to nothing has no size (and no height-to-width ratio).
    if (!(w > 0) || !(v > 0))
        return none;
    // Text of 480 × 48 pixels in a width of 1920 gives 0.5 × 0.05. The height follows from the
    // text's proportions, so both axes use the same scale.
    const double width = w / v * 2;
    return ZemPoint2d{static_cast<float>(width), static_cast<float>(h / w * width)};
}

// Computes a layer's quad as drawn, from `m`, the product of the ancestors' matrices and the
// layer's own. There are three cases: text takes its size from the text layout, a real-size image
// from its pixels, and other layers from the mesh and the whole matrix. On false neither `center`
// nor `corners` has been written.
bool ZemRenderedLayers_getTransformedLayer2(ZemRenderedLayers rl, const float *m, ZemSceneObject layer,
                                            ZemPoint2d *center, ZemPoint2d corners[4])
{
    ZemPoint3d c[4];
    if (!rl || !m || !ZemRenderedLayers_getLayerCorners(layer, c))
        return false;
    const bool text = isTextLayer(layer);
    ZemShader shader = ZemSceneObject_getShader(layer);
    // A layer with neither shader nor text draws nothing itself. Past this point `shader` may be
    // null only for text, which is why the scaling below leaves text out.
    if (!shader && !text)
        return false;
    if (!text)
        for (ZemPoint3d &p : c)
            p = ZemPoint3d_make(p.x * shader->objectScale, p.y * shader->objectScale, p.z);
    // Elements 12 and 13 hold the matrix's translation, the place where the layer's origin ends
    // up.
    ZemPoint2d mid{m[12], m[13]};
    const bool realSize = ZemSceneObject_isRealSize(layer);
    if (realSize || text) {
        double sx = 1, sy = 1;
        if (text) {
            const bool scales = ZemSceneObject_shouldTextScaleWithScene(layer);
            double textScale = 1;
            float verticalScale = 1, rotation = 0;
            if (scales) {
                // Splits the combined matrix into what the text layout takes: a scale of (2, 3)
                // becomes a text scale of 2 and a vertical scale of 1.5. An x scale of 0 gives a
                // ratio of 1 instead of a division by zero. Text that does not scale with the
                // scene keeps the defaults and ignores the matrix's scale and rotation.
                const ZemTransform t = ZemTransform_makeFromMatrix4x4(m);
                textScale = t.scale.x;
                verticalScale = t.scale.x ? t.scale.y / t.scale.x : 1;
                rotation = ZemTransform_getEuler(t).z;
            }
            const bool haveWidth = rl->hasRenderingDimensions && rl->pixelsWide > 0;
            ZemFont font = ZemSceneObject_getTextFont(layer);
            float wrapWidth = ZemSceneObject_getTextWrapWidth(layer);
            ZemPoint2d size{0, 0};
            if (scales && haveWidth) {
                // Measured as the renderer draws it: laid out at the point size and wrap width
                // scaled to this rendering's width and the scene's x scale, then measured
                // against the rendering's width. (The same as measuring at the default window
                // width and scaling the result, but with the renderer's own rounding of glyphs
                // at the smaller or larger size.)
                const double k = double(rl->pixelsWide) /
                                 (double(ZemGraphicsWindowDefaultWidth) * rl->backingScaleFactor) * textScale;
                // `font` is a local copy, so the layer's own font is unchanged. At twice the
                // default window's width and a text scale of 1, `k` is 2: a 12 point font is laid
                // out at 24 points and the wrap width doubles with it.
                font.pointSize *= k;
                wrapWidth = static_cast<float>(wrapWidth * k);
                size = ZemRenderedLayers_getTextSize(rl, ZemSceneObject_getText(layer), false, verticalScale, rotation,
                                                     wrapWidth, font);
                // The scale is already in the point size; kept, it would be applied a second time
                // when `sx` and `sy` are set.
                textScale = 1;
            } else {
                // Scaling text without a known rendering is measured at the default window's
                // width, and `textScale` is applied to the result afterwards. Fixed-size text
                // without a rendering gets (0, 0) here and is turned down below.
                size = ZemRenderedLayers_getTextSize(rl, ZemSceneObject_getText(layer), scales, verticalScale, rotation,
                                                     wrapWidth, font);
            }
            if (!(size.x > 0) || !std::isfinite(size.y))
                return false;
            // The renderer measures the anchor offset at the rendering's own width, also for
            // text that scales with the scene; so does the hit test, so that the quad lies on
            // the drawn text at any width (the default window width stands in only when no
            // rendering size is known).
            const double viewport =
                haveWidth ? double(rl->pixelsWide) : double(ZemGraphicsWindowDefaultWidth) * rl->backingScaleFactor;
            const ZemPoint2d offset = ZemSceneText_getAnchorOffset(layer, int(viewport), int(rl->backingScaleFactor),
                                                                   verticalScale, rotation);
            mid.x += offset.x;
            mid.y += offset.y;
            // Text laid out at the scene's x scale grows on both sides with it (the vertical
            // scale is already in the height).
            sx = textScale * size.x;
            sy = textScale * size.y;
        } else {
            // The quad keeps the image's size in pixels; without an image, or without a
            // rendering to measure it against, there is nothing drawn to hit.
            ZemImage image = ZemShader_getUniform_ZemImage(shader, "texture");
            if (!image || image->pixelsWide == 0 || !rl->hasRenderingDimensions || rl->pixelsWide == 0)
                return false;
            // The renderer's own placement: 2 x image pixels / rendering pixels wide (times
            // backing / image scale when the physical size is kept), the height in proportion,
            // and the centre snapped to the pixel grid as the renderer snaps it, so that the
            // quad covers exactly the pixels drawn.
            ZemPoint3d first[4];
            // Read again because `c` has already been multiplied by `objectScale`, while the
            // billboard matrix takes the first vertex as it stands in the mesh.
            ZemRenderedLayers_getLayerCorners(layer, first);
            float billboard[16];
            ZemTransform_getBillboardMatrix(image->pixelsWide, image->pixelsHigh, image->scaleFactor,
                                            ZemSceneObject_shouldPreservePhysicalSize(layer), mid.x, mid.y,
                                            int64_t(rl->pixelsWide), int64_t(rl->pixelsHigh), rl->backingScaleFactor,
                                            ZemPoint2d{first[0].x, first[0].y}, billboard);
            // Only the position `mid` comes from `m`. Its rotation and scale do not reach the
            // corners, which is what keeps the image at its size in pixels.
            for (int i = 0; i < 4; ++i) {
                const ZemPoint3d p = ZemTransform_transformPoint(billboard, ZemPoint3d_make(c[i].x, c[i].y, 0));
                corners[i] = ZemPoint2d{p.x, p.y};
            }
            if (center)
                *center = mid;
            return true;
        }
        // The mesh corners are only scaled and moved. A text's rotation is already part of the
        // measured extent, so its quad stays upright and encloses the rotated text.
        for (int i = 0; i < 4; ++i)
            corners[i] = ZemPoint2d{static_cast<float>(mid.x + c[i].x * sx), static_cast<float>(mid.y + c[i].y * sy)};
    } else {
        // Ordinary layers take the whole matrix, rotation and scale included; z is dropped
        // afterwards.
        for (int i = 0; i < 4; ++i) {
            const ZemPoint3d p = ZemTransform_transformPoint(m, c[i]);
            corners[i] = ZemPoint2d{p.x, p.y};
        }
    }
    if (center)
        *center = mid;
    return true;
}

// Carries a point, and optionally four corners, from the layer's coordinates out to the root's,
// changing them in place. Either pointer may be null.
void ZemRenderedLayers_applyTransforms(ZemList_ZemSceneObject ancestors, ZemSceneObject layer, ZemPoint3d *point,
                                       ZemPoint3d *corners, bool includeLayer)
{
    // Real-size layers and text that does not scale with the scene keep their corners as given;
    // only the point follows the transforms.
    const bool pointOnly =
        ZemSceneObject_isRealSize(layer) || (isTextLayer(layer) && !ZemSceneObject_shouldTextScaleWithScene(layer));
    auto apply = [&](ZemSceneObject object) {
        float m[16];
        matrixOf(object, m);
        if (point)
            *point = ZemTransform_transformPoint(m, *point);
        if (corners && !pointOnly)
            for (int i = 0; i < 4; ++i)
                corners[i] = ZemTransform_transformPoint(m, corners[i]);
    };
    // The innermost transform goes first: the layer, then the ancestors from the nearest to the
    // root. For a layer at x 0.1 in a group at x 0.5 with scale 2, the point 0 goes to 0.1 and
    // then to 0.7; the other order would give 0.6.
    if (includeLayer)
        apply(layer);
    // The index is unsigned, so the loop has to end at 1; an empty list starts at 0 and is not
    // entered.
    for (uint64_t i = ZemListGetCount_ZemSceneObject(ancestors); i >= 1; --i)
        apply(ZemListGetValue_ZemSceneObject(ancestors, i));
}

bool ZemRenderedLayers_getTransformedLayer(ZemRenderedLayers rl, ZemList_ZemSceneObject ancestors, ZemSceneObject layer,
                                           bool includeChildren, ZemPoint2d *center, ZemPoint2d corners[4])
{
    // The corners read as NaN until the function succeeds, so a caller that ignores the result
    // does not pick up stale values. `center` is not touched on failure.
    for (int i = 0; i < 4; ++i)
        corners[i] = ZemPoint2d{NAN, NAN};
    ZemPoint3d c[4];
    if (includeChildren) {
        ZemRectangle r;
        if (!ZemRenderedLayers_getRect(rl, layer, &r))
            return false;
        const float x = r.center.x, y = r.center.y, w = r.size.x / 2, h = r.size.y / 2;
        // The same corner order that the hit test expects of a mesh: the two lower corners from
        // left to right, then the two upper ones.
        c[0] = ZemPoint3d_make(x - w, y - h, 0);
        c[1] = ZemPoint3d_make(x + w, y - h, 0);
        c[2] = ZemPoint3d_make(x - w, y + h, 0);
        c[3] = ZemPoint3d_make(x + w, y + h, 0);
    } else {
        if (!ZemRenderedLayers_getLayerCorners(layer, c))
            return false;
        ZemShader shader = ZemSceneObject_getShader(layer);
        if (!isTextLayer(layer) && shader)
            for (ZemPoint3d &p : c)
                p = ZemPoint3d_make(p.x * shader->objectScale, p.y * shader->objectScale, p.z);
    }
    ZemPoint3d mid = ZemRenderedLayers_getQuadCenter(c);
    // The rectangle from `ZemRenderedLayers_getRect` already includes the layer's own transform,
    // so with children only the ancestors are applied; applying the layer again would move and
    // scale it twice.
    ZemRenderedLayers_applyTransforms(ancestors, layer, &mid, c, !includeChildren);
    if (center)
        *center = ZemPoint2d{mid.x, mid.y};
    for (int i = 0; i < 4; ++i)
        corners[i] = ZemPoint2d{c[i].x, c[i].y};
    return true;
}

// The upright rectangle around four corners, given as centre and size: x from -0.2 to 0.6 gives a
// centre of 0.2 and a width of 0.8.
ZemRectangle ZemRenderedLayers_getBoundingBox(const ZemPoint2d c[4])
{
    float lo[2] = {c[0].x, c[0].y}, hi[2] = {c[0].x, c[0].y};
    for (int i = 0; i < 4; ++i) {
        // `fmin` and `fmax` skip NaN, so without this test one bad corner would go unnoticed and
        // the box would be built from the others.
        if (std::isnan(c[i].x) || std::isnan(c[i].y))
            return ZemRectangle_make(NAN, NAN, NAN, NAN);
        lo[0] = std::fmin(lo[0], c[i].x);
        lo[1] = std::fmin(lo[1], c[i].y);
        hi[0] = std::fmax(hi[0], c[i].x);
        hi[1] = std::fmax(hi[1], c[i].y);
    }
    return ZemRectangle_make(lo[0] + (hi[0] - lo[0]) * 0.5f, lo[1] + (hi[1] - lo[1]) * 0.5f, hi[0] - lo[0],
                             hi[1] - lo[1]);
}

// With `haveRectangle` true the subtree is joined to what `*rectangle` already holds; with false
// the first quad found overwrites it. The result tells whether `*rectangle` holds anything. A null
// parent matrix counts as the identity.
bool ZemRenderedLayers_getRectRecursive(ZemRenderedLayers rl, const float *parentMatrix, ZemSceneObject layer,
                                        ZemRectangle *rectangle, bool haveRectangle)
{
    if (!rectangle)
        return false;
    Walk walk;
    return rectRecursive(rl, parentMatrix ? parentMatrix : kIdentity, layer, rectangle, haveRectangle, 0, walk);
}

// The rectangle is in the coordinates of the layer's parent, since the walk starts from the
// identity. Working on a local copy leaves the output untouched when the subtree has no quad.
bool ZemRenderedLayers_getRect(ZemRenderedLayers rl, ZemSceneObject layer, ZemRectangle *rectangle)
{
    ZemRectangle r{};
    if (!ZemRenderedLayers_getRectRecursive(rl, kIdentity, layer, &r, false))
        return false;
    if (rectangle)
        *rectangle = r;
    return true;
}

bool ZemRenderedLayers_getTransformedPoint(ZemRenderedLayers rl, ZemList_ZemSceneObject ancestors, ZemSceneObject layer,
                                           ZemPoint2d point, ZemPoint2d *result)
{
    ZemShader shader = ZemSceneObject_getShader(layer);
    if (!shader)
        return false;
    // `objectScale` acts on the mesh itself, so it comes before the layer's and the ancestors'
    // transforms. With a scale of 2 and a layer at x 0.5, the point 0.1 becomes 0.2 and then 0.7.
    ZemPoint3d p = ZemPoint3d_make(point.x * shader->objectScale, point.y * shader->objectScale, 0);
    ZemRenderedLayers_applyTransforms(ancestors, layer, &p, nullptr, true);
    if (result)
        *result = ZemPoint2d{p.x, p.y};
    return true;
}

// Undoes `ZemRenderedLayers_getTransformedPoint`: the inverse of the combined matrix first and the
// division by `objectScale` last, so 0.7 in the example there goes back to 0.2 and then 0.1. A
// layer without a shader is no failure here; it just has no scale to divide by.
bool ZemRenderedLayers_getInverseTransformedPoint(ZemRenderedLayers rl, ZemList_ZemSceneObject ancestors,
                                                  ZemSceneObject layer, ZemPoint2d point, ZemPoint2d *result)
{
    float a[16], local[16], w[16], inverse[16];
    ancestorMatrix(ancestors, a);
    matrixOf(layer, local);
    compose(a, local, w);
    ZemTransform_invertMatrix4x4(w, inverse);
    ZemPoint3d p = ZemTransform_transformPoint(inverse, ZemPoint3d_make(point.x, point.y, 0));
    ZemShader shader = ZemSceneObject_getShader(layer);
    if (shader)
        p = ZemPoint3d_make(p.x / shader->objectScale, p.y / shader->objectScale, p.z);
    if (result)
        *result = ZemPoint2d{p.x, p.y};
    return true;
}

// Maps a point into the coordinates of the layer's parent: the ancestors' transforms are undone,
// but not the layer's own transform or `objectScale`. That is the space in which the layer's
// translation is expressed. False when no layer has the id.
bool ZemRenderedLayers_getInverseTransformedPointLayer(ZemRenderedLayers rl, uint64_t layerId, ZemPoint2d point,
                                                       ZemPoint2d *result)
{
    AncestorList ancestors;
    ZemSceneObject layer = nullptr;
    if (!ZemRenderedLayers_findLayerId(rl, layerId, ancestors.list, &layer))
        return false;
    // An empty object stands for the layer: identity transform, no shader.
    ZemSceneObject stand = ZemSceneObject_makeEmpty();
    ZemSceneObject_retain(stand);
    const bool ok = ZemRenderedLayers_getInverseTransformedPoint(rl, ancestors.list, stand, point, result);
    ZemSceneObject_release(stand);
    return ok;
}

// ---- hit-testing ----

bool ZemRenderedLayers_isPointInQuad(const ZemPoint2d c[4], ZemPoint2d p)
{
    // The two triangles share the edge between corners 1 and 2, so the corners must come row by
    // row, as in the mesh, and not around the outline; in outline order the triangles would no
    // longer make up the quad.
    return pointInTriangle(c[0], c[1], c[2], p) || pointInTriangle(c[3], c[2], c[1], p);
}

// `point` must be in the coordinates that `parentMatrix` maps into. Descendants count as part of
// the layer, and the bounds of the rendering are not checked here, unlike in the lookups by name
// and id.
bool ZemRenderedLayers_isPointInLayerRecursive(ZemRenderedLayers rl, const float *parentMatrix, ZemSceneObject layer,
                                               ZemPoint2d point)
{
    Walk walk;
    return pointRecursive(rl, parentMatrix ? parentMatrix : kIdentity, layer, point, 0, walk);
}

bool ZemRenderedLayers_isPointInLayer(ZemRenderedLayers rl, ZemText layerName, ZemPoint2d point)
{
    // Parts of a layer that reach beyond the rendered area cannot be hit, and a point outside it
    // saves the search through the tree.
    if (!withinRendering(rl, point))
        return false;
    AncestorList ancestors;
    ZemSceneObject layer = nullptr;
    if (!ZemRenderedLayers_findLayer(rl, layerName, ancestors.list, &layer))
        return false;
    return pointInLayer(rl, layer, ancestors.list, point);
}

bool ZemRenderedLayers_isPointInLayerId(ZemRenderedLayers rl, uint64_t layerId, ZemPoint2d point)
{
    if (!withinRendering(rl, point))
        return false;
    AncestorList ancestors;
    ZemSceneObject layer = nullptr;
    if (!ZemRenderedLayers_findLayerId(rl, layerId, ancestors.list, &layer))
        return false;
    return pointInLayer(rl, layer, ancestors.list, point);
}

// Sums up the interactions whose own position lies in the layer or its descendants. An interaction
// inside of any type counts as hover; pressed comes from its state, while released and clicked
// come from its type. Several can be true at once, and any output may be null.
void ZemRenderedLayers_getEventsInLayer(ZemRenderedLayers rl, uint64_t layerId, bool *anyHover, bool *anyPressed,
                                        bool *anyReleased, bool *anyClicked)
{
    bool hover = false, pressed = false, released = false, clicked = false;
    const uint64_t n = rl ? ZemListGetCount_ZemInteraction(rl->interactions) : 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const ZemInteraction interaction = ZemListGetValue_ZemInteraction(rl->interactions, i);
        // Looks the layer up again for each interaction, so the cost grows with the number of
        // interactions times the size of the tree.
        if (!ZemRenderedLayers_isPointInLayerId(rl, layerId, interaction.position))
            continue;
        hover = true;
        pressed = pressed || interaction.isPressed;
        released = released || interaction.type == ZemInteractionType_Release;
        clicked = clicked || interaction.type == ZemInteractionType_Click;
    }
    if (anyHover)
        *anyHover = hover;
    if (anyPressed)
        *anyPressed = pressed;
    if (anyReleased)
        *anyReleased = released;
    if (anyClicked)
        *anyClicked = clicked;
}

// ---- forms ----

json_object *ZemRenderedLayers_getJson(ZemRenderedLayers rl)
{
    // The caller owns the returned object and lets it go with `json_object_put`. Only values that
    // are set get a key, so reading the text back can tell unset from set; a null record gives an
    // empty object.
    json_object *js = json_object_new_object();
    if (!rl)
        return js;
    if (ZemSceneObject_isPopulated(rl->rootSceneObject))
        json_object_object_add(js, "rootSceneObject", ZemSceneObject_getJson(rl->rootSceneObject));
    if (rl->hasRenderingDimensions) {
        json_object_object_add(js, "pixelsWide", json_object_new_int64(int64_t(rl->pixelsWide)));
        json_object_object_add(js, "pixelsHigh", json_object_new_int64(int64_t(rl->pixelsHigh)));
        json_object_object_add(js, "backingScaleFactor", ZemReal_getJson(rl->backingScaleFactor));
    }
    if (rl->hasWindow)
        json_object_object_add(js, "window", ZemWindowReference_getJson(rl->window));
    if (rl->interactions)
        json_object_object_add(js, "interactions", ZemList_ZemInteraction_getJson(rl->interactions));
    return js;
}

// Reads what `ZemRenderedLayers_getJson` writes. Input that is null or not an object gives an
// empty record, and a missing key leaves its field as `ZemRenderedLayers_makeEmpty` set it, so the
// backing scale factor stays 1. `js` is borrowed.
ZemRenderedLayers ZemRenderedLayers_makeFromJson(json_object *js)
{
    ZemRenderedLayers rl = ZemRenderedLayers_makeEmpty();
    if (!rl || !js || !json_object_is_type(js, json_type_object))
        return rl;
    json_object *o = nullptr;
    if (json_object_object_get_ex(js, "rootSceneObject", &o))
        ZemRenderedLayers_setRootSceneObject(rl, ZemSceneObject_makeFromJson(o));
    if (json_object_object_get_ex(js, "pixelsWide", &o))
        rl->pixelsWide = uint64_t(json_object_get_int64(o));
    if (json_object_object_get_ex(js, "pixelsHigh", &o))
        rl->pixelsHigh = uint64_t(json_object_get_int64(o));
    // Both sizes have to be present and non-zero; a record saved with a width of 0 is read back as
    // having no dimensions.
    rl->hasRenderingDimensions = rl->pixelsWide && rl->pixelsHigh;
    if (json_object_object_get_ex(js, "backingScaleFactor", &o))
        rl->backingScaleFactor = static_cast<float>(ZemReal_makeFromJson(o));
    if (json_object_object_get_ex(js, "interactions", &o))
        ZemRenderedLayers_setInteractions(rl, ZemList_ZemInteraction_makeFromJson(o));
    // Only a live window of this process is taken (the reference reads anything else as
    // null); a window that is gone, or an address from elsewhere, leaves no window set.
    if (json_object_object_get_ex(js, "window", &o)) {
        ZemWindowReference window = ZemWindowReference_makeFromJson(o);
        if (window)
            ZemRenderedLayers_setWindow(rl, window);
    }
    return rl;
}

char *ZemRenderedLayers_getString(ZemRenderedLayers rl)
{
    json_object *js = ZemRenderedLayers_getJson(rl);
    // The serialised text belongs to `js` and goes with it, so it is copied before the object is
    // released. The caller frees the copy.
    char *text = strdup(json_object_to_json_string_ext(js, 0));
    json_object_put(js);
    return text;
}

ZemRenderedLayers ZemRenderedLayers_makeFromString(const char *text)
{
    // Text that is null or does not parse gives a null object, which becomes an empty record and
    // not a null result.
    json_object *js = text ? json_tokener_parse(text) : nullptr;
    ZemRenderedLayers rl = ZemRenderedLayers_makeFromJson(js);
    json_object_put(js);
    return rl;
}

// Builds one paragraph each for the window, the size and the root, in that order, and leaves out
// what is not set; a null record gives an empty string. The result is heap text that the caller
// frees.
char *ZemRenderedLayers_getSummary(ZemRenderedLayers rl)
{
    std::string window, size, root;
    if (rl && rl->hasWindow)
        window = "<p>" + take(ZemWindowReference_getSummary(rl->window)) + "</p>";
    if (rl && rl->hasRenderingDimensions) {
        char buffer[128];
        // `%g` drops trailing zeros, so a factor of 2 reads "1920×1080 @ 2x" and 1.5 reads "@
        // 1.5x".
        std::snprintf(buffer, sizeof buffer, "<p>Size: %lu×%lu @ %gx</p>", (unsigned long)rl->pixelsWide,
                      (unsigned long)rl->pixelsHigh, double(rl->backingScaleFactor));
        size = buffer;
    }
    if (rl && ZemSceneObject_isPopulated(rl->rootSceneObject))
        root = "<p>" + take(ZemSceneObject_getSummary(rl->rootSceneObject)) + "</p>";
    return strdup((window + size + root).c_str());
}

void ZemRenderedLayers_retain(ZemRenderedLayers rl)
{
    ZemRetain(rl);
}
void ZemRenderedLayers_release(ZemRenderedLayers rl)
{
    ZemRelease(rl);
}

}  // extern "C"
