/*
 * Builds a point from two reals and overwrites the caller's output.
 */
#include "node/zem.point/zem.point.make.ZemPoint2d.h"

const char *zem_point_make_ZemPoint2d__moduleDetails =
    "{\"title\":\"Make 2D Point\",\"keywords\":[\"xy\",\"cartesian\",\"euler\",\"coordinates\",\"vector\"],"
    "\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[]}}";

// `point` must not be null; an x of 16777217 is stored as 16777216.
void zem_point_make_ZemPoint2d__nodeEvent(ZemReal x, ZemReal y, ZemPoint2d *point)
{
    *point = ZemPoint2d_make((float)x, (float)y);
}
