/**
 * Reals: 64-bit floating-point values. NaN and the infinities are valid values; their JSON
 * forms are the strings "nan", "inf" and "-inf". Two reals are equal when they differ by
 * at most 0.00001.
 *
 * A plain value copied by value; retain and release do nothing. Every function is pure and
 * may be called from any thread, except that the seeded random function changes the
 * caller's state array.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef double ZemReal;

struct ZemList_ZemReal_struct;
typedef struct ZemList_ZemReal_struct *ZemList_ZemReal;

/// The module description (JSON text).
extern const char *ZemReal__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemReal_makeFromJson`: Null gives 0; a JSON number its value; any other JSON value is
///  read from its text with atof ("nan", "inf", "-inf" give NaN and the infinities; text that
///  is no number gives 0).
/// - `ZemReal_getJson`: A new JSON number (json-c's number text), or the string "nan", "inf" or
///  "-inf".
/// - `ZemReal_getSummary`: The value formatted with "%.11g"; plain heap text, the caller frees
///  it.
/// - `ZemReal_getString`: The JSON text; plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemReal)

/// False when either is NaN; infinities equal only themselves; otherwise |a - b| <= 0.00001.
bool ZemReal_areEqual(const ZemReal valueA, const ZemReal valueB);
/// Plain a < b (false whenever NaN is involved).
bool ZemReal_isLessThan(const ZemReal valueA, const ZemReal valueB);

// ---- numbers ----

/// Wraps `value` into [minimum, maximum) (the limits are not reordered); a zero result is
/// positive zero.
ZemReal ZemReal_wrap(ZemReal value, ZemReal minimum, ZemReal maximum);
/// A random value between the two limits (either order), both limits included.
ZemReal ZemReal_random(const ZemReal minimum, const ZemReal maximum);
/// The same, drawn from the caller's generator state (see ZemInteger_randomWithState).
ZemReal ZemReal_randomWithState(unsigned short state[3], const ZemReal minimum, const ZemReal maximum);
/// minimum <= value <= maximum (the limits are not reordered; NaN is never within).
bool ZemReal_isWithinRange(ZemReal value, ZemReal minimum, ZemReal maximum);

/// Keeps `value` between the two limits, given in either order; a NaN value gives the
/// lower limit.
static inline ZemReal ZemReal_clamp(ZemReal value, ZemReal limitA, ZemReal limitB)
{
    ZemReal low = limitA < limitB ? limitA : limitB;
    ZemReal high = limitA > limitB ? limitA : limitB;
    ZemReal atLeastLow = value > low ? value : low;
    return atLeastLow < high ? atLeastLow : high;
}

// ---- list helpers (a null list counts as empty) ----

/// The first smallest item and its 1-based position; an empty list gives 0 at position 0.
/// NaN items are never chosen.
ZemReal ZemReal_minList(ZemList_ZemReal list, uint64_t *outIndex);
/// The first largest item and its 1-based position; an empty list gives 0 at position 0.
ZemReal ZemReal_maxList(ZemList_ZemReal list, uint64_t *outIndex);
/// The mean; 0 for an empty list.
ZemReal ZemReal_average(ZemList_ZemReal list);
/// True for fewer than two items, else whether largest - smallest <= tolerance.
bool ZemReal_areEqualListWithinTolerance(ZemList_ZemReal list, ZemReal tolerance);

#ifdef __cplusplus
}
#endif
