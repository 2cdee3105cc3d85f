/**
 * Rendered layers: a layer tree as it was rendered (its root, the rendering's pixel size and
 * backing scale factor, the window it is shown in and the pointer interactions in that
 * window), and the geometry that follows from it: where a layer ends up (its
 * four corners and bounding rectangle in composition coordinates), points mapped into and out
 * of a layer's space, and whether a point hits a layer.
 *
 * Composition coordinates: x from -1 (left edge) to 1 (right edge), y from -h/w to h/w, the
 * centre (0, 0). Matrices are column-major 4 x 4; a point p is transformed as M (p, 1).
 *
 * What is hit is what the scene renderer draws: a layer's quad is its mesh's first four
 * vertices under its matrix; a real-size layer's quad keeps its "texture" image's size in
 * pixels and a text layer's the size of its laid-out text, both centred where the renderer
 * places them (to within the renderer's snapping to whole pixels). A layer without such a
 * quad (no mesh of four vertices, no shader, a real-size layer without an image or a
 * rendering size, a text that lays out to nothing) is never hit itself, but its children are
 * tested and counted in its bounds.
 *
 * A value is a reference-counted heap record; makers return it with no reference held.
 * Getters lend. Values are not changed while shared (the setters are for the maker); reading
 * one from several threads at once is safe while the tree is not changed.
 */
#pragma once

#include "type/ZemInteraction.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemRectangle.h"
#include "type/ZemSceneObject.h"
#include "type/ZemTypeProtocol.h"
#include "type/ZemWindowReference.h"

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemRenderedLayers__moduleDetails;

typedef struct ZemRenderedLayersRecord *ZemRenderedLayers;

// ---- making and fields ----

/// A new value: no root, no dimensions, no window, no interactions, backing scale factor 1.
/// Ownership: a new value with no reference held.
ZemRenderedLayers ZemRenderedLayers_makeEmpty(void);
/// A new value with the root and the interactions (both retained, either may be null) and the
/// rendering's dimensions.
/// Ownership: a new value with no reference held; the arguments are borrowed (the value retains
/// what it keeps).
ZemRenderedLayers ZemRenderedLayers_make(ZemSceneObject rootSceneObject, uint64_t pixelsWide, uint64_t pixelsHigh,
                                         float backingScaleFactor, ZemList_ZemInteraction interactions);
/// `ZemRenderedLayers_make`, then `ZemRenderedLayers_setWindow`.
/// Ownership as `ZemRenderedLayers_make`; the window is retained too.
ZemRenderedLayers ZemRenderedLayers_makeWithWindow(ZemSceneObject rootSceneObject, uint64_t pixelsWide,
                                                   uint64_t pixelsHigh, float backingScaleFactor,
                                                   ZemWindowReference window, ZemList_ZemInteraction interactions);
/// Replaces the root (the new one retained, the old one released).
void ZemRenderedLayers_setRootSceneObject(ZemRenderedLayers renderedLayers, ZemSceneObject rootSceneObject);
/// Borrowed.
ZemSceneObject ZemRenderedLayers_getRootSceneObject(ZemRenderedLayers renderedLayers);
/// Replaces the interactions (the new list retained, may be null; the old one released).
void ZemRenderedLayers_setInteractions(ZemRenderedLayers renderedLayers, ZemList_ZemInteraction interactions);
/// Borrowed; may be null.
ZemList_ZemInteraction ZemRenderedLayers_getInteractions(ZemRenderedLayers renderedLayers);
/// Replaces the window (the new one retained, the old one released) and marks it set.
void ZemRenderedLayers_setWindow(ZemRenderedLayers renderedLayers, ZemWindowReference window);
/// False, `*window` untouched, when no window is set; `window` may be null.
bool ZemRenderedLayers_getWindow(ZemRenderedLayers renderedLayers, ZemWindowReference *window);
/// False when `latest` has no window; true when it has one and `previous` has none; otherwise
/// whether the two windows differ.
bool ZemRenderedLayers_windowChanged(ZemRenderedLayers previous, ZemRenderedLayers latest);
/// Brings `target` up to `latest`: takes its interactions (null too), its root when it has
/// one and its window when it has one; then, when `target` has a window, reads the window's
/// content size (backing pixels and scale factor, on the main thread) as the rendering's
/// dimensions. `*renderingDimensionsChanged` (may be null) says whether they changed (or were
/// not known before).
void ZemRenderedLayers_update(ZemRenderedLayers target, ZemRenderedLayers latest, bool *renderingDimensionsChanged);
/// False, outputs untouched, without dimensions; the outputs may be null.
bool ZemRenderedLayers_getRenderingDimensions(ZemRenderedLayers renderedLayers, uint64_t *pixelsWide,
                                              uint64_t *pixelsHigh, float *backingScaleFactor);
void ZemRenderedLayers_setRenderingDimensions(ZemRenderedLayers renderedLayers, uint64_t pixelsWide,
                                              uint64_t pixelsHigh, float backingScaleFactor);

// ---- finding layers ----

/// The first layer of that name (or id) in depth-first order from the root (lent); the groups
/// from the root down to its parent are appended to `ancestors` (a list the caller made, may
/// be null). False when there is none.
/// `ancestors` is borrowed (the groups appended are retained by the list).
bool ZemRenderedLayers_findLayer(ZemRenderedLayers renderedLayers, ZemText name, ZemList_ZemSceneObject ancestors,
                                 ZemSceneObject *layer);
bool ZemRenderedLayers_findLayerId(ZemRenderedLayers renderedLayers, uint64_t id, ZemList_ZemSceneObject ancestors,
                                   ZemSceneObject *layer);

// ---- geometry ----

/// The first four mesh vertices (lower left, lower right, upper left, upper right for quads);
/// false without a mesh of at least four vertices.
bool ZemRenderedLayers_getLayerCorners(ZemSceneObject layer, ZemPoint3d corners[4]);
/// The mean of the four corners.
ZemPoint3d ZemRenderedLayers_getQuadCenter(const ZemPoint3d corners[4]);
/// The layer's quad under `matrix` (its composite matrix): centre and corners in 2-D. False
/// when the layer has no quad.
bool ZemRenderedLayers_getTransformedLayer2(ZemRenderedLayers renderedLayers, const float *matrix, ZemSceneObject layer,
                                            ZemPoint2d *center, ZemPoint2d corners[4]);
/// Transforms `point` (and the four `corners`, may be null) by the layer's own matrix when
/// `includeLayer`, then by each ancestor's from the parent up to the root. For a real-size
/// layer, or a text layer that does not scale with the scene, only the point moves.
void ZemRenderedLayers_applyTransforms(ZemList_ZemSceneObject ancestors, ZemSceneObject layer, ZemPoint3d *point,
                                       ZemPoint3d *corners, bool includeLayer);
/// The layer's quad (or, with `includeChildren`, its bounding rectangle's corners) placed by
/// the ancestors: centre and corners in 2-D. The corners are NaN when it fails.
bool ZemRenderedLayers_getTransformedLayer(ZemRenderedLayers renderedLayers, ZemList_ZemSceneObject ancestors,
                                           ZemSceneObject layer, bool includeChildren, ZemPoint2d *center,
                                           ZemPoint2d corners[4]);
/// The axis-aligned box of four corners; all NaN when any coordinate is NaN.
ZemRectangle ZemRenderedLayers_getBoundingBox(const ZemPoint2d corners[4]);
/// Joins into `rectangle` the boxes of the quads of `layer` and its descendants under the
/// parent matrix; `haveRectangle` says whether `rectangle` holds one already. Answers whether
/// it holds one afterwards.
bool ZemRenderedLayers_getRectRecursive(ZemRenderedLayers renderedLayers, const float *parentMatrix,
                                        ZemSceneObject layer, ZemRectangle *rectangle, bool haveRectangle);
/// The bounding rectangle of the layer and its descendants, in its parent's coordinates;
/// false when none of them has a quad.
bool ZemRenderedLayers_getRect(ZemRenderedLayers renderedLayers, ZemSceneObject layer, ZemRectangle *rectangle);
/// A point of the layer's space (scaled by its shader's object scale) in composition
/// coordinates; false without a shader.
bool ZemRenderedLayers_getTransformedPoint(ZemRenderedLayers renderedLayers, ZemList_ZemSceneObject ancestors,
                                           ZemSceneObject layer, ZemPoint2d point, ZemPoint2d *result);
/// A composition point in the layer's space (divided by its shader's object scale).
bool ZemRenderedLayers_getInverseTransformedPoint(ZemRenderedLayers renderedLayers, ZemList_ZemSceneObject ancestors,
                                                  ZemSceneObject layer, ZemPoint2d point, ZemPoint2d *result);
/// A composition point in the space in which the layer's own transform is expressed (through
/// its ancestors only); false, nothing written, when no layer has that id.
bool ZemRenderedLayers_getInverseTransformedPointLayer(ZemRenderedLayers renderedLayers, uint64_t layerId,
                                                       ZemPoint2d point, ZemPoint2d *result);
/// The size of a text in composition units, (0, 0) when it cannot be known (no rendering
/// size for a text that does not scale with the scene, or a text that lays out to nothing).
ZemPoint2d ZemRenderedLayers_getTextSize(ZemRenderedLayers renderedLayers, ZemText text, bool scaleWithScene,
                                         float verticalScale, float rotation, float wrapWidth, ZemFont font);

// ---- hit-testing ----

/// Whether `point` lies in the quad, tested as the triangles (c0, c1, c2) and (c3, c2, c1);
/// points on an edge are inside; a quad of no area holds nothing.
bool ZemRenderedLayers_isPointInQuad(const ZemPoint2d corners[4], ZemPoint2d point);
/// Whether `point` hits the layer or, failing that, one of its descendants, under the parent
/// matrix.
bool ZemRenderedLayers_isPointInLayerRecursive(ZemRenderedLayers renderedLayers, const float *parentMatrix,
                                               ZemSceneObject layer, ZemPoint2d point);
/// Whether a composition point hits the named layer (the first of that name) or one of its
/// descendants; false outside the rendering, without dimensions, or when no layer has that
/// name (or id).
bool ZemRenderedLayers_isPointInLayer(ZemRenderedLayers renderedLayers, ZemText layerName, ZemPoint2d point);
bool ZemRenderedLayers_isPointInLayerId(ZemRenderedLayers renderedLayers, uint64_t layerId, ZemPoint2d point);

/// Which interactions fall in the layer with that id (all false when there are none): any at
/// all (hover), any pressed, any whose last change was a release, any a click.
void ZemRenderedLayers_getEventsInLayer(ZemRenderedLayers renderedLayers, uint64_t layerId, bool *anyHover,
                                        bool *anyPressed, bool *anyReleased, bool *anyClicked);

// ---- forms ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemRenderedLayers_makeFromJson`: a new value (no reference held); missing keys keep the
///  empty value's fields. Dimensions count as known when both sizes are non-zero. `js` is
///  borrowed.
/// - `ZemRenderedLayers_getJson`: a new JSON object the caller puts: {"rootSceneObject",
///  "pixelsWide", "pixelsHigh", "backingScaleFactor", "window", "interactions"}, each only
///  when known. A window is read back only while it is a live window of this process.
/// - `ZemRenderedLayers_getSummary`: HTML the caller frees: the window's summary, the size,
///  the root's summary (each when known).
/// - `ZemRenderedLayers_getString`: new text the caller frees.
/// - `ZemRenderedLayers_retain`, `ZemRenderedLayers_release`: a reference on the value;
///  null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemRenderedLayers)

#ifdef __cplusplus
}
#endif
