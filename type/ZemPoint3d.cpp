/*
 * Defines the three-dimensional point's equality test and leaves the shared point functions to the
 * closing macro.
 */
#include "type/ZemPoint3d.h"

#include "type/ZemPoint_internal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemPoint3d.h"

extern "C" {

const char *ZemPoint3d__moduleDetails =
    "{\"title\":\"3D Point\",\"description\":\"A floating-point 3-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemPoint3d\",\"ZemBoolean\",\"ZemReal\",\"ZemText\",],}";

bool ZemPoint3d_areEqual(ZemPoint3d a, ZemPoint3d b)
{
    return zem::internal::pointsAreEqualAsReals(a, b);
}

// Components pass through json-c directly, not through ZemReal as in the 2D and 4D points; the
// float widens to double.
ZEM_POINT_COMMON(ZemPoint3d, json_object_get_double, [](float c) { return json_object_new_double(c); })
}
