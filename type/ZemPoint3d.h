/**
 * A three-dimensional point: x, y, z single-precision floats in a 16-byte, 16-byte-aligned
 * four-lane vector (the fourth lane is padding and never read), passed by value. A plain
 * value: retain and release do nothing. Every function is pure and thread-safe.
 *
 * JSON forms read: an array [x, y, z], a string "x, y, z", or an object with "x"/"X",
 * "y"/"Y", "z"/"Z" (each read with json-c's double reading). Written: the object
 * {"x", "y", "z"} of plain JSON reals.
 */
#pragma once

#include <json-c/json.h>
#include <math.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((aligned(16))) {
    float x, y, z;
} ZemPoint3d;

struct ZemList_ZemPoint3d_struct;
typedef struct ZemList_ZemPoint3d_struct *ZemList_ZemPoint3d;

extern const char *ZemPoint3d__moduleDetails;

static inline ZemPoint3d ZemPoint3d_make(float x, float y, float z)
{
    ZemPoint3d p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

/// The Euclidean distance in single precision (squares summed x, then y, then z).
static inline float ZemPoint3d_distance(ZemPoint3d a, ZemPoint3d b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

/// Each component divided by the vector's length, single precision; a zero vector gives NaN.
static inline ZemPoint3d ZemPoint3d_normalize(ZemPoint3d a)
{
    float length = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    return ZemPoint3d_make(a.x / length, a.y / length, a.z / length);
}

/// a × b in single precision.
static inline ZemPoint3d ZemPoint3d_crossProduct(ZemPoint3d a, ZemPoint3d b)
{
    return ZemPoint3d_make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemPoint3d_makeFromJson`: Never fails; `js` is borrowed and may be null (giving (0, 0,
///  0)).
/// - `ZemPoint3d_getJson`: A new JSON object; the caller puts it.
/// - `ZemPoint3d_getSummary`: "%g, %g, %g"; new text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemPoint3d)

/// Every component equal as reals (within 0.00001; NaN never equal).
bool ZemPoint3d_areEqual(ZemPoint3d a, ZemPoint3d b);
/// Lexicographic over x, y, z.
bool ZemPoint3d_isLessThan(ZemPoint3d a, ZemPoint3d b);

// ---- lists (a null list counts as empty) ----

/// Whether, for every component, the items' spread (maximum minus minimum, NaN ignored) is
/// at most the tolerance's component; true for fewer than two items.
bool ZemPoint3d_areEqualListWithinTolerance(ZemList_ZemPoint3d list, ZemPoint3d tolerance);
/// The first smallest item under `isLessThan`, its 1-based position written to `position`
/// (may be null); the zero point and position 0 for an empty list.
ZemPoint3d ZemPoint3d_minList(ZemList_ZemPoint3d list, uint64_t *position);
/// The first largest item, likewise.
ZemPoint3d ZemPoint3d_maxList(ZemList_ZemPoint3d list, uint64_t *position);
/// The per-component mean in single precision; the zero point for an empty list.
ZemPoint3d ZemPoint3d_average(ZemList_ZemPoint3d list);

// ---- ranges and random points ----

bool ZemPoint3d_isWithinRange(ZemPoint3d point, ZemPoint3d minimum, ZemPoint3d maximum);
ZemPoint3d ZemPoint3d_random(ZemPoint3d minimum, ZemPoint3d maximum);
ZemPoint3d ZemPoint3d_randomWithState(unsigned short state[3], ZemPoint3d minimum, ZemPoint3d maximum);

#ifdef __cplusplus
}
#endif
