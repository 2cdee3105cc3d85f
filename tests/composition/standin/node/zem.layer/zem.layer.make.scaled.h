// Test stand-in of the scaled-layer node class: a layer around the image, with the node's id.
#pragma once

#include <stdint.h>

#include "type/ZemAnchor.h"
#include "type/ZemImage.h"
#include "type/ZemLayer.h"
#include "type/ZemOrientation.h"
#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

uint64_t zem_layer_make_scaled__nodeInstanceInit(void);
void zem_layer_make_scaled__nodeInstanceEvent(void **instance, ZemImage image, ZemAnchor anchor, ZemPoint2d center,
                                              ZemReal rotation, ZemReal width, ZemOrientation fixed, ZemReal opacity,
                                              ZemLayer *layer);

#ifdef __cplusplus
}
#endif
