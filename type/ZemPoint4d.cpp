/*
 * Defines the four-dimensional point's equality test and leaves the shared point functions to the
 * closing macro.
 */
#include "type/ZemPoint4d.h"

#include "type/ZemPoint_internal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemPoint4d.h"

extern "C" {

const char *ZemPoint4d__moduleDetails =
    "{\"title\":\"4D Point\",\"description\":\"A floating-point 4-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemPoint4d\",\"ZemReal\",\"ZemText\",],}";

bool ZemPoint4d_areEqual(ZemPoint4d a, ZemPoint4d b)
{
    return zem::internal::pointsAreEqualAsReals(a, b);
}

// ZemReal handles each component in both directions, which lets NaN and infinities travel as
// strings.
ZEM_POINT_COMMON(ZemPoint4d, ZemReal_makeFromJson, ZemReal_getJson)
}
