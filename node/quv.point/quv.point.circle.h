/**
 * Node class "quv.point.circle" (Make Points along Circle). Stateless.
 */
#pragma once

#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/list/ZemList_ZemPoint2d.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *quv_point_circle__moduleDetails;

/// *positions := a new unretained list of `sides` points on the circle of `radius` about the
/// origin, the first at (radius, 0), going counter-clockwise; when `closeCircle` is true,
/// item 1 is appended once more. Sides 0 or fewer give no points on the circle.
void quv_point_circle__nodeEvent(ZemReal radius, ZemInteger sides, ZemBoolean closeCircle,
                                 ZemList_ZemPoint2d *positions);

#ifdef __cplusplus
}
#endif
