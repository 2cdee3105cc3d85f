#include "type/ZemPoint4d.h"

#include "type/ZemPoint_internal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemPoint4d.h"

extern "C" {

const char *ZemPoint4d__moduleDetails =
    "{\"title\":\"4D Point\",\"description\":\"A floating-point 4-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemPoint4d\",\"ZemReal\",\"ZemText\",],}";

ZemPoint4d ZemPoint4d_makeFromJson(json_object *js)
{
    return zem::internal::pointFromJson<ZemPoint4d>(js, ZemReal_makeFromJson);
}

json_object *ZemPoint4d_getJson(ZemPoint4d point)
{
    return zem::internal::pointToJson(point, ZemReal_getJson);
}

bool ZemPoint4d_areEqual(ZemPoint4d a, ZemPoint4d b)
{
    return zem::internal::pointsAreEqualAsReals(a, b);
}

ZEM_POINT_COMMON(ZemPoint4d)

}
