/*
 * Implements a signed 64-bit integer value: conversion from and to JSON and text, wrapping into a
 * range, uniform random numbers and list statistics. Wrapping and the random functions sort their
 * two limits first, so these may come in either order. The random functions turn the range into an
 * unsigned count, draw a number below it while rejecting draws that would bias the remainder, and
 * add the result to the minimum. Text conversion goes through the JSON functions.
 */
#include "type/ZemInteger.h"

#include "type/ZemNumberList_internal.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemInteger.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdlib>

const char *ZemInteger__moduleDetails = "{\"title\":\"Integer\",\"description\":\"A signed 64-bit integer.\","
                                        "\"keywords\":[\"number\",\"signed\"],\"version\":\"1.0.0\","
                                        "\"dependencies\":[\"ZemList_ZemInteger\",],}";

// clang-format off
const int8_t ZemInteger_hexToDec[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,1,2,3,4,5,6,7,8,9,0,0,0,0,0,0,
    0,10,11,12,13,14,15,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,10,11,12,13,14,15,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
};
// clang-format on

namespace {

struct Limits {
    ZemInteger minimum;
    ZemInteger maximum;
};

Limits ordered(ZemInteger a, ZemInteger b)
{
    return a < b ? Limits{a, b} : Limits{b, a};
}

// The number of values in [minimum, maximum], modulo 2^64 (0 stands for the full range).
uint64_t spanOf(Limits l)
{
    // Unsigned subtraction gives the distance even where the signed one would overflow: for -2 and
    // 3 it is 5 + 1 = 6, and for the full range the sum wraps to 0.
    return static_cast<uint64_t>(l.maximum) - static_cast<uint64_t>(l.minimum) + 1;
}

// minimum + offset, where offset < span (computed without signed overflow).
ZemInteger offsetFrom(ZemInteger minimum, uint64_t offset)
{
    return static_cast<ZemInteger>(static_cast<uint64_t>(minimum) + offset);
}

// A uniform 64-bit draw below `span` (0 meaning 2^64) from a source of 32-bit draws.
template <typename Draw32>
uint64_t uniformBelow64(uint64_t span, Draw32 draw32)
{
    for (;;) {
        // Separate statements fix the order of the draws, high half first, so a seeded state gives
        // the same number each time.
        uint64_t high = draw32();
        uint64_t number = (high << 32) | draw32();
        if (span == 0)
            return number;
        // Reject the low (2^64 mod span) numbers so that every remainder is equally likely.
        if (number >= (-span) % span)
            return number % span;
    }
}

}  // namespace

// Reads integers directly and other types through their text: 3.7 and "3.7" give 3, -2.9 gives -2,
// "12abc" gives 12, and null or text that does not start with a number gives 0.
ZemInteger ZemInteger_makeFromJson(json_object *js)
{
    if (!js)
        return 0;
    if (json_object_is_type(js, json_type_int))
        return json_object_get_int64(js);
    const char *text = json_object_get_string(js);
    if (!text)
        return 0;
    long double number = strtold(text, nullptr);
    // Out-of-range values saturate; NaN has no integer value.
    if (std::isnan(number))
        return 0;
    // 2^63 is the first value too large for the type. The cast at the end would be undefined
    // beyond the range, so both ends are caught before it.
    if (number >= 9223372036854775808.0L)
        return INT64_MAX;
    if (number <= -9223372036854775808.0L)
        return INT64_MIN;
    return static_cast<ZemInteger>(truncl(number));
}

json_object *ZemInteger_getJson(const ZemInteger value)
{
    return json_object_new_int64(value);
}

char *ZemInteger_getSummary(const ZemInteger value)
{
    return ZemInteger_getString(value);
}

ZemInteger ZemInteger_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemInteger>(str, ZemInteger_makeFromJson);
}

char *ZemInteger_getString(const ZemInteger value)
{
    return zem::internal::jsonText(value, ZemInteger_getJson);
}

void ZemInteger_retain(ZemInteger) {}
void ZemInteger_release(ZemInteger) {}

bool ZemInteger_areEqual(const ZemInteger valueA, const ZemInteger valueB)
{
    return valueA == valueB;
}

bool ZemInteger_isLessThan(const ZemInteger valueA, const ZemInteger valueB)
{
    return valueA < valueB;
}

ZemInteger ZemInteger_wrap(ZemInteger value, ZemInteger limitA, ZemInteger limitB)
{
    Limits l = ordered(limitA, limitB);
    // 128-bit arithmetic: the span of the full 64-bit range and the distances below do not
    // fit in 64 bits. The remainder takes the sign of the dividend, as in C.
    __int128 span = static_cast<__int128>(l.maximum) - l.minimum + 1;
    // For limits 0 and 9 the span is 10: 10 gives 0, and 25 gives 0 + (25 - 9 - 1) % 10 = 5.
    if (value > l.maximum)
        return static_cast<ZemInteger>(l.minimum + (static_cast<__int128>(value) - l.maximum - 1) % span);
    // The dividend is zero or negative here, so the remainder counts down from the maximum: with 0
    // and 9, -1 gives 9 and -12 gives 9 - 1 = 8.
    if (value < l.minimum)
        return static_cast<ZemInteger>(l.maximum + (static_cast<__int128>(value) - l.minimum + 1) % span);
    return value;
}

ZemInteger ZemInteger_random(const ZemInteger limitA, const ZemInteger limitB)
{
    if (limitA == limitB)
        return limitA;
    Limits l = ordered(limitA, limitB);
    uint64_t span = spanOf(l);
    if (span == 0 || span > UINT32_MAX)
        return offsetFrom(l.minimum, uniformBelow64(span, [] { return arc4random(); }));
    uint32_t span32 = static_cast<uint32_t>(span);
    // For a span of 10 this is 6: the draws 0 to 5 are rejected, and the 4294967290 left split
    // evenly over ten remainders.
    uint32_t rejectBelow = static_cast<uint32_t>(-span32) % span32;  // 2^32 mod span
    uint32_t number;
    do
        number = arc4random();
    while (number < rejectBelow);
    return offsetFrom(l.minimum, number % span32);
}

// Uses only the low 48 bits of the seed, lowest word first; seeds that differ only above them give
// the same state.
void ZemInteger_setRandomState(unsigned short state[3], const uint64_t seed)
{
    state[0] = static_cast<unsigned short>(seed & 0xffff);
    state[1] = static_cast<unsigned short>((seed >> 16) & 0xffff);
    state[2] = static_cast<unsigned short>((seed >> 32) & 0xffff);
}

ZemInteger ZemInteger_randomWithState(unsigned short state[3], const ZemInteger limitA, const ZemInteger limitB)
{
    // Equal limits return without a draw, so the state does not advance.
    if (limitA == limitB)
        return limitA;
    Limits l = ordered(limitA, limitB);
    uint64_t span = spanOf(l);
    const uint64_t two31 = uint64_t(1) << 31;
    if (span == 0 || span > two31) {
        // Wider spans than one draw covers take two draws per number.
        return offsetFrom(l.minimum, uniformBelow64(span, [state] { return static_cast<uint32_t>(jrand48(state)); }));
    }
    // jrand48 gives signed 32-bit values; rejecting the negative half leaves 2^31 draws. The limit
    // is the largest multiple of span within them: for 10 it is 2147483640, and the eight numbers
    // from there up are drawn again.
    int64_t limit = static_cast<int64_t>(two31 - two31 % span);
    int64_t number;
    do
        number = jrand48(state);
    while (number < 0 || number >= limit);
    return offsetFrom(l.minimum, static_cast<uint64_t>(number) % span);
}

ZemInteger ZemInteger_makeFromHexByte(char byte)
{
    // char may be signed; the cast keeps the index within 0 to 255.
    return ZemInteger_hexToDec[static_cast<unsigned char>(byte)];
}

bool ZemInteger_isWithinRange(ZemInteger value, ZemInteger minimum, ZemInteger maximum)
{
    return minimum <= value && value <= maximum;
}

// ---- list helpers ----

ZemInteger ZemInteger_minList(ZemList_ZemInteger list, uint64_t *outIndex)
{
    return zem::internal::minItem<ZemInteger>(ZemListGetData_ZemInteger(list), ZemListGetCount_ZemInteger(list),
                                              outIndex, 0);
}

ZemInteger ZemInteger_maxList(ZemList_ZemInteger list, uint64_t *outIndex)
{
    return zem::internal::maxItem<ZemInteger>(ZemListGetData_ZemInteger(list), ZemListGetCount_ZemInteger(list),
                                              outIndex, 0);
}

ZemInteger ZemInteger_average(ZemList_ZemInteger list)
{
    // 128 bits hold the sum of up to 2^64 items; the mean (truncated toward zero) lies
    // between the smallest and largest item, so it fits again.
    return zem::internal::averageOf<ZemInteger, __int128>(ZemListGetData_ZemInteger(list),
                                                          ZemListGetCount_ZemInteger(list));
}

bool ZemInteger_areEqualListWithinTolerance(ZemList_ZemInteger list, ZemInteger tolerance)
{
    uint64_t count = ZemListGetCount_ZemInteger(list);
    if (count < 2)
        return true;
    const ZemInteger *items = ZemListGetData_ZemInteger(list);
    ZemInteger smallest = zem::internal::minItem<ZemInteger>(items, count, nullptr, 0);
    ZemInteger largest = zem::internal::maxItem<ZemInteger>(items, count, nullptr, 0);
    // All items are within tolerance of each other exactly when the extremes are. The difference
    // is taken in 128 bits because INT64_MAX - INT64_MIN does not fit in 64. A negative tolerance
    // fails any list of two or more.
    return static_cast<__int128>(largest) - smallest <= tolerance;
}
