/**
 * Node class "zem.transform.make.2d" (Make 2D Transform). Stateless.
 */
#pragma once

#include "type/ZemReal.h"
#include "type/ZemTransform2d.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_transform_make_2d__moduleDetails;

/// *transform := ZemTransform2d_make(translation, rotation in degrees turned to radians, scale).
void zem_transform_make_2d__nodeEvent(ZemPoint2d translation, ZemReal rotation, ZemPoint2d scale,
                                      ZemTransform2d *transform);

#ifdef __cplusplus
}
#endif
