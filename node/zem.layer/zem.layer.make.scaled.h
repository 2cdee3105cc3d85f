/**
 * "Make Image Layer (Scaled)": an image as a layer of a given width (or height), centre,
 * rotation and opacity, anchored at one of its corners or edges. Each node keeps one
 * scene-object id for every layer it makes, so its layers are the same object from frame to
 * frame. Threads: the node's event runs under its node lock.
 */
#pragma once

#include "type/ZemAnchor.h"
#include "type/ZemImage.h"
#include "type/ZemLayer.h"
#include "type/ZemOrientation.h"
#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_layer_make_scaled__moduleDetails;

/// The node's id (a plain integer held in the instance holder).
uint64_t zem_layer_make_scaled__nodeInstanceInit(void);
/// `*layer` := the new layer (no reference held), carrying the node's id. `image` is borrowed
/// (the layer retains it).
void zem_layer_make_scaled__nodeInstanceEvent(void **instance, ZemImage image, ZemAnchor anchor, ZemPoint2d center,
                                              ZemReal rotation, ZemReal width, ZemOrientation fixed, ZemReal opacity,
                                              ZemLayer *layer);

#ifdef __cplusplus
}
#endif
