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
#include "type/ZemTypeProtocol.h"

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

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemTransform2d_makeFromJson`: Never fails; `js` is borrowed and may be null (giving the
///  identity). Members of the wrong JSON type count as absent.
/// - `ZemTransform2d_getSummary`: HTML text, or "identity transform (no change)"; new text, the
///  caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemTransform2d)

// ---- mapping points ----

ZemPoint2d ZemTransform2d_transform_ZemPoint2d(ZemPoint2d point, ZemTransform2d transform);
/// z is scaled by 1 and not translated.
ZemPoint3d ZemTransform2d_transform_ZemPoint3d(ZemPoint3d point, ZemTransform2d transform);

#ifdef __cplusplus
}
#endif
