/*
 * Describes time units through one table in which a unit's numeric value is its row index.
 * Conversion to and from JSON, summaries and lengths in seconds all read that table, and known
 * keeps values outside it from being used as an index. Unrecognised values fall back to the first
 * row for names and to one second for lengths.
 */
#include "node/zem.time/ZemTimeUnit.h"

#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemTimeUnit.h"

#include <json-c/json.h>

#include <cstring>

const char *ZemTimeUnit__moduleDetails =
    "{\"title\":\"Time Unit\",\"description\":\"A delineation of time.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemTimeUnit\"]}";

namespace {

struct Row {
    const char *keyword;
    const char *summary;
    // 64 bits are needed: a millennium's 31536000000 seconds exceed the 32-bit range.
    int64_t seconds;
};

// In value order.
constexpr Row rows[] = {
    {"millennium", "Millennium", 31536000000},
    {"century", "Century", 3153600000},
    {"decade", "Decade", 315360000},
    {"year", "Year", 31536000},
    {"quarter", "Quarter", 10454400},
    {"month", "Month", 2592000},
    {"week-sunday", "Week (Sunday\xe2\x80\x93Saturday)", 604800},
    {"week-monday", "Week (Monday\xe2\x80\x93Sunday)", 604800},
    {"day", "Day", 86400},
    {"hour", "Hour", 3600},
    {"half-hour", "Half Hour", 1800},
    {"quarter-hour", "Quarter Hour", 900},
    {"minute", "Minute", 60},
    {"second", "Second", 1},
};
constexpr int32_t rowCount = int32_t(sizeof rows / sizeof *rows);

bool known(ZemTimeUnit value)
{
    return value >= 0 && value < rowCount;
}

}  // namespace

ZemTimeUnit ZemTimeUnit_makeFromJson(json_object *js)
{
    // Tested first, because json_object_get_string also returns text for other JSON types.
    if (json_object_is_type(js, json_type_string)) {
        const char *keyword = json_object_get_string(js);
        for (int32_t i = 0; i < rowCount; ++i)
            if (strcmp(keyword, rows[i].keyword) == 0)
                return i;
    }
    return ZemTimeUnit_Millennium;
}

json_object *ZemTimeUnit_getJson(const ZemTimeUnit value)
{
    return json_object_new_string(rows[known(value) ? value : 0].keyword);
}

char *ZemTimeUnit_getSummary(const ZemTimeUnit value)
{
    return strdup(rows[known(value) ? value : 0].summary);
}

ZemTimeUnit ZemTimeUnit_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemTimeUnit>(str, ZemTimeUnit_makeFromJson);
}

char *ZemTimeUnit_getString(const ZemTimeUnit value)
{
    return zem::internal::jsonText(value, ZemTimeUnit_getJson);
}

void ZemTimeUnit_retain(ZemTimeUnit) {}
void ZemTimeUnit_release(ZemTimeUnit) {}

ZemList_ZemTimeUnit ZemTimeUnit_getAllowedValues(void)
{
    ZemList_ZemTimeUnit list = ZemListCreate_ZemTimeUnit();
    for (int32_t i = 0; i < rowCount; ++i)
        ZemListAppendValue_ZemTimeUnit(list, i);
    return list;
}

bool ZemTimeUnit_areEqual(const ZemTimeUnit a, const ZemTimeUnit b)
{
    return a == b;
}

bool ZemTimeUnit_isLessThan(const ZemTimeUnit a, const ZemTimeUnit b)
{
    // Rows run from long to short, so the higher index is the lesser unit: Second (13) is less
    // than Minute (12). Cast to unsigned, a negative value becomes large and sorts below the known
    // units.
    return uint32_t(a) > uint32_t(b);
}

int64_t ZemTimeUnit_getSeconds(const ZemTimeUnit unit)
{
    // Lengths are fixed, not calendar-aware: a year is 365 days and a month 30.
    return known(unit) ? rows[unit].seconds : 1;
}
