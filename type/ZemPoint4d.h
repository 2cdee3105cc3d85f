/**
 * A four-dimensional point: x, y, z, w single-precision floats in a 16-byte, 16-byte-aligned
 * vector, passed by value. A plain value: retain and release do nothing. Every function is
 * pure and thread-safe.
 *
 * JSON forms read: an array [x, y, z, w], a string "x, y, z, w", or an object with
 * "x"/"X" ... "w"/"W" (each read as a real). Written: the object {"x", "y", "z", "w"}, NaN
 * and the infinities as strings.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((aligned(16))) {
    float x, y, z, w;
} ZemPoint4d;

struct ZemList_ZemPoint4d_struct;
typedef struct ZemList_ZemPoint4d_struct *ZemList_ZemPoint4d;

extern const char *ZemPoint4d__moduleDetails;

static inline ZemPoint4d ZemPoint4d_make(float x, float y, float z, float w)
{
    ZemPoint4d p = {x, y, z, w};
    return p;
}

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemPoint4d_makeFromJson`: Never fails; `js` is borrowed and may be null (giving (0, 0, 0,
///  0)).
/// - `ZemPoint4d_getSummary`: "%g, %g, %g, %g"; new text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemPoint4d)

bool ZemPoint4d_areEqual(ZemPoint4d a, ZemPoint4d b);
bool ZemPoint4d_isLessThan(ZemPoint4d a, ZemPoint4d b);

// ---- lists (a null list counts as empty) ----

/// Whether, for every component, the items' spread (maximum minus minimum, NaN ignored) is
/// at most the tolerance's component; true for fewer than two items.
bool ZemPoint4d_areEqualListWithinTolerance(ZemList_ZemPoint4d list, ZemPoint4d tolerance);
/// The first smallest item under `isLessThan`, its 1-based position written to `position`
/// (may be null); the zero point and position 0 for an empty list.
ZemPoint4d ZemPoint4d_minList(ZemList_ZemPoint4d list, uint64_t *position);
/// The first largest item, likewise.
ZemPoint4d ZemPoint4d_maxList(ZemList_ZemPoint4d list, uint64_t *position);
/// The per-component mean in single precision; the zero point for an empty list.
ZemPoint4d ZemPoint4d_average(ZemList_ZemPoint4d list);

// ---- ranges and random points ----

bool ZemPoint4d_isWithinRange(ZemPoint4d point, ZemPoint4d minimum, ZemPoint4d maximum);
ZemPoint4d ZemPoint4d_random(ZemPoint4d minimum, ZemPoint4d maximum);
ZemPoint4d ZemPoint4d_randomWithState(unsigned short state[3], ZemPoint4d minimum, ZemPoint4d maximum);

#ifdef __cplusplus
}
#endif
