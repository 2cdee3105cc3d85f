/**
 * Date-times: seconds since 2001-01-01 00:00:00 UTC (978307200 seconds after the Unix
 * epoch) as a double; NaN means no date-time. A plain value; retain and release do nothing.
 *
 * Calendar fields are in the local time zone (TZ). Texts are read and written in the
 * user's locale: LC_ALL, else LC_TIME, else LANG, tried as given, then with ".UTF-8",
 * then "C.UTF-8", then "C".
 *
 * Format styles (D, T and A are the locale's date, 24-hour and 12-hour time formats):
 *   0 "%Y-%m-%d %H:%M:%SZ" (always in UTC), 1 D A, 2 D T, 3 "%b %e, %Y" A, 4 "%b %e, %Y" T,
 *   5 "%A, %B %e, %Y" A, 6 "%A, %B %e, %Y" T, 7 D, 8 "%b %e, %Y", 9 "%A, %B %e, %Y", 10 A,
 *   11 T; any other number has no format.
 *
 * A time that cannot be taken apart (NaN, infinite, beyond the C library's years) gives
 * false, NaN, null or "Unknown", as each function says. Every function may run on any
 * thread at once with the others.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "node/zem.time/ZemTimeUnit.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef double ZemTime;

struct ZemList_ZemTime_struct;
typedef struct ZemList_ZemTime_struct *ZemList_ZemTime;

/// The module description (JSON text).
extern const char *ZemTime__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type (a plain value: retain and release
/// do nothing):
/// - `ZemTime_makeFromJson`: the JSON value read as a double (null gives 0, "nan" gives no
///  date); `js` is borrowed.
/// - `ZemTime_getJson`: a new JSON number the caller puts; no date is written as the real
///  module writes NaN ("nan").
/// - `ZemTime_getSummary`: "YYYY-MM-DD hh:mm:ss.ss" in local time, or "Unknown". Plain heap
///  text, the caller frees it.
/// - `ZemTime_getString`: plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemTime)
/// a == b exactly (no date equals nothing).
bool ZemTime_areEqual(const ZemTime a, const ZemTime b);
bool ZemTime_isLessThan(const ZemTime a, const ZemTime b);

// ---- date-time operations ----

/// The present moment (the system's one wall clock).
ZemTime ZemTime_getCurrent(void);
/// The local calendar fields; each out argument may be null. Seconds keep the fraction and
/// lie in [0, 60). False (nothing written) when the time cannot be taken apart.
bool ZemTime_getComponents(ZemTime time, int64_t *year, int64_t *dayOfYear, int64_t *month, int64_t *dayOfMonth,
                           int64_t *week, int32_t *dayOfWeek, int64_t *hour, int64_t *minute, double *second);
/// From local calendar fields (out-of-range fields carry over: month 13 is January of the
/// next year, day 0 the last day of the month before); the seconds are added with their
/// fraction. NaN for fields that cannot name a time.
ZemTime ZemTime_make(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute, double second);
bool ZemTime_isLeapYear(int64_t year);
/// "Fri, 21 Nov 1997 09:55:06 -0600" or "Fri, 21 Nov 1997 09:55 GMT" (GMT, UTC or the
/// local zone's names), or NaN.
ZemTime ZemTime_makeFromRFC822(const char *text);
/// "2001-01-01T00:00:00Z", with a space for the "T" or "+00:00" for the "Z" (UTC), or NaN.
ZemTime ZemTime_makeFromISO8601(const char *text);
/// A text in any of the user locale's format styles (a time alone lands on a day of 2000),
/// or NaN.
ZemTime ZemTime_makeFromUnknownFormat(const char *text);
/// Rounded in local time to `unit`: `rounding` 0 to the nearest, 1 down, 2 up. NaN when the
/// time cannot be taken apart; any other unit or rounding gives the time unchanged.
ZemTime ZemTime_round(ZemTime time, ZemTimeUnit unit, int32_t rounding);
/// Every time within `tolerance` units of the earliest; false with a NaN; true when empty.
bool ZemTime_areEqualWithinTolerance(ZemList_ZemTime times, double tolerance, ZemTimeUnit unit);
/// fmod(time, 86400): seconds since the last midnight UTC (negative before 2001).
ZemTime ZemTime_removeDate(ZemTime time);
/// As ZemTime_areEqualWithinTolerance on the times of day (in [0, 86400)), with times on
/// both sides of midnight matching.
bool ZemTime_areTimesOfDayEqualWithinTolerance(ZemList_ZemTime times, double tolerance, ZemTimeUnit unit);
/// Whether a's time of day comes before b's, counting from a day that begins at `startOfDay`'s.
bool ZemTime_isTimeOfDayLessThan(ZemTime a, ZemTime b, ZemTime startOfDay);
/// A new unretained text of the time in the user's locale, or null (a style outside 0 to
/// 11, or a time that cannot be taken apart).
ZemText ZemTime_format(int32_t style, ZemTime time);
/// As ZemTime_format in the named locale ("de_DE", "en_US.UTF-8"); a locale that cannot be
/// made falls back to "C.UTF-8", then "C", and is logged once.
ZemText ZemTime_formatWithLocale(int32_t style, const char *localeIdentifier, ZemTime time);

#ifdef __cplusplus
}
#endif
