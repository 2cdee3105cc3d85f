/*
 * Converts between seconds counted from 2001 and calendar fields, JSON and text, and rounds and
 * compares such times. Calendar work goes through a Unix time_t and the C library's struct tm:
 * unixSeconds and localFields lead out, localToUnix leads back. Parsing tries a list of formats in
 * order in makeFromFormats, while formatting takes a single one from stringForFormat. Rounding
 * takes a time apart with ZemTime_getComponents and rebuilds it with ZemTime_make, relying on
 * out-of-range fields to carry over. Calls share a locale cache guarded by a mutex, and the
 * process's time zone settings, which are reread before local conversions.
 */
#include "node/zem.time/ZemTime.h"

#include "platform/ZemHeap.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemTime.h"

#include <json-c/json.h>

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

const char *ZemTime__moduleDetails =
    "{\"title\":\"Date-Time\",\"description\":\"A date and time.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemText\",\"ZemTimeUnit\",\"ZemList_ZemTime\"]}";

namespace {

// Added on the way to a Unix time and subtracted on the way back. It is exactly 11323 days, so the
// time of day in UTC is the same on both scales.
constexpr double kUnixOffset = 978307200.0;
constexpr const char *kSource = "node/zem.time/ZemTime";
const double kNoDate = std::nan("");

// ---- conversions ----

/// The whole Unix second at or before `time`; false for NaN, infinities and times beyond
/// a 64-bit time_t.
bool unixSeconds(ZemTime time, time_t &out)
{
    if (!std::isfinite(time))
        return false;
    // A plain cast would round toward zero: half a second before 1970 has to give -1, not 0.
    double u = std::floor(time + kUnixOffset);
    // Tested before the cast, because converting a double outside the range of time_t is
    // undefined. The bound lies a little inside 2^63, about 9.22e18.
    if (!(u > -9.0e18 && u < 9.0e18))
        return false;
    out = time_t(u);
    return true;
}

/// The local calendar fields of a Unix time, as TZ says now.
bool localFields(time_t u, struct tm &out)
{
    // localtime_r need not look at TZ by itself, so this call picks up a zone changed while the
    // process runs.
    tzset();
    return localtime_r(&u, &out) != nullptr;
}

bool localFieldsOf(ZemTime time, struct tm &out)
{
    time_t u;
    return unixSeconds(time, u) && localFields(u, out);
}

/// mktime that tells a failure from the valid answer -1.
bool localToUnix(struct tm fields, time_t &out)
{
    tzset();
    // Library calls do not clear errno on success, so an old error would otherwise make a true -1
    // look like a failure.
    errno = 0;
    // mktime normalises the struct in place; fields is a by-value copy, so the caller's struct
    // stays as it was.
    time_t r = mktime(&fields);
    if (r == time_t(-1) && errno != 0)
        return false;
    out = r;
    return true;
}

bool fitsInt(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

/// Days from 1970-01-01 to the given Gregorian date; the month may lie outside 1 to 12 and
/// the day outside the month (both carry over).
__int128 daysFromCivil(__int128 year, __int128 month, __int128 day)
{
    __int128 m0 = month - 1;
    // Division by 12 that rounds down, so months before January go back a year: month 0 has m0 =
    // -1, carry -1 and m = 12; month 13 has carry 1 and m = 1.
    __int128 carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    year += carry;
    __int128 m = m0 - carry * 12 + 1;  // 1 to 12
    // Years are counted from March, which puts the leap day at the end. 1970-01-01 becomes year
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    year -= m <= 2;
    __int128 era = (year >= 0 ? year : year - 399) / 400;
    __int128 yoe = year - era * 400;
    __int128 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

/// The user's locale name: LC_ALL, then LC_TIME, then LANG; "C" when none is set.
std::string userLocaleIdentifier()
{
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char *value = getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

/// A locale name that may reach newlocale: no path, no parent folder, a sane length.
bool plausibleLocaleName(const std::string &name)
{
    return !name.empty() && name.size() < 256 && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

/// A new C locale for the identifier: as given, with ".UTF-8", then "C.UTF-8", then "C". A
/// fallback to one of the last two is logged once per identifier. Never null.
locale_t makeLocale(const std::string &identifier)
{
    std::vector<std::string> names;
    if (plausibleLocaleName(identifier)) {
        names.push_back(identifier);
        // A dot or at sign means the name already carries a charset or modifier. A bare de_DE
        // gives the candidates de_DE, de_DE.UTF-8, C.UTF-8 and C.
        if (identifier.find('.') == std::string::npos && identifier.find('@') == std::string::npos)
            names.push_back(identifier + ".UTF-8");
    }
    size_t own = names.size();
    names.push_back("C.UTF-8");
    names.push_back("C");
    for (size_t i = 0; i < names.size(); ++i) {
        locale_t loc = newlocale(LC_ALL_MASK, names[i].c_str(), locale_t(0));
        if (!loc)
            continue;
        if (i >= own && identifier != "C" && identifier != "POSIX" && identifier != "C.UTF-8") {
            static std::mutex lock;
            static std::set<std::string> logged;
            std::lock_guard<std::mutex> guard(lock);
            // The cap bounds the set's memory when callers keep passing new names; past 1000,
            // further fallbacks go unlogged.
            if (logged.size() < 1000 && logged.insert(identifier).second)
                ZemLog(kSource, __LINE__, __func__, "Error: Couldn't make the locale '%s'; using '%s'.",
                       identifier.c_str(), names[i].c_str());
        }
        return loc;
    }
    // "C" always exists; this is out of memory.
    ZemLog(kSource, __LINE__, __func__, "Error: Couldn't make any locale.");
    abort();
}

/// The locale for an identifier, made once and kept for the life of the process (the C
/// library keeps what it loads for a locale anyway, and loading again from LOCPATH costs
/// memory on every call). Past a few dozen identifiers a locale is made for the one call:
/// `owned` then says the caller frees it.
locale_t localeFor(const std::string &identifier, bool &owned)
{
    static std::mutex lock;
    // Never destroyed: a thread may still format while the process exits, and the cached
    // locales stay reachable to the end.
    static auto &cache = *new std::vector<std::pair<std::string, locale_t>>;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto &entry : cache)
            if (entry.first == identifier) {
                owned = false;
                return entry.second;
            }
    }
    // Made outside the lock, so loading a locale does not hold up threads that need a cached one.
    // Two threads may then make the same locale, which the second search below settles.
    locale_t loc = makeLocale(identifier);
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &entry : cache)
        if (entry.first == identifier) {
            // Another thread made it meanwhile.
            owned = true;
            return loc;
        }
    // A full cache evicts nothing, because another thread may be using a cached locale and no
    // count of users is kept.
    if (cache.size() < 32) {
        cache.emplace_back(identifier, loc);
        owned = false;
    } else {
        owned = true;
    }
    return loc;
}

/// The locale for the C-library formats of ISO 8601 and RFC 822 texts. Never freed.
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

/// Every "Y" of the format written "y": the four-digit year conversion becomes the
/// two-digit one.
std::string changeTo2DigitYear(std::string format)
{
    for (char &c : format)
        if (c == 'Y')
            c = 'y';
    return format;
}

/// The format of a style in the locale, or false for a style outside 0 to 11.
bool stringForFormat(int32_t style, locale_t loc, std::string &out)
{
    std::string d = nl_langinfo_l(D_FMT, loc);
    std::string t = nl_langinfo_l(T_FMT, loc);
    // Empty in a locale without a 12-hour clock: style 10 is then an empty format, and styles 1, 3
    // and 5 end in a space.
    std::string a = nl_langinfo_l(T_FMT_AMPM, loc);
    const std::string shortDate = "%b %e, %Y", longDate = "%A, %B %e, %Y";
    switch (style) {
    case 0: out = "%Y-%m-%d %H:%M:%SZ"; return true;
    case 1: out = d + " " + a; return true;
    case 2: out = d + " " + t; return true;
    case 3: out = shortDate + " " + a; return true;
    case 4: out = shortDate + " " + t; return true;
    case 5: out = longDate + " " + a; return true;
    case 6: out = longDate + " " + t; return true;
    case 7: out = d; return true;
    case 8: out = shortDate; return true;
    case 9: out = longDate; return true;
    case 10: out = a; return true;
    case 11: out = t; return true;
    default: return false;
    }
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// strptime_l over the whole format, with each "%Z" read by our own step (the C library
/// skips a zone name without recording it): the zone's name lands in `zone`.
const char *parseWithZone(const char *text, const std::string &format, locale_t loc, struct tm &fields,
                          std::string &zone)
{
    // The text is matched in pieces: segment gathers the format up to the next %Z, p marks how far
    // the text has been read, and the pieces fill the same fields.
    const char *p = text;
    std::string segment;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'Z') {
            if (!segment.empty() && !(p = strptime_l(p, segment.c_str(), &fields, loc)))
                return nullptr;
            segment.clear();
            while (isAsciiSpace(*p))
                ++p;
            const char *start = p;
            while (*p && !isAsciiSpace(*p))
                ++p;
            zone.assign(start, p);
            ++i;
            continue;
        }
        // A % is copied together with the character after it, so the Z in "%%Z" is not taken for a
        // zone conversion.
        segment += format[i];
        if (format[i] == '%' && i + 1 < format.size())
            segment += format[++i];
    }
    if (!segment.empty())
        p = strptime_l(p, segment.c_str(), &fields, loc);
    return p;
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Whether a parsed zone name is one of the local zone's names in the parsed year, and
/// whether that name is its daylight-saving one.
bool localZoneName(const struct tm &fields, const std::string &zone, bool &daylight)
{
    // Noon UTC on January 1 and July 1: in a zone with daylight-saving time, one typically falls
    // in each half of the year, in either hemisphere, so both names are seen.
    for (int month : {0, 6}) {
        struct tm probe = {};
        probe.tm_year = fields.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        time_t u = timegm(&probe);
        struct tm local;
        if (localFields(u, local) && local.tm_zone && zone == local.tm_zone) {
            daylight = local.tm_isdst > 0;
            return true;
        }
    }
    return false;
}

/// The first format that reads the whole text (but trailing white space), as a time; NaN
/// when none does.
ZemTime makeFromFormats(const char *text, const std::vector<std::string> &formats, locale_t loc)
{
    if (!text || !*text)
        return kNoDate;
    for (const std::string &format : formats) {
        if (format.empty())
            continue;  // a locale without a 12-hour format
        struct tm fields = {};
        std::string zone;
        const char *end = parseWithZone(text, format, loc, fields, zone);
        if (!end)
            continue;
        while (isAsciiSpace(*end))
            ++end;
        // Leftover text means the format does not fit. This is how %y turns down "3/4/2024": it
        // reads 20 and leaves 24.
        if (*end)
            continue;
        if (fields.tm_year == 0)
            fields.tm_year = 100;  // no year given: 2000
        if (fields.tm_mday == 0)
            fields.tm_mday = 1;  // no day given: the first
        time_t u;
        bool daylight = false;
        // Texts marked as UTC bypass the local zone. A literal Z ending the format means UTC, but
        // a final %Z is a zone name still to be judged, hence the second endsWith.
        if ((endsWith(format, "Z") && !endsWith(format, "%Z")) || endsWith(format, "+00:00") || zone == "GMT" ||
            zone == "UTC") {
            u = timegm(&fields);
        } else if (format.find("%z") != std::string::npos) {
            // Read before timegm, which may rewrite the struct. For 09:55:06 -0600 the offset is
            // -21600, and subtracting it gives 15:55:06 UTC.
            long offset = fields.tm_gmtoff;
            u = timegm(&fields) - offset;
        } else {
            if (!zone.empty() && localZoneName(fields, zone, daylight))
                fields.tm_isdst = daylight ? 1 : 0;
            else
                fields.tm_isdst = -1;
            if (!localToUnix(fields, u))
                return kNoDate;
        }
        return double(u) - kUnixOffset;
    }
    return kNoDate;
}

/// The time of day in [0, 86400).
double dayModulo(double t)
{
    // fmod keeps the sign of the time, so one before 2001 needs a day added: -1 becomes 86399.
    double d = std::fmod(t, 86400.0);
    return d < 0 ? d + 86400.0 : d;
}

struct Components {
    int64_t year, dayOfYear, month, day, week, hour, minute;
    int32_t weekday;
    double second;
};

bool components(ZemTime time, Components &c)
{
    return ZemTime_getComponents(time, &c.year, &c.dayOfYear, &c.month, &c.day, &c.week, &c.weekday, &c.hour, &c.minute,
                                 &c.second);
}

}  // namespace

// ---- protocol ----

ZemTime ZemTime_makeFromJson(json_object *js)
{
    return json_object_get_double(js);
}

json_object *ZemTime_getJson(const ZemTime value)
{
    if (!std::isfinite(value))
        return ZemReal_getJson(value);
    return json_object_new_double(value);
}

char *ZemTime_getSummary(const ZemTime value)
{
    Components c;
    if (!components(value, c))
        return strdup("Unknown");
    return ZemText_format("%04lld-%02lld-%02lld %02lld:%02lld:%05.02f", (long long)c.year, (long long)c.month,
                          (long long)c.day, (long long)c.hour, (long long)c.minute, c.second);
}

ZemTime ZemTime_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemTime>(str, ZemTime_makeFromJson);
}

char *ZemTime_getString(const ZemTime value)
{
    return zem::internal::jsonText(value, ZemTime_getJson);
}

void ZemTime_retain(ZemTime) {}
void ZemTime_release(ZemTime) {}

bool ZemTime_areEqual(const ZemTime a, const ZemTime b)
{
    return a == b;
}

bool ZemTime_isLessThan(const ZemTime a, const ZemTime b)
{
    return a < b;
}

// ---- date-time operations ----

ZemTime ZemTime_getCurrent(void)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) - kUnixOffset + double(now.tv_usec) / 1000000.0;
}

bool ZemTime_getComponents(ZemTime time, int64_t *year, int64_t *dayOfYear, int64_t *month, int64_t *dayOfMonth,
                           int64_t *week, int32_t *dayOfWeek, int64_t *hour, int64_t *minute, double *second)
{
    struct tm local;
    if (!localFieldsOf(time, local))
        return false;
    if (year)
        *year = int64_t(local.tm_year) + 1900;
    if (dayOfYear)
        *dayOfYear = local.tm_yday + 1;
    if (month)
        *month = local.tm_mon + 1;
    if (dayOfMonth)
        *dayOfMonth = local.tm_mday;
    if (week) {
        // Room for the two digits of %V, the ISO 8601 week (01 to 53), and the closing null. Early
        // January can belong to week 52 or 53.
        char text[3] = {};
        strftime(text, sizeof text, "%V", &local);
        *week = atoi(text);
    }
    if (dayOfWeek)
        *dayOfWeek = local.tm_wday;
    if (hour)
        *hour = local.tm_hour;
    if (minute)
        *minute = local.tm_min;
    // Taken from the time itself, because struct tm has only whole seconds. Before 2001 the inner
    // fmod is negative or zero: -0.5 becomes 59.5, and the outer fmod turns an exact 60 into 0.
    if (second)
        *second = time >= 0 ? std::fmod(time, 60.0) : std::fmod(60.0 + std::fmod(time, 60.0), 60.0);
    return true;
}

ZemTime ZemTime_make(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute, double second)
{
    // The lower bounds come before the subtractions they guard, which would overflow near
    // INT64_MIN. The fitsInt tests make sure the casts below keep their values.
    if (year >= INT64_MIN + 1900 && fitsInt(year - 1900) && month >= INT64_MIN + 1 && fitsInt(month - 1) &&
        fitsInt(dayOfMonth) && fitsInt(hour) && fitsInt(minute)) {
        struct tm fields = {};
        fields.tm_year = int(year - 1900);
        fields.tm_mon = int(month - 1);
        fields.tm_mday = int(dayOfMonth);
        fields.tm_hour = int(hour);
        fields.tm_min = int(minute);
        fields.tm_isdst = -1;
        time_t u;
        // mktime sees whole minutes only. The seconds are added afterwards as a double, so 90.5
        // moves the result on by a minute and a half.
        if (localToUnix(fields, u))
            return double(u) - kUnixOffset + second;
    }
    // Beyond what the C library converts: count the days directly, with the zone's offset
    // of the present moment.
    long offset = 0;
    struct tm now;
    if (localFields(time(nullptr), now))
        offset = now.tm_gmtoff;
    // 128 bits hold these products for any int64_t fields. Subtracting the offset turns local time
    // into UTC: with an offset of 3600, local 01:00 is 00:00 UTC.
    __int128 seconds =
        daysFromCivil(year, month, dayOfMonth) * 86400 + __int128(hour) * 3600 + __int128(minute) * 60 - offset;
    return double(seconds) - kUnixOffset + second;
}

bool ZemTime_isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

ZemTime ZemTime_makeFromRFC822(const char *text)
{
    // Tried in order: a numeric offset with seconds, then a zone name without seconds. The C
    // locale keeps day and month names English whatever the user's language.
    static const std::vector<std::string> formats = {"%a, %d %b %Y %T %z", "%a, %d %b %Y %R %Z"};
    return makeFromFormats(text, formats, cLocale());
}

ZemTime ZemTime_makeFromISO8601(const char *text)
{
    // Each format ends in a literal Z or +00:00, so makeFromFormats reads the text as UTC and the
    // local zone plays no part.
    static const std::vector<std::string> formats = {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%SZ",
                                                     "%Y-%m-%dT%H:%M:%S+00:00", "%Y-%m-%d %H:%M:%S+00:00"};
    return makeFromFormats(text, formats, cLocale());
}

ZemTime ZemTime_makeFromUnknownFormat(const char *text)
{
    if (!text || !*text)
        return kNoDate;
    bool owned;
    locale_t loc = localeFor(userLocaleIdentifier(), owned);
    std::string style[12];
    for (int32_t i = 0; i < 12; ++i)
        stringForFormat(i, loc, style[i]);
    // The first format to read the whole text wins, so order matters. Two-digit years go before
    // four-digit ones: with %Y first, "3/4/24" would land in the year 24, while %y fails on
    // "3/4/2024" and leaves it to %Y.
    const std::vector<std::string> formats = {
        style[0],  changeTo2DigitYear(style[1]),
        style[1],  changeTo2DigitYear(style[2]),
        style[2],  style[3],
        style[4],  style[5],
        style[6],  changeTo2DigitYear(style[7]),
        style[7],  style[8],
        style[9],  style[10],
        style[11],
    };
    ZemTime t = makeFromFormats(text, formats, loc);
    // Must follow the last use of loc. A cached locale is not freed, since later calls share it.
    if (owned)
        freelocale(loc);
    return t;
}

ZemTime ZemTime_round(ZemTime time, ZemTimeUnit unit, int32_t rounding)
{
    Components c;
    if (!components(time, c))
        return kNoDate;
    if (rounding < 0 || rounding > 2)
        return time;
    // Each calendar unit below first finds the start of the current period, then adds one period
    // if nearest or up calls for it. With rounding 1 both flags are false and the start stands.
    const bool nearest = rounding == 0, up = rounding == 2;
    const double s = c.second;
    const int64_t y = c.year, mo = c.month, d = c.day, h = c.hour, mi = c.minute;
    switch (unit) {
    case ZemTimeUnit_Millennium:
    case ZemTimeUnit_Century:
    case ZemTimeUnit_Decade: {
        const int64_t k = unit == ZemTimeUnit_Millennium ? 1000 : unit == ZemTimeUnit_Century ? 100 : 10;
        // Integer division drops the remainder: by decade, 1997 gives 1990. Nearest then adds 10
        // because 7 > 5, while 1995 stays at 1990.
        int64_t year = y / k * k;
        if (nearest ? y % k > k / 2 : up && double(y % k) + double(mo - 1) + double(d - 1) + double(h + mi) + s > 0)
            year += k;
        return ZemTime_make(year, 1, 1, 0, 0, 0);
    }
    case ZemTimeUnit_Year: {
        int64_t year = y;
        // None of these smaller fields can be negative, so the sum is 0 only when the time already
        // stands at the start of the year, which rounding up then leaves alone.
        if (nearest ? mo > 6 : up && double(mo - 1) + double(d - 1) + double(h + mi) + s > 0)
            ++year;
        return ZemTime_make(year, 1, 1, 0, 0, 0);
    }
    case ZemTimeUnit_Quarter: {
        // Gives 1, 4, 7 or 10: for May, 4 / 3 * 3 + 1 = 4. December going up reaches 13, which
        // ZemTime_make carries into January.
        int64_t month = (mo - 1) / 3 * 3 + 1;
        if (nearest ? (mo - 1) % 3 == 2 : up && double((mo - 1) % 3) + double(d - 1) + double(h + mi) + s > 0)
            month += 3;
        return ZemTime_make(y, month, 1, 0, 0, 0);
    }
    case ZemTimeUnit_Month: {
        int64_t month = mo;
        if (nearest ? d > 15 : up && double(d - 1) + double(h + mi) + s > 0)
            ++month;
        return ZemTime_make(y, month, 1, 0, 0, 0);
    }
    case ZemTimeUnit_WeekSunday: {
        const int64_t w = c.weekday;
        // May be 0 or negative, which ZemTime_make carries into the month before: Wednesday the
        // 2nd gives 2 - 3 = -1, the last day but one of that month.
        int64_t day = d - w;
        if (nearest ? w >= 4 : up && double(w + h + mi) + s > 0)
            day = d + 7 - w;
        return ZemTime_make(y, mo, day, 0, 0, 0);
    }
    case ZemTimeUnit_WeekMonday: {
        // Sunday closes this week, so it counts as 7. Sunday the 10th goes down to 10 - 7 + 1 = 4
        // and up to 10 + 8 - 7 = 11.
        const int64_t w = c.weekday == 0 ? 7 : c.weekday;
        int64_t day = d - w + 1;
        if (nearest ? w >= 5 : up && double(w - 1 + h + mi) + s > 0)
            day = d + 8 - w;
        return ZemTime_make(y, mo, day, 0, 0, 0);
    }
    case ZemTimeUnit_Day: {
        int64_t day = d;
        if (nearest ? h > 12 : up && double(h + mi) + s > 0)
            ++day;
        return ZemTime_make(y, mo, day, 0, 0, 0);
    }
    case ZemTimeUnit_Hour: {
        int64_t hour = h;
        if (nearest ? mi > 30 : up && double(mi) + s > 0)
            ++hour;
        return ZemTime_make(y, mo, d, hour, 0, 0);
    }
    case ZemTimeUnit_HalfHour:
    case ZemTimeUnit_QuarterHour: {
        const int64_t k = unit == ZemTimeUnit_HalfHour ? 30 : 15;
        int64_t minute = mi / k * k;
        // At 10:47 with k = 30, minute is 30 and the remainder 17 exceeds 15, so nearest gives
        // minute 60, carried to 11:00. With k = 15, k / 2 is 7 and a remainder of 8 goes up.
        if (nearest ? mi % k > k / 2 : up && double(mi % k) + s > 0)
            minute += k;
        return ZemTime_make(y, mo, d, h, minute, 0);
    }
    case ZemTimeUnit_Minute: {
        int64_t minute = mi;
        if (nearest ? s > 30 : up && s > 0)
            ++minute;
        return ZemTime_make(y, mo, d, h, minute, 0);
    }
    // Works on the time directly, with no calendar fields. std::round sends halves away from zero,
    // so -2.5 gives -3.
    case ZemTimeUnit_Second: return nearest ? std::round(time) : up ? std::ceil(time) : std::floor(time);
    default: return time;
    }
}

bool ZemTime_areEqualWithinTolerance(ZemList_ZemTime times, double tolerance, ZemTimeUnit unit)
{
    const uint64_t count = ZemListGetCount_ZemTime(times);
    const ZemTime *t = ZemListGetData_ZemTime(times);
    double smallest = INFINITY;
    for (uint64_t i = 0; i < count; ++i) {
        if (std::isnan(t[i]))
            return false;
        smallest = std::fmin(smallest, t[i]);
    }
    const double limit = tolerance * double(ZemTimeUnit_getSeconds(unit));
    // The negated test also fails a NaN difference, such as that between two equal infinities.
    for (uint64_t i = 0; i < count; ++i)
        if (!(std::fabs(t[i] - smallest) <= limit))
            return false;
    return true;
}

ZemTime ZemTime_removeDate(ZemTime time)
{
    return std::fmod(time, 86400.0);
}

bool ZemTime_areTimesOfDayEqualWithinTolerance(ZemList_ZemTime times, double tolerance, ZemTimeUnit unit)
{
    const uint64_t count = ZemListGetCount_ZemTime(times);
    const ZemTime *t = ZemListGetData_ZemTime(times);
    std::vector<double> days;
    days.reserve(count);
    double smallest = INFINITY;
    for (uint64_t i = 0; i < count; ++i) {
        if (!std::isfinite(t[i]))
            return false;
        days.push_back(dayModulo(t[i]));
        smallest = std::fmin(smallest, days.back());
    }
    const double limit = tolerance * double(ZemTimeUnit_getSeconds(unit));
    // A time late in the day is also tried as if one day earlier: 86390 and 5 lie 86385 apart, but
    // 86390 - 86400 - 5 is -15, within a limit of 15 seconds.
    for (double d : days)
        if (!(std::fabs(d - smallest) <= limit || std::fabs(d - 86400.0 - smallest) <= limit))
            return false;
    return true;
}

bool ZemTime_isTimeOfDayLessThan(ZemTime a, ZemTime b, ZemTime startOfDay)
{
    const double start = dayModulo(startOfDay);
    // Shifts both times so that the day's start becomes 0. With a start of 06:00, 23:00 becomes
    // 61200 and 01:00 wraps to 68400, so 23:00 comes first.
    return dayModulo(dayModulo(a) - start) < dayModulo(dayModulo(b) - start);
}

ZemText ZemTime_formatWithLocale(int32_t style, const char *localeIdentifier, ZemTime time)
{
    const std::string identifier =
        localeIdentifier && *localeIdentifier ? std::string(localeIdentifier) : userLocaleIdentifier();
    bool owned;
    locale_t loc = localeFor(identifier, owned);
    static std::once_flag logged;
    std::call_once(logged, [&] {
        ZemLog(kSource, __LINE__, __func__, "System Locale: %s", identifier.c_str());
        ZemLog(kSource, __LINE__, __func__, "    C Locale: %s", nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc));
    });
    std::string format;
    struct tm fields;
    time_t u;
    ZemText text = nullptr;
    // Evaluated left to right, so u is set before a conversion reads it. Style 0 uses gmtime_r
    // because its literal Z states UTC.
    if (stringForFormat(style, loc, format) && unixSeconds(time, u) &&
        (style == 0 ? (gmtime_r(&u, &fields) != nullptr) : localFields(u, fields))) {
        char buffer[1024];
        size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, loc);
        // strftime_l returns 0 for an empty result and for one that does not fit, when the
        // buffer's contents are unspecified; both become an empty text.
        buffer[n < sizeof buffer ? n : 0] = 0;
        text = ZemText_make(buffer);
    }
    if (owned)
        freelocale(loc);
    return text;
}

ZemText ZemTime_format(int32_t style, ZemTime time)
{
    return ZemTime_formatWithLocale(style, userLocaleIdentifier().c_str(), time);
}
