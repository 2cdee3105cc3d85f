/**
 * A two-dimensional point: two single-precision floats x, y, passed by value. A plain value:
 * retain and release do nothing. Every function is pure (the seeded random draw changes
 * only the caller's state) and may be called from any thread.
 *
 * JSON forms read: an array [x, y] (missing elements 0, extra ignored), a string "x, y", or
 * an object with "x" or "X" and "y" or "Y" (each read as a real, so "nan" and "inf" are
 * understood). Written: the object {"x", "y"}, NaN and the infinities as strings.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemReal.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    float x, y;
} ZemPoint2d;

struct ZemList_ZemPoint2d_struct;
typedef struct ZemList_ZemPoint2d_struct *ZemList_ZemPoint2d;

extern const char *ZemPoint2d__moduleDetails;

static inline ZemPoint2d ZemPoint2d_make(float x, float y)
{
    ZemPoint2d p = {x, y};
    return p;
}

/// Each component times `factor`.
static inline ZemPoint2d ZemPoint2d_multiply(ZemPoint2d point, float factor)
{
    return ZemPoint2d_make(point.x * factor, point.y * factor);
}

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemPoint2d_makeFromJson`: Never fails; `js` is borrowed and may be null (giving (0, 0)).
/// - `ZemPoint2d_getJson`: A new JSON object; the caller puts it.
/// - `ZemPoint2d_getSummary`: "%g, %g"; new text, the caller frees it.
/// - `ZemPoint2d_getString`: New text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemPoint2d)

/// Both component differences, in single precision, strictly below 0.00001.
bool ZemPoint2d_areEqual(ZemPoint2d a, ZemPoint2d b);
/// Lexicographic over x, then y (plain less-than; false for equal points).
bool ZemPoint2d_isLessThan(ZemPoint2d a, ZemPoint2d b);

// ---- lists (a null list counts as empty) ----

/// Whether, for every component, the items' spread (maximum minus minimum, NaN ignored) is
/// at most the tolerance's component; true for fewer than two items.
bool ZemPoint2d_areEqualListWithinTolerance(ZemList_ZemPoint2d list, ZemPoint2d tolerance);
/// The first smallest item under `isLessThan`, its 1-based position written to `position`
/// (may be null); the zero point and position 0 for an empty list.
ZemPoint2d ZemPoint2d_minList(ZemList_ZemPoint2d list, uint64_t *position);
/// The first largest item, likewise.
ZemPoint2d ZemPoint2d_maxList(ZemList_ZemPoint2d list, uint64_t *position);
/// The per-component mean in single precision; the zero point for an empty list.
ZemPoint2d ZemPoint2d_average(ZemList_ZemPoint2d list);

// ---- ranges and random points ----

/// Every component within [minimum, maximum] (limits not reordered).
bool ZemPoint2d_isWithinRange(ZemPoint2d point, ZemPoint2d minimum, ZemPoint2d maximum);
/// Each component drawn uniformly between the limits' components (either order), x first.
ZemPoint2d ZemPoint2d_random(ZemPoint2d minimum, ZemPoint2d maximum);
/// The same from the caller's random state (three 16-bit words); one seed gives one sequence.
ZemPoint2d ZemPoint2d_randomWithState(unsigned short state[3], ZemPoint2d minimum, ZemPoint2d maximum);

#ifdef __cplusplus
}
#endif
