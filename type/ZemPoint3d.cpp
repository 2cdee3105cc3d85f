#include "type/ZemPoint3d.h"

#include "type/ZemPoint_internal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemPoint3d.h"

extern "C" {

const char *ZemPoint3d__moduleDetails =
    "{\"title\":\"3D Point\",\"description\":\"A floating-point 3-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemPoint3d\",\"ZemBoolean\",\"ZemReal\",\"ZemText\",],}";

ZemPoint3d ZemPoint3d_makeFromJson(json_object *js)
{
    return zem::internal::pointFromJson<ZemPoint3d>(js, json_object_get_double);
}

json_object *ZemPoint3d_getJson(ZemPoint3d point)
{
    return zem::internal::pointToJson(point, [](float c) { return json_object_new_double(c); });
}

bool ZemPoint3d_areEqual(ZemPoint3d a, ZemPoint3d b)
{
    return zem::internal::pointsAreEqualAsReals(a, b);
}

ZEM_POINT_COMMON(ZemPoint3d)

}
