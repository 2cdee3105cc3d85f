// Test stand-in of the render node class: a new image of the requested size (null for a
// size of 0 or less), without drawing.
#pragma once

#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemInteger.h"
#include "type/ZemMultisample.h"
#include "type/list/ZemList_ZemLayer.h"

#ifdef __cplusplus
extern "C" {
#endif

void *zem_layer_render_image2__nodeInstanceInit(void);
void zem_layer_render_image2__nodeInstanceEvent(void **instance, ZemList_ZemLayer layers, ZemInteger width,
                                                ZemInteger height, ZemImageColorDepth colorDepth,
                                                ZemMultisample multisampling, ZemImage *image);
void zem_layer_render_image2__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
