/**
 * Node class "zem.image.get.width" (Get Image Width). Stateless.
 */
#pragma once

#include "type/ZemImage.h"
#include "type/ZemInteger.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_image_get_width__moduleDetails;

/// When the image is not null: *width := its pixel width; a null image leaves it as it was.
void zem_image_get_width__nodeEvent(ZemImage image, ZemInteger *width);

#ifdef __cplusplus
}
#endif
