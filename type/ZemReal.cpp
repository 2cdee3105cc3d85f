/*
 * Reads, writes, compares, wraps and draws double values, and computes statistics over lists of
 * them. The text forms go through the JSON forms: makeFromString hands its text on with
 * makeFromJson as the reader, and getString does the reverse with getJson. Both random functions
 * obtain an integer from the ZemInteger module and share one scaling step. The list helpers pass
 * the list's data and count to shared templates, except the tolerance check, which walks the items
 * itself.
 */
#include "type/ZemReal.h"

#include "type/ZemInteger.h"
#include "type/ZemNumberList_internal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemReal.h"

#include <json-c/json.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *ZemReal__moduleDetails = "{\"title\":\"Real\",\"description\":\"A floating-point number.\","
                                     "\"keywords\":[\"double\",\"float\",\"number\"],\"version\":\"1.0.0\","
                                     "\"dependencies\":[\"ZemList_ZemReal\",\"ZemInteger\",\"ZemText\"]}";

ZemReal ZemReal_makeFromJson(json_object *js)
{
    if (!js)
        return 0;
    // Integers are read as 64-bit and then converted, so magnitudes above 2^53 may be rounded to
    // the nearest double.
    if (json_object_is_type(js, json_type_int))
        return static_cast<double>(json_object_get_int64(js));
    if (json_object_is_type(js, json_type_double))
        return json_object_get_double(js);
    // Strings and all remaining kinds are read from their text. atof takes the leading number, so
    // "2.5kg" gives 2.5 and `true` gives 0. The text belongs to `js` and is not freed here.
    const char *text = json_object_get_string(js);
    return text ? atof(text) : 0;
}

json_object *ZemReal_getJson(const ZemReal value)
{
    // JSON has no number form for NaN or the infinities. They are written as strings, which the
    // atof path of makeFromJson turns back into the same values.
    if (std::isnan(value))
        return json_object_new_string("nan");
    if (std::isinf(value))
        return json_object_new_string(value < 0 ? "-inf" : "inf");
    return json_object_new_double(value);
}

char *ZemReal_getSummary(const ZemReal value)
{
    // Formatted here rather than with ZemText_format: the text module compares numerically
    // through this one, and the two would otherwise need each other.
    char buffer[40];
    int length = std::snprintf(buffer, sizeof buffer, "%.11g", value);
    return length >= 0 ? strdup(buffer) : nullptr;
}

ZemReal ZemReal_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemReal>(str, ZemReal_makeFromJson);
}

char *ZemReal_getString(const ZemReal value)
{
    return zem::internal::jsonText(value, ZemReal_getJson);
}

void ZemReal_retain(ZemReal) {}
void ZemReal_release(ZemReal) {}

bool ZemReal_areEqual(const ZemReal valueA, const ZemReal valueB)
{
    if (std::isnan(valueA) || std::isnan(valueB))
        return false;
    // Must come before the subtraction: infinity minus itself is NaN, which would make an infinity
    // unequal to itself.
    if (std::isinf(valueA) || std::isinf(valueB))
        return valueA == valueB;
    // The tolerance is meant in decimal: 1.0 and 1.00001 are equal, although their binary
    // difference exceeds the binary 0.00001 by a fraction of the larger value's last unit.
    // That last unit is allowed for.
    ZemReal lastUnit = std::fmax(std::fabs(valueA), std::fabs(valueB)) * DBL_EPSILON;
    // For small values the fixed part rules: 100 and 100.00002 differ. Beyond about 4.5e10
    // `lastUnit` exceeds 0.00001, so around 1e12 values some 0.0002 apart are still equal.
    return std::fabs(valueA - valueB) <= 0.00001 + lastUnit;
}

bool ZemReal_isLessThan(const ZemReal valueA, const ZemReal valueB)
{
    return valueA < valueB;
}

ZemReal ZemReal_wrap(ZemReal value, ZemReal minimum, ZemReal maximum)
{
    // fmod keeps the sign of its first argument, hence the correction for negative remainders: -30
    // in [0, 360) gives -30, then 330, while 370 gives 10. Equal limits make the span 0 and the
    // result NaN.
    ZemReal span = maximum - minimum;
    ZemReal r = std::fmod(value - minimum, span);
    if (r < 0)
        r = span + r;
    r = r + minimum;
    // Negative zero also compares equal to 0, so it is replaced by positive zero here.
    return r == 0 ? 0.0 : r;
}

namespace {

// Maps n from 0..2147483647 onto the limits: 0 gives the minimum and 2147483647 the maximum.
// Reversed limits only make the factor negative.
ZemReal scaleDraw(ZemInteger n, ZemReal minimum, ZemReal maximum)
{
    return static_cast<ZemReal>(n) / 2147483647.0 * (maximum - minimum) + minimum;
}

}  // namespace

ZemReal ZemReal_random(const ZemReal minimum, const ZemReal maximum)
{
    return scaleDraw(ZemInteger_random(0, 2147483647), minimum, maximum);
}

ZemReal ZemReal_randomWithState(unsigned short state[3], const ZemReal minimum, const ZemReal maximum)
{
    return scaleDraw(ZemInteger_randomWithState(state, 0, 2147483647), minimum, maximum);
}

bool ZemReal_isWithinRange(ZemReal value, ZemReal minimum, ZemReal maximum)
{
    return minimum <= value && value <= maximum;
}

// ---- list helpers ----

namespace {

const ZemReal noReal = std::nan("");

}  // namespace

ZemReal ZemReal_minList(ZemList_ZemReal list, uint64_t *outIndex)
{
    uint64_t count = ZemListGetCount_ZemReal(list);
    return zem::internal::minItem<ZemReal>(ZemListGetData_ZemReal(list), count, outIndex, count ? noReal : 0);
}

ZemReal ZemReal_maxList(ZemList_ZemReal list, uint64_t *outIndex)
{
    uint64_t count = ZemListGetCount_ZemReal(list);
    return zem::internal::maxItem<ZemReal>(ZemListGetData_ZemReal(list), count, outIndex, count ? noReal : 0);
}

ZemReal ZemReal_average(ZemList_ZemReal list)
{
    return zem::internal::averageOf<ZemReal, ZemReal>(ZemListGetData_ZemReal(list), ZemListGetCount_ZemReal(list));
}

bool ZemReal_areEqualListWithinTolerance(ZemList_ZemReal list, ZemReal tolerance)
{
    uint64_t count = ZemListGetCount_ZemReal(list);
    if (count < 2)
        return true;
    // The running extremes take the item whenever the comparison fails (a NaN item, or a
    // NaN extreme, which the next item then replaces).
    const ZemReal *items = ZemListGetData_ZemReal(list);
    ZemReal largest = items[0], smallest = items[0];
    for (uint64_t i = 1; i < count; ++i) {
        largest = largest > items[i] ? largest : items[i];
        smallest = smallest < items[i] ? smallest : items[i];
    }
    // If the last item is NaN, both extremes are NaN and the answer is false.
    return tolerance >= largest - smallest;
}
