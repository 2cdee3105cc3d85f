/**
 * Time units: the calendar and clock units (millennium down to second) that date-times
 * round to and measure tolerances in. A plain 32-bit value; retain and release do nothing.
 * The order is by length: the shorter unit is the lesser, so "second" sorts first.
 * Every function is pure and may run on any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef int32_t ZemTimeUnit;
enum {
    ZemTimeUnit_Millennium = 0,    ///< "millennium", 365000 days
    ZemTimeUnit_Century = 1,       ///< "century", 36500 days
    ZemTimeUnit_Decade = 2,        ///< "decade", 3650 days
    ZemTimeUnit_Year = 3,          ///< "year", 365 days
    ZemTimeUnit_Quarter = 4,       ///< "quarter", 121 days
    ZemTimeUnit_Month = 5,         ///< "month", 30 days
    ZemTimeUnit_WeekSunday = 6,    ///< "week-sunday", Sunday to Saturday
    ZemTimeUnit_WeekMonday = 7,    ///< "week-monday", Monday to Sunday
    ZemTimeUnit_Day = 8,           ///< "day"
    ZemTimeUnit_Hour = 9,          ///< "hour"
    ZemTimeUnit_HalfHour = 10,     ///< "half-hour"
    ZemTimeUnit_QuarterHour = 11,  ///< "quarter-hour"
    ZemTimeUnit_Minute = 12,       ///< "minute"
    ZemTimeUnit_Second = 13,       ///< "second"
};

struct ZemList_ZemTimeUnit_struct;
typedef struct ZemList_ZemTimeUnit_struct *ZemList_ZemTimeUnit;

/// The module description (JSON text).
extern const char *ZemTimeUnit__moduleDetails;

/// The protocol (type/ZemTypeProtocol.h). For this type (a plain value: retain and release
/// do nothing):
/// - `ZemTimeUnit_makeFromJson`: a JSON string naming a unit gives it; anything else gives
///  millennium (0). `js` is borrowed.
/// - `ZemTimeUnit_getJson`: a new JSON string of the keyword (the caller puts it); a value
///  outside 0 to 13 writes "millennium".
/// - `ZemTimeUnit_getSummary`: "Millennium" ... "Second" ("Week (Sunday–Saturday)" with an en
///  dash); a value outside 0 to 13 gives "Millennium". Plain heap text, the caller frees it.
/// - `ZemTimeUnit_getString`: plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemTimeUnit)
/// A new unretained list of 0 to 13 in order.
ZemList_ZemTimeUnit ZemTimeUnit_getAllowedValues(void);
bool ZemTimeUnit_areEqual(const ZemTimeUnit a, const ZemTimeUnit b);
/// True when `a` is the shorter unit (its unsigned value is the greater).
bool ZemTimeUnit_isLessThan(const ZemTimeUnit a, const ZemTimeUnit b);
/// The unit's nominal length in seconds (a year 365 days, a quarter 121, a month 30); a
/// value outside 0 to 13 measures 1 second.
int64_t ZemTimeUnit_getSeconds(const ZemTimeUnit unit);

#ifdef __cplusplus
}
#endif
