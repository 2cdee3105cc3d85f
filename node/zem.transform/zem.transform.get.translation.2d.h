/**
 * Node class "zem.transform.get.translation.2d" (Get 2D Transform Translation). Stateless.
 */
#pragma once

#include "type/ZemPoint2d.h"
#include "type/ZemTransform2d.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_transform_get_translation_2d__moduleDetails;

/// *translation := the transform's translation.
void zem_transform_get_translation_2d__nodeEvent(ZemTransform2d transform, ZemPoint2d *translation);

#ifdef __cplusplus
}
#endif
