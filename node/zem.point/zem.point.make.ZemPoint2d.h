/**
 * Node class "zem.point.make.ZemPoint2d" (Make 2D Point). Stateless.
 */
#pragma once

#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_point_make_ZemPoint2d__moduleDetails;

/// *point := (x, y), each narrowed to single precision.
void zem_point_make_ZemPoint2d__nodeEvent(ZemReal x, ZemReal y, ZemPoint2d *point);

#ifdef __cplusplus
}
#endif
