/**
 * A two-dimensional transform: translation, rotation about z in radians (positive turns
 * the x axis toward the y axis) and two-axis scale; applied as scale, then rotation, then
 * translation. A plain value passed by value; all functions are pure and thread-safe.
 *
 * JSON: the string "identity", or {"translation": [x, y], "rotation": radians,
 * "scale": [x, y]}.
 */
#pragma once

#include <json-c/json.h>

#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    ZemPoint2d translation;
    double rotation;
    ZemPoint2d scale;
} ZemTransform2d;

extern const char *ZemTransform2d__moduleDetails;

/// Translation (0, 0), rotation 0, scale (1, 1).
ZemTransform2d ZemTransform2d_makeIdentity(void);
ZemTransform2d ZemTransform2d_make(ZemPoint2d translation, double rotation, ZemPoint2d scale);

// ---- protocol ----

/// Never fails; `js` is borrowed and may be null (giving the identity). Members of the wrong
/// JSON type count as absent.
ZemTransform2d ZemTransform2d_makeFromJson(json_object *js);
json_object *ZemTransform2d_getJson(ZemTransform2d transform);
/// HTML text, or "identity transform (no change)"; new text, the caller frees it.
char *ZemTransform2d_getSummary(ZemTransform2d transform);
ZemTransform2d ZemTransform2d_makeFromString(const char *text);
char *ZemTransform2d_getString(ZemTransform2d transform);
void ZemTransform2d_retain(ZemTransform2d transform);
void ZemTransform2d_release(ZemTransform2d transform);

// ---- mapping points ----

ZemPoint2d ZemTransform2d_transform_ZemPoint2d(ZemPoint2d point, ZemTransform2d transform);
/// z is scaled by 1 and not translated.
ZemPoint3d ZemTransform2d_transform_ZemPoint3d(ZemPoint3d point, ZemTransform2d transform);

#ifdef __cplusplus
}
#endif
