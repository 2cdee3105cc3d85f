/*
 * Converts a plain 2D transform to and from JSON and display text, and maps points with it.
 * Parsing begins from the identity and overwrites it with the members it finds, so partial input
 * still yields a complete value. JSON output and the summary share one tolerance test that
 * shortens a near-identity to a fixed string. Point mapping has no arithmetic here: it converts to
 * the 3D transform and uses its functions.
 */
#include "type/ZemTransform2d.h"

#include <cmath>

#include "type/ZemText.h"
#include "type/ZemTransform.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"

using namespace zem::internal;

namespace {

const float identityTolerance = 0.00001f;

/// Elements 0 and 1 of an array member (missing elements 0); `fallback` when the member is
/// absent or not an array.
ZemPoint2d readPoint(json_object *js, ZemPoint2d fallback)
{
    float v[2] = {0, 0};
    if (!readFloatArray(js, v, 2))
        return fallback;
    return ZemPoint2d_make(v[0], v[1]);
}

// Each component is compared with an absolute tolerance, and a NaN fails its comparison, so it
// counts as not identity. Rotation is not reduced by whole turns: 6.283 radians fails the test
// although it moves points hardly at all.
bool isIdentity(const ZemTransform2d &t)
{
    return std::fabs(t.translation.x) < identityTolerance && std::fabs(t.translation.y) < identityTolerance &&
           std::fabs(t.scale.x - 1.0) < identityTolerance && std::fabs(t.scale.y - 1.0) < identityTolerance &&
           std::fabs(t.rotation) < identityTolerance;
}

json_object *newPair(ZemPoint2d p)
{
    // The array takes over the reference to each number added, so only the array itself is left
    // for the caller to put or hand on.
    json_object *array = json_object_new_array();
    json_object_array_add(array, json_object_new_double(p.x));
    json_object_array_add(array, json_object_new_double(p.y));
    return array;
}

}  // namespace

extern "C" {

const char *ZemTransform2d__moduleDetails =
    "{\"title\":\"2D Transform\",\"description\":\"A 2D transformation (scale, rotation, translation).\","
    "\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemPoint2d\",\"ZemReal\",\"ZemText\",\"ZemTransform\",]}";

ZemTransform2d ZemTransform2d_makeIdentity(void)
{
    return ZemTransform2d_make(ZemPoint2d_make(0, 0), 0, ZemPoint2d_make(1, 1));
}

ZemTransform2d ZemTransform2d_make(ZemPoint2d translation, double rotation, ZemPoint2d scale)
{
    ZemTransform2d t = {translation, rotation, scale};
    return t;
}

ZemTransform2d ZemTransform2d_makeFromJson(json_object *js)
{
    ZemTransform2d t = ZemTransform2d_makeIdentity();
    // Members of the wrong JSON type count as absent: a runner can set this type on a port.
    if (json_object *rotation = member(js, "rotation"))
        t.rotation = json_object_get_double(rotation);
    t.translation = readPoint(member(js, "translation"), t.translation);
    // The identity value survives only when the whole member is unusable: no "scale" keeps (1, 1),
    // but "scale": [2] gives (2, 0).
    t.scale = readPoint(member(js, "scale"), t.scale);
    return t;
}

json_object *ZemTransform2d_getJson(ZemTransform2d t)
{
    // Deviations below the tolerance are dropped here, so a translation of 0.000001 with all else
    // at identity reads back as exactly 0.
    if (isIdentity(t))
        return json_object_new_string("identity");
    json_object *js = json_object_new_object();
    json_object_object_add(js, "translation", newPair(t.translation));
    json_object_object_add(js, "rotation", json_object_new_double(t.rotation));
    json_object_object_add(js, "scale", newPair(t.scale));
    return js;
}

char *ZemTransform2d_getSummary(ZemTransform2d t)
{
    if (isIdentity(t))
        return ZemText_format("identity transform (no change)");
    // Rotation is stored in radians but shown in degrees: 1.570796 * 180 / pi prints as 90.
    return ZemText_format("<div>translation (%g, %g)</div><div>rotation %g\u00b0</div><div>scale (%g, %g)</div>",
                          (double)t.translation.x, (double)t.translation.y, t.rotation * 180 / 3.141592653589793,
                          (double)t.scale.x, (double)t.scale.y);
}

ZemTransform2d ZemTransform2d_makeFromString(const char *text)
{
    return makeFromJsonText<ZemTransform2d>(text, ZemTransform2d_makeFromJson);
}

char *ZemTransform2d_getString(ZemTransform2d t)
{
    return jsonText(t, ZemTransform2d_getJson);
}

void ZemTransform2d_retain(ZemTransform2d t) {}
void ZemTransform2d_release(ZemTransform2d t) {}

ZemPoint2d ZemTransform2d_transform_ZemPoint2d(ZemPoint2d point, ZemTransform2d t)
{
    return ZemTransform_transform_ZemPoint2d(point, ZemTransform_makeFrom2d(t));
}

ZemPoint3d ZemTransform2d_transform_ZemPoint3d(ZemPoint3d point, ZemTransform2d t)
{
    return ZemTransform_transform_ZemPoint3d(point, ZemTransform_makeFrom2d(t));
}
}
