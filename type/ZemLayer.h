/**
 * The 2-D layer: an image, a coloured shape or a gradient on a quad, or a group of layers.
 *
 * A layer has no record of its own: it is a scene object (type/ZemSceneObject.h) of kind
 * mesh (images, shapes, gradients), group (groups, anchored layers, layers with shadows) or
 * text, and every layer handle is a scene-object handle.
 *
 * Layer coordinates: layers lie in the scene's z = 0 plane as the default camera sees it; x
 * runs from -1 at the left edge of the rendered image to 1 at its right edge and y upwards
 * from -height/width to height/width, so a layer 2 units wide fills the image's width.
 * Centres become (x, y, 0); rotations are degrees about z.
 *
 * Ownership: makers return new layers with no reference held (whoever keeps one retains
 * it); a group's child list holds one reference to each child; names are retained. Null
 * images make null layers.
 *
 * Threads: a layer may be read from several threads but changed by one at a time.
 *
 * The layers that need image processing or text layout are made and measured by the
 * library: shadows in library/ZemLayerShadow.h, anchoring and bounding rectangles in
 * library/ZemLayerBounds.h.
 */
#pragma once

#include "type/ZemAnchor.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemOrientation.h"
#include "type/ZemPoint2d.h"
#include "type/ZemRectangle.h"
#include "type/ZemSceneObject.h"
#include "type/ZemText.h"
#include "type/ZemTransform2d.h"
#include "type/ZemTypeProtocol.h"
#include "type/list/ZemList_ZemColor.h"

#include <stdbool.h>
#include <stdint.h>

struct json_object;

/// A 2-D layer: the same object as a scene object.
typedef struct ZemSceneObjectRecord *ZemLayer;
/// The list of layers (type/list/ZemList_ZemLayer.h, included at the end).
typedef struct ZemList_ZemLayer_struct *ZemList_ZemLayer;

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemLayer__moduleDetails;

// ---- image layers (null for a null image; the name may be null) ----

/// An image on a quad centred at `center`, rotated by `rotation` degrees; `fixed`
/// horizontal makes `width` the quad's width (the height follows the image's aspect
/// ratio), vertical makes it the height. `opacity` scales the image's alpha.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_make(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                       ZemOrientation fixed, double opacity);
/// An image placed by a 2-D transform: the quad's size is the transform's scale alone.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeWithTransform(ZemText name, ZemImage image, ZemTransform2d transform, double opacity);
/// An image drawn at its own pixel size; non-zero `preservePhysicalSize` keeps its size in
/// points on screens of other pixel densities.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeRealSize(ZemText name, ZemImage image, ZemPoint2d center, double opacity,
                               uint64_t preservePhysicalSize);
// ---- shape and gradient layers ----

/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeColor(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                            double height);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeOval(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                           double height, double sharpness);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeCheckmark(ZemText name, ZemColor fillColor, ZemColor outlineColor, double outlineThickness,
                                ZemPoint2d center, double rotation, double width, double height);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeRoundedRectangle(ZemText name, ZemColor color, ZemPoint2d center, double rotation, double width,
                                       double height, double sharpness, double roundness);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeLinearGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d start, ZemPoint2d end,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeRadialGradient(ZemText name, ZemList_ZemColor colors, ZemPoint2d gradientCenter, double radius,
                                     ZemPoint2d center, double rotation, double width, double height,
                                     double noiseAmount);

// ---- groups ----

/// A layer of kind empty.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeEmpty(void);
/// A group with `transform` whose children are the list's layers in list order (each
/// retained by the group). A null item stays in the list and is skipped by walks and by the
/// renderer; a null list gives an empty group.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeGroup(ZemList_ZemLayer layers, ZemTransform2d transform);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeGroup2(ZemLayer layer1, ZemLayer layer2, ZemTransform2d transform);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the
/// layer retains what it keeps).
ZemLayer ZemLayer_makeGroup3(ZemLayer layer1, ZemLayer layer2, ZemLayer layer3, ZemTransform2d transform);
/// A new list of the layer's children in order (each retained by the list), or null when
/// the layer has none (not a group, or an empty one).
ZemList_ZemLayer ZemLayer_getChildLayers(ZemLayer layer);

// ---- identity and references ----

uint64_t ZemLayer_getId(ZemLayer layer);
void ZemLayer_setId(ZemLayer layer, uint64_t id);
bool ZemLayer_isPopulated(ZemLayer layer);

// ---- protocol and forms (a layer's forms are its scene object's) ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemLayer_makeFromJson`, `ZemLayer_getJson`, `ZemLayer_getSummary`: those of
///   type/ZemSceneObject.h; a new layer with no reference held (or null), a new JSON object
///   the caller puts, new heap text the caller frees.
/// - `ZemLayer_makeFromString`: the layer of a JSON text; null when the text is not JSON or
///   names no layer.
/// - `ZemLayer_getString`: the plain JSON text of the layer (new heap memory the caller
///   frees); "null" for null.
/// - `ZemLayer_retain`, `ZemLayer_release`: null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemLayer)

#ifdef __cplusplus
}
#endif

#include "type/list/ZemList_ZemLayer.h"
