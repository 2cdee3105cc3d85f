/**
 * Anchoring and measuring layers: the rectangle a layer and its descendants cover, and the
 * group that places a layer by a point of that rectangle. Text layers are measured with the
 * text layout of library/ZemImageTextCache.h, so these live in the library rather than with
 * the layer type.
 *
 * Ownership: `ZemLayer_setAnchor` changes the layer it is given (callers pass layers they
 * just made) and returns it, or a new group holding it, with no reference held.
 */
#pragma once

#include <stdint.h>

#include "type/ZemAnchor.h"
#include "type/ZemLayer.h"
#include "type/ZemRectangle.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The layer itself for the centred anchor. Otherwise a new group that takes the layer's
/// transform and name and holds the layer, moved so that the anchor point of its bounding
/// rectangle lies where its centre was; the layer itself loses its transform and is renamed
/// "<name> (Child)" ("(null) (Child)" for an unnamed layer). Viewport sizes are pixels, -1
/// when unknown.
/// Ownership: the layer itself (not retained), or a new group with no reference held that retains
/// the layer.
ZemLayer ZemLayer_setAnchor(ZemLayer layer, ZemAnchor anchor, int64_t viewportWidth, int64_t viewportHeight,
                            double backingScaleFactor);
/// The rectangle the layer and its descendants cover, in the coordinates of the layer's
/// parent; the empty rectangle (centre NaN, size 0) when nothing is visible.
ZemRectangle ZemLayer_getBoundingRectangle(ZemLayer layer, int64_t viewportWidth, int64_t viewportHeight,
                                           double backingScaleFactor);

#ifdef __cplusplus
}
#endif
