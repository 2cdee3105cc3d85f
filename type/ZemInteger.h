/**
 * Integers: signed 64-bit values, with wrapping, random numbers and range tests.
 *
 * A plain value copied by value; retain and release do nothing. Every function is pure and
 * may be called from any thread, except that the seeded random functions change the
 * caller's state array (which the caller must not share between threads without a lock).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef int64_t ZemInteger;

struct ZemList_ZemInteger_struct;
typedef struct ZemList_ZemInteger_struct *ZemList_ZemInteger;

/// The module description (JSON text).
extern const char *ZemInteger__moduleDetails;

/// Hexadecimal digit values by byte: '0'..'9' give 0..9, 'A'..'F' and 'a'..'f' give
/// 10..15, every other byte 0.
extern const int8_t ZemInteger_hexToDec[256];

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemInteger_makeFromJson`: Null gives 0; a JSON integer its value; any other JSON value is
///  read from its text as a number truncated toward zero (3.99 gives 3, "12abc" 12, true 0).
///  Values beyond the 64-bit range saturate; text that is not a number (NaN included) gives 0.
/// - `ZemInteger_getJson`: Returns a new JSON integer; the caller puts it.
/// - `ZemInteger_getSummary`: The decimal number; plain heap text, the caller frees it.
/// - `ZemInteger_getString`: The decimal number; plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemInteger)

bool ZemInteger_areEqual(const ZemInteger valueA, const ZemInteger valueB);
bool ZemInteger_isLessThan(const ZemInteger valueA, const ZemInteger valueB);

// ---- numbers ----

/// Wraps `value` into the inclusive range between the two limits (in either order): with
/// limits 1 and 10, 0 gives 10, -1 gives 9, 11 gives 1.
ZemInteger ZemInteger_wrap(ZemInteger value, ZemInteger limitA, ZemInteger limitB);
/// A uniform random value in the inclusive range between the two limits (either order).
ZemInteger ZemInteger_random(const ZemInteger limitA, const ZemInteger limitB);
/// Seeds the 48-bit generator state: word 0 takes seed bits 0..15, word 1 bits 16..31,
/// word 2 bits 32..47.
void ZemInteger_setRandomState(unsigned short state[3], const uint64_t seed);
/// A uniform random value in the inclusive range between the two limits, drawn from the
/// caller's generator state (the generator behind jrand48), which it advances.
ZemInteger ZemInteger_randomWithState(unsigned short state[3], const ZemInteger limitA, const ZemInteger limitB);
/// The value of a hexadecimal digit byte (0 for anything else).
ZemInteger ZemInteger_makeFromHexByte(char byte);
/// minimum <= value <= maximum (the limits are not reordered).
bool ZemInteger_isWithinRange(ZemInteger value, ZemInteger minimum, ZemInteger maximum);

// ---- list helpers (a null list counts as empty) ----

/// The first smallest item and its 1-based position; an empty list gives 0 at position 0.
ZemInteger ZemInteger_minList(ZemList_ZemInteger list, uint64_t *outIndex);
/// The first largest item and its 1-based position; an empty list gives 0 at position 0.
ZemInteger ZemInteger_maxList(ZemList_ZemInteger list, uint64_t *outIndex);
/// The mean, truncated toward zero; 0 for an empty list. Never overflows.
ZemInteger ZemInteger_average(ZemList_ZemInteger list);
/// True for fewer than two items, else whether largest - smallest <= tolerance.
bool ZemInteger_areEqualListWithinTolerance(ZemList_ZemInteger list, ZemInteger tolerance);

#ifdef __cplusplus
}
#endif
