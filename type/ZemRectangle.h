/**
 * An axis-aligned two-dimensional box: a center and a size (width, height), single
 * precision, passed by value. The left edge is center.x - width/2, the top edge
 * center.y + height/2 (y up). A plain value; all functions are pure and thread-safe.
 *
 * JSON: {"center": point, "size": point}, each point in any form `ZemPoint2d` reads.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>

#include "type/ZemPoint2d.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    ZemPoint2d center;
    ZemPoint2d size;
} ZemRectangle;

extern const char *ZemRectangle__moduleDetails;

static inline ZemRectangle ZemRectangle_make(float centerX, float centerY, float width, float height)
{
    ZemRectangle r = {{centerX, centerY}, {width, height}};
    return r;
}

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemRectangle_makeFromJson`: Never fails; `js` is borrowed and may be null (giving the
///  all-zero rectangle).
/// - `ZemRectangle_getSummary`: "width×height @ x,y"; new text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemRectangle)

/// Centers and sizes equal as 2D points (each component within 0.00001).
bool ZemRectangle_areEqual(ZemRectangle a, ZemRectangle b);
/// Centers compared first, then sizes.
bool ZemRectangle_isLessThan(ZemRectangle a, ZemRectangle b);

// ---- geometry ----

/// Whether the point lies inside or on an edge.
bool ZemRectangle_isPointInside(ZemRectangle rectangle, ZemPoint2d point);
/// The overlap of two rectangles; the all-zero rectangle when they only touch, overlap by
/// less than 0.00001 or are apart.
ZemRectangle ZemRectangle_intersection(ZemRectangle a, ZemRectangle b);
/// The smallest rectangle enclosing both (a zero-size rectangle counts as its center).
ZemRectangle ZemRectangle_union(ZemRectangle a, ZemRectangle b);

#ifdef __cplusplus
}
#endif
