/*
 * Defines the two-dimensional point's equality test and leaves the shared point functions to the
 * closing macro.
 */
#include "type/ZemPoint2d.h"

#include <cmath>

#include "type/ZemPoint_internal.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemPoint2d.h"

extern "C" {

const char *ZemPoint2d__moduleDetails =
    "{\"title\":\"2D Point\",\"description\":\"A floating-point 2-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemPoint2d\",\"ZemReal\",\"ZemText\",],}";

bool ZemPoint2d_areEqual(ZemPoint2d a, ZemPoint2d b)
{
    // Any comparison with NaN is false, so a point with a NaN component does not even equal
    // itself.
    return std::fabs(a.x - b.x) < 0.00001f && std::fabs(a.y - b.y) < 0.00001f;
}

ZEM_POINT_COMMON(ZemPoint2d, ZemReal_makeFromJson, ZemReal_getJson)
}
