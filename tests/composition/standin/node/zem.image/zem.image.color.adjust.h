// Test stand-in of the colour-adjust node class: the adjusted image is a new image of the
// same size (no GL work).
#pragma once

#include "type/ZemImage.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

void *zem_image_color_adjust__nodeInstanceInit(void);
void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage);
void zem_image_color_adjust__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
