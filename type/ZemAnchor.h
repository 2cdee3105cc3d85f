/**
 * An anchor: a horizontal alignment (bits 0-1) and a vertical alignment (bits 2-3) packed
 * into a signed 64-bit integer, anchor = horizontal + 4 × vertical (so 5 is centered).
 * JSON: the string "horizontal-vertical" ("left-top", "center-center", ...); reading also
 * takes an object {"horizontalAlignment", "verticalAlignment"} whose missing parts are
 * center. A plain value; all functions are pure and thread-safe.
 */
#pragma once

#include "type/ZemEnumeration.h"
#include "type/ZemHorizontalAlignment.h"
#include "type/ZemPoint2d.h"
#include "type/ZemVerticalAlignment.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t ZemAnchor;

extern const char *ZemAnchor__moduleDetails;

static inline ZemAnchor ZemAnchor_make(ZemHorizontalAlignment horizontal, ZemVerticalAlignment vertical)
{
    return (ZemAnchor)horizontal + 4 * (ZemAnchor)vertical;
}

/// The centered anchor, 5.
static inline ZemAnchor ZemAnchor_makeCentered(void)
{
    return ZemAnchor_make(ZemHorizontalAlignment_Center, ZemVerticalAlignment_Center);
}

static inline ZemHorizontalAlignment ZemAnchor_getHorizontal(ZemAnchor anchor)
{
    return (ZemHorizontalAlignment)(anchor & 3);
}

static inline ZemVerticalAlignment ZemAnchor_getVertical(ZemAnchor anchor)
{
    return (ZemVerticalAlignment)((anchor >> 2) & 3);
}

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemAnchor)
/// 0, 1, 2, 4, 5, 6, 8, 9, 10: every horizontal alignment within each vertical one.
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemAnchor)

/// Bits 0-3 equal (higher bits ignored).
bool ZemAnchor_areEqual(ZemAnchor a, ZemAnchor b);
/// True only when both the horizontal and the vertical part of `a` are less than those of
/// `b` (not a strict weak order).
bool ZemAnchor_isLessThan(ZemAnchor a, ZemAnchor b);

/// The vector from the anchor point to the centre of a box one unit wide and high, y up:
/// x 0.5 for left, 0 for center, -0.5 for right; y -0.5 for top, 0 for center, 0.5 for bottom.
ZemPoint2d ZemAnchor_getOffset(ZemAnchor anchor);

#ifdef __cplusplus
}
#endif
