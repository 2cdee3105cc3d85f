/**
 * "Render Layers to Image": a list of layers rendered as one group by the node's scene
 * renderer into a new image of the requested size, colour depth and multisampling.
 * Threads: the node's event runs under its node lock; the renderer guards its GL work.
 */
#pragma once

#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemInteger.h"
#include "type/ZemMultisample.h"
#include "type/list/ZemList_ZemLayer.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_layer_render_image2__moduleDetails;

/// New instance data: a record holding the node's scene renderer. Ownership: registered with
/// the heap with no reference held; the composition retains it and releases it after fini.
void *zem_layer_render_image2__nodeInstanceInit(void);
/// `*image` := the rendered image (new, no reference held), or null when the size is 0,
/// negative or beyond what GL can make. `layers` is borrowed.
void zem_layer_render_image2__nodeInstanceEvent(void **instance, ZemList_ZemLayer layers, ZemInteger width,
                                                ZemInteger height, ZemImageColorDepth colorDepth,
                                                ZemMultisample multisampling, ZemImage *image);
/// Releases the record's renderer; the record itself goes with its last release.
void zem_layer_render_image2__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
