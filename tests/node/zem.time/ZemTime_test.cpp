// Date-times under UTC and New York time: calendar fields, making, the ISO 8601, RFC 822
// and locale parsers, the rounding table for every unit and mode (weeks across a month,
// the day summer time begins), tolerances, formatting in generated locales, the fallback
// for a locale that does not exist, time units, the two lists, and threads at once.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "node/zem.time/ZemTime.h"
#include "node/zem.time/ZemTimeTestSupport.h"
#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "type/list/ZemList_ZemTime.h"
#include "type/list/ZemList_ZemTimeUnit.h"

namespace {

using zemtest::EnvironmentVariable;
using zemtest::TimeZone;

// The number of seconds from 1970-01-01 to 2001-01-01, both at midnight UTC. Subtracting it turns
// a C library time into a date-time, which counts from 2001, so 2001-01-01T00:00:00Z is 0 and the
// start of 1970 is -978307200.
constexpr double kOffset = 978307200;
// The loops below tell the two zones apart by comparing with "UTC" and take anything else for New
// York, so a third zone here would need its own expected hours and shifts.
const char *const kZones[] = {"UTC", "America/New_York"};

/// A UTC wall time as a date-time (the reference: timegm, not the module).
double utc(int y, int mo, int d, int h = 0, int mi = 0, double s = 0)
{
    // Clearing the struct first leaves no field undefined. Years then count from 1900 and months
    // from 0: utc(2001, 1, 1) stores 101 and 0, timegm gives 978307200, and the result is 0.
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // The seconds are added after the conversion because tm_sec holds whole numbers; 5.5 would
    // lose its half there.
    return double(timegm(&t)) - kOffset + s;
}

/// A local wall time as a date-time (the reference: the C library's own mktime).
double local(int y, int mo, int d, int h = 0, int mi = 0, double s = 0)
{
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // A value of -1 lets mktime find out whether summer time holds on that date. With 0 it would
    // read the fields as standard time, and 2020-07-02 00:00 in New York would come out as 05:00
    // UTC instead of 04:00.
    t.tm_isdst = -1;
    // mktime works in the zone that TZ names at the moment of the call, so a TimeZone object must
    // already be alive wherever the expected value depends on the zone.
    return double(mktime(&t)) - kOffset + s;
}

// Takes over a malloc'ed string: it is copied and then freed, so the caller must not use the
// pointer again. A null result becomes "(null)", which lets a test compare it as ordinary text.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Copies a text and then lets go of it. The copy has to come first, because the retain and release
// pair drops a text that nobody else holds. Null goes through the same path and reads as "(null)",
// which the tests of unknown styles and impossible times expect.
std::string takeText(ZemText text)
{
    std::string s = text ? text : "(null)";
    ZemRetain(text);
    ZemRelease(text);
    return s;
}

// The list is handed back without a retain, so a caller must retain it before use and release it
// afterwards, as within() and ListOfTimes do.
ZemList_ZemTime listOf(std::initializer_list<double> times)
{
    ZemList_ZemTime list = ZemListCreate_ZemTime();
    for (double t : times)
        ZemListAppendValue_ZemTime(list, t);
    return list;
}

/// A tolerance check on a fresh list, freed afterwards.
bool within(std::initializer_list<double> times, double tolerance, ZemTimeUnit unit, bool timesOfDay)
{
    // The list is held across the check, and the answer is kept in a local so that the release can
    // happen before returning.
    ZemList_ZemTime list = listOf(times);
    ZemList_ZemTime_retain(list);
    bool r = timesOfDay ? ZemTime_areTimesOfDayEqualWithinTolerance(list, tolerance, unit)
                        : ZemTime_areEqualWithinTolerance(list, tolerance, unit);
    ZemList_ZemTime_release(list);
    return r;
}

// ---- calendar fields, making, summaries ----

TEST(Time, ComponentsInBothZones)
{
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        bool ny = strcmp(zone, "UTC") != 0;
        int64_t year, yday, month, day, week, hour, minute;
        int32_t weekday;
        double second;
        // Half a second before 2001 began in UTC. That is 23:59:59.5 on 31 December 2000 in UTC
        // and 18:59:59.5 on the same day in New York, so the hour is the one field that differs
        // between the zones.
        ASSERT_TRUE(ZemTime_getComponents(-0.5, &year, &yday, &month, &day, &week, &weekday, &hour, &minute, &second));
        EXPECT_EQ(year, 2000);
        // Days of the year count from 1, and 2000 is a leap year, so its last day is 366.
        EXPECT_EQ(yday, 366);
        EXPECT_EQ(month, 12);
        EXPECT_EQ(day, 31);
        // 31 December 2000 was a Sunday, which is weekday 0.
        EXPECT_EQ(weekday, 0);
        EXPECT_EQ(hour, ny ? 18 : 23);
        EXPECT_EQ(minute, 59);
        EXPECT_EQ(second, 59.5);
        // Before 1970 the whole second is the one at or before the time.
        ASSERT_TRUE(ZemTime_getComponents(-kOffset - 0.5, &year, nullptr, nullptr, nullptr, nullptr, nullptr, &hour,
                                          &minute, &second));
        EXPECT_EQ(year, 1969);
        EXPECT_EQ(hour, ny ? 18 : 23);
        EXPECT_EQ(minute, 59);
        EXPECT_EQ(second, 59.5);
        // ISO weeks at the year's edges.
        ASSERT_TRUE(ZemTime_getComponents(local(2005, 1, 1, 12), nullptr, nullptr, nullptr, nullptr, &week, nullptr,
                                          nullptr, nullptr, nullptr));
        // 1 January 2005 was a Saturday and still belongs to the last ISO week of 2004, which had
        // 53 weeks.
        EXPECT_EQ(week, 53);
        ASSERT_TRUE(ZemTime_getComponents(local(2008, 12, 29, 12), nullptr, nullptr, nullptr, nullptr, &week, nullptr,
                                          nullptr, nullptr, nullptr));
        // 29 December 2008 was a Monday whose week has its Thursday in 2009, so it is already week
        // 1 of the next year.
        EXPECT_EQ(week, 1);
        // Each output pointer may be null, even all nine at once; the call still answers whether
        // the time has a date.
        EXPECT_TRUE(
            ZemTime_getComponents(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

        // No date: nothing written.
        for (double bad : {double(NAN), double(INFINITY), double(-INFINITY), 1e300, -1e300, 1e17}) {
            // The marker value shows whether a failed call wrote to the output. Of the bad times,
            // 1e17 is finite but about 3.2 billion years away, more than the int year of struct tm
            // can hold.
            year = -7;
            EXPECT_FALSE(ZemTime_getComponents(bad, &year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr))
                << bad;
            EXPECT_EQ(year, -7);
            EXPECT_EQ(take(ZemTime_getSummary(bad)), "Unknown") << bad;
        }
        // Summaries use local time and two decimals for the seconds.
        EXPECT_EQ(take(ZemTime_getSummary(local(2020, 1, 2) + 5.5)), "2020-01-02 00:00:05.50");
        EXPECT_EQ(take(ZemTime_getSummary(utc(2001, 1, 1))), ny ? "2000-12-31 19:00:00.00" : "2001-01-01 00:00:00.00");
    }
}

TEST(Time, MakeFromLocalFields)
{
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // One hour in New York and nothing in UTC. The expected values use five of these in winter
        // and four in summer, so one set of lines serves both zones.
        double shift = strcmp(zone, "UTC") ? 3600 : 0;
        EXPECT_EQ(ZemTime_make(2020, 1, 2, 0, 0, 5.5), utc(2020, 1, 2, 0, 0, 5.5) + 5 * shift);
        EXPECT_EQ(ZemTime_make(2020, 7, 2, 0, 0, 0), utc(2020, 7, 2) + 4 * shift);
        EXPECT_EQ(ZemTime_make(2001, 1, 1, 0, 0, 0), 5 * shift);
        // Fields out of range carry over.
        EXPECT_EQ(ZemTime_make(2019, 13, 1, 0, 0, 0), ZemTime_make(2020, 1, 1, 0, 0, 0));
        EXPECT_EQ(ZemTime_make(2020, 3, 0, 0, 0, 0), ZemTime_make(2020, 2, 29, 0, 0, 0));
        EXPECT_EQ(ZemTime_make(2020, 1, 1, 0, 90, 0), ZemTime_make(2020, 1, 1, 1, 30, 0));
        EXPECT_EQ(ZemTime_make(1960, 1, 1, 0, 0, 0), utc(1960, 1, 1) + 5 * shift);
        // Beyond the C library's years the days are counted directly.
        double far = ZemTime_make(10000000000LL, 1, 1, 0, 0, 0);
        // Ten billion years of about 31.56 million seconds come to some 3.16e17 seconds, hence the
        // lower bound of 3e17 on the next line.
        EXPECT_TRUE(std::isfinite(far));
        EXPECT_GT(far, 3e17);
        // Extreme fields pulling in both directions must still end in a finite number, although
        // sums of them do not fit into 64 bits.
        EXPECT_TRUE(std::isfinite(ZemTime_make(INT64_MAX, INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN, 0)));
        EXPECT_TRUE(std::isnan(ZemTime_make(2020, 1, 1, 0, 0, NAN)));
    }
    // The rule of 4, 100 and 400 holds for negative years as well: -4 and -400 are leap years and
    // -100 is not.
    const struct {
        int64_t year;
        bool leap;
    } years[] = {{2000, true}, {1900, false}, {2020, true}, {2021, false}, {-4, true}, {-100, false}, {-400, true}};
    for (const auto &y : years)
        EXPECT_EQ(ZemTime_isLeapYear(y.year), y.leap) << y.year;
}

// ---- parsing ----

TEST(Time, IsoAndRfc822Texts)
{
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // A NaN in the second column means that the text must be refused. The accepted zones are Z
        // and +00:00: a missing zone or +01:00 gives NaN instead of a shifted time. Blank
        // characters may follow the zone, letters may not.
        const struct {
            const char *text;
            double time;
        } iso[] = {
            {"2001-01-01T00:00:00Z", 0},
            {"2001-01-01 00:00:00Z", 0},
            {"2001-01-01T00:00:00Z   \t\n", 0},
            {"2001-01-01T00:00:00+00:00", 0},
            {"2001-01-01 00:00:00+00:00", 0},
            {"1970-01-01T00:00:00Z", -kOffset},
            {"2020-03-08T07:30:15Z", utc(2020, 3, 8, 7, 30, 15)},
            {"2001-01-01T00:00:00Zabc", NAN},
            {"2001-01-01T00:00:00", NAN},
            {"2001-01-01T00:00:00+01:00", NAN},
            {"yesterday", NAN},
            {"", NAN},
        };
        for (const auto &row : iso) {
            double t = ZemTime_makeFromISO8601(row.text);
            // NaN is not equal to itself, so a refused text needs its own check. Zero could not
            // stand for failure, since it is the valid time 2001-01-01T00:00:00Z.
            if (std::isnan(row.time))
                EXPECT_TRUE(std::isnan(t)) << row.text << " " << t;
            else
                EXPECT_EQ(t, row.time) << row.text;
        }
        EXPECT_TRUE(std::isnan(ZemTime_makeFromISO8601(nullptr)));

        // The offset is subtracted to reach UTC: 09:55:06 at -0600 is 15:55:06, and at +0130 it is
        // 08:25:06. The seconds may be left out, but the last row shows that the weekday may not.
        const struct {
            const char *text;
            double time;
        } rfc[] = {
            {"Fri, 21 Nov 1997 09:55:06 -0600", utc(1997, 11, 21, 15, 55, 6)},
            {"Fri, 21 Nov 1997 09:55:06 +0000", utc(1997, 11, 21, 9, 55, 6)},
            {"Fri, 21 Nov 1997 09:55:06 -0500", utc(1997, 11, 21, 9, 55, 6) + 5 * 3600},
            {"Fri, 21 Nov 1997 09:55:06 +0130", utc(1997, 11, 21, 8, 25, 6)},
            {"Fri, 21 Nov 1997 09:55 GMT", utc(1997, 11, 21, 9, 55)},
            {"Fri, 21 Nov 1997 09:55 UTC ", utc(1997, 11, 21, 9, 55)},
            {"Fri, 21 Nov 1997 09:55", local(1997, 11, 21, 9, 55)},  // no zone name: local time
            {"21 Nov 1997 09:55:06 -0600", NAN},
        };
        for (const auto &row : rfc) {
            double t = ZemTime_makeFromRFC822(row.text);
            if (std::isnan(row.time))
                EXPECT_TRUE(std::isnan(t)) << row.text << " " << t;
            else
                EXPECT_EQ(t, row.time) << row.text;
        }
    }
    // The local zone's own names are honoured, each with its own offset, whatever the date;
    // an unknown name reads as local time.
    TimeZone tz("America/New_York");
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Feb 2020 10:00 EST"), utc(2020, 2, 1, 15));
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Aug 2020 10:00 EDT"), utc(2020, 8, 1, 14));
    // EDT means four hours behind UTC even in February, when New York keeps EST, so 10:00 becomes
    // 14:00 and not 15:00.
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Feb 2020 10:00 EDT"), utc(2020, 2, 1, 14));
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Aug 2020 10:00 EST"), utc(2020, 8, 1, 15));
    // With an unknown name the date decides the offset: 10:00 is 15:00 UTC in February and 14:00
    // UTC in August.
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Feb 2020 10:00 XYZ"), utc(2020, 2, 1, 15));
    EXPECT_EQ(ZemTime_makeFromRFC822("Sat, 01 Aug 2020 10:00 XYZ"), utc(2020, 8, 1, 14));
}

TEST(Time, UnknownFormatsInTheUsersLocale)
{
    // A null value unsets the variable. All three are cleared because the locale is looked up in
    // LC_ALL, then LC_TIME, then LANG, and one left over from the shell would change which texts
    // are understood.
    EnvironmentVariable all("LC_ALL", nullptr), time("LC_TIME", nullptr), lang("LANG", nullptr);
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // A time alone lands on a day of 2000.
        double t = ZemTime_makeFromUnknownFormat("10:30:00");
        int64_t year, hour, minute;
        ASSERT_TRUE(
            ZemTime_getComponents(t, &year, nullptr, nullptr, nullptr, nullptr, nullptr, &hour, &minute, nullptr));
        EXPECT_EQ(year, 2000);
        EXPECT_EQ(hour, 10);
        EXPECT_EQ(minute, 30);
        // The half of the day must be read too. A parser that stopped after 10:30:00 would answer
        // the morning time instead of 22:30.
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("10:30:00 PM"), local(2000, 1, 1, 22, 30));
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("2020-03-08 07:00:00Z"), utc(2020, 3, 8, 7));
        // In the C locale the month comes first and the year has two digits, so this is 8 March
        // 2020.
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("03/08/20"), local(2020, 3, 8));
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("03/08/20 01:02:03 AM"), local(2020, 3, 8, 1, 2, 3));
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("Mar  8, 2020"), local(2020, 3, 8));
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("Sunday, March 8, 2020 15:16:17"), local(2020, 3, 8, 15, 16, 17));
        EXPECT_TRUE(std::isnan(ZemTime_makeFromUnknownFormat("the eighth of March")));
        EXPECT_TRUE(std::isnan(ZemTime_makeFromUnknownFormat("")));
        EXPECT_TRUE(std::isnan(ZemTime_makeFromUnknownFormat(nullptr)));
    }
}

// ---- rounding ----

struct RoundRow {
    // Shown when a row fails; it plays no part in the rounding. The last three fields are the
    // results expected for modes 0, 1 and 2, in that order.
    const char *what;
    double time;
    ZemTimeUnit unit;
    double nearest, down, up;
};

TEST(Time, RoundingTableForEveryUnitAndMode)
{
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        // The zone has to be set before the times below are built, because local() reads it.
        TimeZone tz(zone);
        // Sunday 2020-03-08, the day summer time begins in New York.
        const double a = local(2020, 3, 8, 10, 20, 40.25);
        // Wednesday 2020-04-01: the week units leave the month.
        const double wed = local(2020, 4, 1, 12);
        // Nearest week: Wednesday 1 April at noon is exactly three and a half days after Sunday 29
        // March and still goes down, while Thursday midnight is four days after its Sunday and
        // goes up to 3 May. Counted from Monday the same Thursday is three days in and goes down
        // to 27 April.
        const double thu = local(2020, 4, 30);
        // Nearest goes by calendar fields for the longer units, not by elapsed seconds. A quarter
        // goes up from its third month, so 1999-11-20 falls back to October and 1999-12-01 moves
        // on to January. A year turns between 30 June and 1 July, and a day between 12:59 and
        // 13:00. A time already on a boundary stays there in all three modes.
        const RoundRow rows[] = {
            {"millennium", a, 0, local(2000, 1, 1), local(2000, 1, 1), local(3000, 1, 1)},
            {"century", a, 1, local(2000, 1, 1), local(2000, 1, 1), local(2100, 1, 1)},
            {"decade", a, 2, local(2020, 1, 1), local(2020, 1, 1), local(2030, 1, 1)},
            {"year", a, 3, local(2020, 1, 1), local(2020, 1, 1), local(2021, 1, 1)},
            {"quarter", a, 4, local(2020, 4, 1), local(2020, 1, 1), local(2020, 4, 1)},
            {"month", a, 5, local(2020, 3, 1), local(2020, 3, 1), local(2020, 4, 1)},
            {"week-sunday", a, 6, local(2020, 3, 8), local(2020, 3, 8), local(2020, 3, 15)},
            {"week-monday", a, 7, local(2020, 3, 9), local(2020, 3, 2), local(2020, 3, 9)},
            {"day", a, 8, local(2020, 3, 8), local(2020, 3, 8), local(2020, 3, 9)},
            {"hour", a, 9, local(2020, 3, 8, 10), local(2020, 3, 8, 10), local(2020, 3, 8, 11)},
            {"half-hour", a, 10, local(2020, 3, 8, 10, 30), local(2020, 3, 8, 10), local(2020, 3, 8, 10, 30)},
            {"quarter-hour", a, 11, local(2020, 3, 8, 10, 15), local(2020, 3, 8, 10, 15), local(2020, 3, 8, 10, 30)},
            {"minute", a, 12, local(2020, 3, 8, 10, 21), local(2020, 3, 8, 10, 20), local(2020, 3, 8, 10, 21)},
            {"second", a, 13, a - 0.25, a - 0.25, a + 0.75},
            {"week-sunday wed", wed, 6, local(2020, 3, 29), local(2020, 3, 29), local(2020, 4, 5)},
            {"week-monday wed", wed, 7, local(2020, 3, 30), local(2020, 3, 30), local(2020, 4, 6)},
            {"week-sunday thu", thu, 6, local(2020, 5, 3), local(2020, 4, 26), local(2020, 5, 3)},
            {"week-monday thu", thu, 7, local(2020, 4, 27), local(2020, 4, 27), local(2020, 5, 4)},
            {"week-monday monday", local(2020, 3, 30), 7, local(2020, 3, 30), local(2020, 3, 30), local(2020, 3, 30)},
            {"year start", local(2020, 1, 1), 3, local(2020, 1, 1), local(2020, 1, 1), local(2020, 1, 1)},
            {"year +1s", local(2020, 1, 1, 0, 0, 1), 3, local(2020, 1, 1), local(2020, 1, 1), local(2021, 1, 1)},
            {"june 30", local(2020, 6, 30), 3, local(2020, 1, 1), local(2020, 1, 1), local(2021, 1, 1)},
            {"july 1", local(2020, 7, 1), 3, local(2021, 1, 1), local(2020, 1, 1), local(2021, 1, 1)},
            {"12:59", local(2020, 5, 5, 12, 59), 8, local(2020, 5, 5), local(2020, 5, 5), local(2020, 5, 6)},
            {"13:00", local(2020, 5, 5, 13), 8, local(2020, 5, 6), local(2020, 5, 5), local(2020, 5, 6)},
            {"2500-12-31", local(2500, 12, 31), 0, local(2000, 1, 1), local(2000, 1, 1), local(3000, 1, 1)},
            {"1999-11-20", local(1999, 11, 20), 4, local(1999, 10, 1), local(1999, 10, 1), local(2000, 1, 1)},
            {"1999-12-01", local(1999, 12, 1), 4, local(2000, 1, 1), local(1999, 10, 1), local(2000, 1, 1)},
            {"1999-10-01", local(1999, 10, 1), 4, local(1999, 10, 1), local(1999, 10, 1), local(1999, 10, 1)},
            {"1999-12-16", local(1999, 12, 16, 1), 5, local(2000, 1, 1), local(1999, 12, 1), local(2000, 1, 1)},
            {"0.5", 0.5, 13, 1, 0, 1},
            {"-0.5", -0.5, 13, -1, -1, -0.0},
            {"-1.5", -1.5, 13, -2, -2, -1},
        };
        // Halves of a second round away from zero: 0.5 gives 1, -0.5 gives -1 and -1.5 gives -2.
        // Rounding -0.5 up may yield a negative zero, which compares equal to zero.
        for (const RoundRow &row : rows) {
            EXPECT_EQ(ZemTime_round(row.time, row.unit, 0), row.nearest) << row.what << " nearest";
            EXPECT_EQ(ZemTime_round(row.time, row.unit, 1), row.down) << row.what << " down";
            EXPECT_EQ(ZemTime_round(row.time, row.unit, 2), row.up) << row.what << " up";
        }
        // An unknown unit (14 or -1) or an unknown mode (3) hands the time back unchanged. A time
        // without a date gives NaN instead.
        EXPECT_EQ(ZemTime_round(a, 14, 0), a);
        EXPECT_EQ(ZemTime_round(a, -1, 1), a);
        EXPECT_EQ(ZemTime_round(a, 8, 3), a);
        EXPECT_TRUE(std::isnan(ZemTime_round(NAN, 8, 0)));
        EXPECT_TRUE(std::isnan(ZemTime_round(INFINITY, 13, 0)));
        EXPECT_TRUE(std::isnan(ZemTime_round(1e300, 13, 0)));
    }
    // The summer-time day in absolute terms: its midnight is five hours after UTC's, the
    // morning after it four; an hour that does not exist on the clock lands on 07:00 UTC.
    TimeZone tz("America/New_York");
    // 14:00 UTC is 10:00 in New York, but midnight was still standard time, so the start of the
    // day is 05:00 UTC.
    EXPECT_EQ(ZemTime_round(utc(2020, 3, 8, 14), ZemTimeUnit_Day, 1), utc(2020, 3, 8, 5));
    // The day is 23 hours long. Adding 86400 seconds to its start would give 05:00 UTC, an hour
    // past the next midnight.
    EXPECT_EQ(ZemTime_round(utc(2020, 3, 8, 14), ZemTimeUnit_Day, 2), utc(2020, 3, 9, 4));
    // This is 01:59:30 on the clock. The next full hour would be 02:00, which is skipped that
    // night, and the clock shows 03:00 at 07:00 UTC.
    EXPECT_EQ(ZemTime_round(utc(2020, 3, 8, 6, 59, 30), ZemTimeUnit_Hour, 2), utc(2020, 3, 8, 7));
    // The Tuesday is in summer time and the Sunday midnight before it is not, so the offset must
    // be taken at the result and not at the input.
    EXPECT_EQ(ZemTime_round(utc(2020, 3, 10, 14), ZemTimeUnit_WeekSunday, 1), utc(2020, 3, 8, 5));
    // The reverse case: on 1 November 2020 the clocks go back, the day lasts 25 hours from 04:00
    // UTC, and the next midnight is at 05:00 UTC.
    EXPECT_EQ(ZemTime_round(utc(2020, 11, 1, 17), ZemTimeUnit_Day, 2), utc(2020, 11, 2, 5));
}

// ---- tolerances and times of day ----

TEST(Time, TolerancesAndTimesOfDay)
{
    // 1.5 minutes are 90 seconds, exactly the distance between the times, so the limit itself
    // still counts as equal. One minute, on the next line, is too little.
    EXPECT_TRUE(within({0, 90}, 1.5, ZemTimeUnit_Minute, false));
    EXPECT_FALSE(within({0, 90}, 1, ZemTimeUnit_Minute, false));
    // The order of the list does not matter: what counts is the distance between the earliest and
    // the latest time, here 90 seconds.
    EXPECT_TRUE(within({90, 0, 45}, 1.5, ZemTimeUnit_Minute, false));
    EXPECT_FALSE(within({0, NAN}, 1e9, ZemTimeUnit_Day, false));
    // A NaN fails the check even when it has nothing to be compared with, whereas an empty or null
    // list passes.
    EXPECT_FALSE(within({NAN}, 1e9, ZemTimeUnit_Day, false));
    EXPECT_TRUE(within({}, 0, ZemTimeUnit_Second, false));
    EXPECT_TRUE(ZemTime_areEqualWithinTolerance(nullptr, 0, ZemTimeUnit_Second));
    // Without their dates these are 00:00:10 and 00:00:40, which are 30 seconds or half a minute
    // apart.
    EXPECT_TRUE(within({86400 * 3 + 10, 86400 * 9 + 40}, 0.5, ZemTimeUnit_Minute, true));
    EXPECT_TRUE(within({23 * 3600 + 59 * 60 + 30, 10}, 1, ZemTimeUnit_Minute, true));
    EXPECT_FALSE(within({23 * 3600 + 59 * 60 + 30, 100}, 1, ZemTimeUnit_Minute, true));
    // Times on either side of 2001 and of midnight: 23:59:30 of a day in 2001, 00:00:10 of
    // one in 2000.
    EXPECT_TRUE(within({86400 * 4 + 86370, -86400 * 10 + 10}, 1, ZemTimeUnit_Minute, true));
    EXPECT_FALSE(within({0, NAN}, 1, ZemTimeUnit_Day, true));
    EXPECT_TRUE(within({}, 1, ZemTimeUnit_Day, true));

    EXPECT_EQ(ZemTime_removeDate(86400 * 2 + 5), 5);
    // Here the remainder keeps its sign. A time before 2001 is not moved into the range from 0 to
    // 86400, so -30 does not turn into 86370.
    EXPECT_EQ(ZemTime_removeDate(-30), -30);

    // The day is taken to begin at 08:20:00. Measured from there, 08:36:40 is 1000 seconds in and
    // 01:46:40 is 62800 seconds in, so the later clock reading comes first.
    const double start = 30000;
    EXPECT_FALSE(ZemTime_isTimeOfDayLessThan(-80000, 31000, start));  // 01:46:40 comes after 08:36:40
    EXPECT_TRUE(ZemTime_isTimeOfDayLessThan(31000, -80000, start));
    // With a day that begins at 22:00, 23:00 is one hour in and 01:00 is three hours in.
    EXPECT_TRUE(ZemTime_isTimeOfDayLessThan(23 * 3600, 3600, 22 * 3600));  // 23:00 before 01:00
    EXPECT_FALSE(ZemTime_isTimeOfDayLessThan(3600, 23 * 3600, 22 * 3600));
    // The same time of day a week apart is equal, so neither is less than the other.
    EXPECT_FALSE(ZemTime_isTimeOfDayLessThan(10, 10 + 86400 * 7, 0));
}

// ---- formatting ----

TEST(Time, FormatStylesAndTheUtcStyle)
{
    // The expected texts are those of the C locale, so the three variables that could choose
    // another one are cleared.
    EnvironmentVariable all("LC_ALL", nullptr), time("LC_TIME", nullptr), lang("LANG", nullptr);
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // Style 0 writes UTC with a Z whatever the local zone is, so both passes of the loop
        // expect the same text.
        EXPECT_EQ(takeText(ZemTime_format(0, 0)), "2001-01-01 00:00:00Z");
        // Styles run from 0 to 11. A number outside them gives a null text, as does a time that
        // has no date.
        EXPECT_EQ(takeText(ZemTime_format(12, 0)), "(null)");
        EXPECT_EQ(takeText(ZemTime_format(-1, 0)), "(null)");
        EXPECT_EQ(takeText(ZemTime_format(2, NAN)), "(null)");
        EXPECT_EQ(takeText(ZemTime_format(0, 1e300)), "(null)");
        const double t = local(2020, 3, 5, 14, 7, 9);
        // Days below ten are padded with a blank, which is why two blanks stand before the 5.
        const struct {
            int32_t style;
            const char *text;
        } rows[] = {
            {1, "03/05/20 02:07:09 PM"},
            {2, "03/05/20 14:07:09"},
            {3, "Mar  5, 2020 02:07:09 PM"},
            {4, "Mar  5, 2020 14:07:09"},
            {5, "Thursday, March  5, 2020 02:07:09 PM"},
            {6, "Thursday, March  5, 2020 14:07:09"},
            {7, "03/05/20"},
            {8, "Mar  5, 2020"},
            {9, "Thursday, March  5, 2020"},
            {10, "02:07:09 PM"},
            {11, "14:07:09"},
        };
        for (const auto &row : rows) {
            std::string text = takeText(ZemTime_format(row.style, t));
            EXPECT_EQ(text, row.text) << row.style;
            // What a style writes reads back (the two-digit years and the 12-hour clock
            // included); styles without a time read back as the day's midnight.
            double back = ZemTime_makeFromUnknownFormat(text.c_str());
            // A text gives back just what it contains. Styles 7 to 9 have no clock time and return
            // to midnight; 10 and 11 have no date and land on 1 January 2000; the others return
            // the whole time, which is possible because it has no fraction of a second.
            double expected = row.style >= 7 && row.style <= 9 ? local(2020, 3, 5)
                              : row.style >= 10                ? local(2000, 1, 1, 14, 7, 9)
                                                               : t;
            EXPECT_EQ(back, expected) << row.style << " " << text;
        }
    }
}

TEST(Time, FormattingInGeneratedLocales)
{
    // Points LOCPATH at the generated locales, so it has to run before a German text is asked for.
    // It may leave the test, which is why it stands in the test body itself.
    ZEM_REQUIRE_TEST_LOCALES();
    TimeZone tz("America/New_York");
    const double t = local(2020, 3, 5, 14, 7, 9);
    // The names come from the locale, but the order of weekday, month, day and year is fixed, so
    // the German text keeps the day after the month. The two escaped bytes are the UTF-8 form of
    // the letter ä.
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(9, "de_DE", t)), "Donnerstag, M\xc3\xa4rz  5, 2020");
    // The name with its character set and the bare "de_DE" above both give UTF-8 text.
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(8, "de_DE.UTF-8", t)), "M\xc3\xa4r  5, 2020");
    // The numeric date does follow the locale, in its order, its separators and its year: en_US
    // below writes four digits where the C locale writes two.
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(2, "de_DE", t)), "05.03.2020 14:07:09");
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(9, "en_US", t)), "Thursday, March  5, 2020");
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(7, "en_US", t)), "03/05/2020");
    // Style 0 ignores the locale and the zone: 14:07:09 in New York in early March is 19:07:09
    // UTC.
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(0, "de_DE", t)), "2020-03-05 19:07:09Z");

    // German names read back in the German locale they were written in.
    EnvironmentVariable all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(takeText(ZemTime_format(9, t)), "Donnerstag, M\xc3\xa4rz  5, 2020");
    // The styles with a 12-hour clock are left out, because German has no text for the halves of
    // the day and the hour could not be read back.
    for (int32_t style : {2, 4, 6, 7, 8, 9}) {
        std::string text = takeText(ZemTime_format(style, t));
        double expected = style >= 7 ? local(2020, 3, 5) : t;
        EXPECT_EQ(ZemTime_makeFromUnknownFormat(text.c_str()), expected) << style << " " << text;
    }
    // The German locale has no 12-hour format: blank text still names no time.
    EXPECT_EQ(takeText(ZemTime_format(10, t)), "");
    EXPECT_TRUE(std::isnan(ZemTime_makeFromUnknownFormat("   ")));
    EnvironmentVariable time("LC_TIME", "C");
    EXPECT_EQ(takeText(ZemTime_format(8, t)), "M\xc3\xa4r  5, 2020");  // LC_ALL comes first
}

TEST(Time, ALocaleThatDoesNotExistFallsBackToCTextWithOneLogLine)
{
    TimeZone tz("UTC");
    // Both calls run before the handler is installed, so that lines written once per process do
    // not add to the exact count checked below.
    free(ZemTime_getSummary(0));
    takeText(ZemTime_formatWithLocale(0, "C", 0));  // the once-per-process lines, if not yet written
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    const double t = utc(2020, 3, 5, 14, 7, 9);
    // Repeating the calls shows that a bad name is reported the first time and then falls back
    // silently.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(takeText(ZemTime_formatWithLocale(9, "xx_NOWHERE", t)), "Thursday, March  5, 2020");
        // A name that looks like a path is treated as any other locale that does not exist: C text
        // and one log line.
        EXPECT_EQ(takeText(ZemTime_formatWithLocale(11, "../../etc/x", t)), "14:07:09");
    }
    // A null name also gives C text, but adds no line to the log.
    EXPECT_EQ(takeText(ZemTime_formatWithLocale(11, nullptr, t)), "14:07:09");
    {
        // Formatting and parsing both meet the bad name here, and together they write one line.
        EnvironmentVariable all("LC_ALL", "zz_ZZ");
        EXPECT_EQ(takeText(ZemTime_format(11, t)), "14:07:09");
        EXPECT_EQ(ZemTime_makeFromUnknownFormat("14:07:09"), utc(2000, 1, 1, 14, 7, 9));
    }
    // The handler holds a pointer to the local log, so it is removed before the checks: a failing
    // ASSERT returns at once, and the pointer would outlive the log.
    ZemLog_setHandler(nullptr, nullptr);
    // Eight calls with three different bad names leave three lines, in the order in which the
    // names first appeared.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "Error: Couldn't make the locale 'xx_NOWHERE'; using 'C.UTF-8'.");
    EXPECT_NE(log.lines[1].find("'../../etc/x'"), std::string::npos);
    EXPECT_NE(log.lines[2].find("'zz_ZZ'"), std::string::npos);
}

// ---- protocol, units and lists ----

TEST(Time, JsonAndComparisons)
{
    EXPECT_EQ(ZemTime_makeFromString("12.5"), 12.5);
    // JSON null reads as 0, the start of 2001, and not as NaN.
    EXPECT_EQ(ZemTime_makeFromString("null"), 0);
    EXPECT_EQ(ZemTime_makeFromString("7"), 7);
    EXPECT_EQ(take(ZemTime_getString(0.5)), "0.5");
    std::string noDate = take(ZemTime_getString(NAN));
    // JSON has no number for NaN, so it is written as a quoted string. Parsing it with json-c
    // confirms that the output is valid JSON, and the reader turns it back into NaN.
    EXPECT_EQ(noDate, "\"nan\"");
    json_object *parsed = json_tokener_parse(noDate.c_str());
    ASSERT_NE(parsed, nullptr);
    json_object_put(parsed);
    EXPECT_TRUE(std::isnan(ZemTime_makeFromString(noDate.c_str())));
    EXPECT_EQ(ZemTime_makeFromString(take(ZemTime_getString(-INFINITY)).c_str()), -INFINITY);
    // NaN is unequal to itself, as in plain floating-point comparison, so a time without a date
    // does not match its own copy.
    EXPECT_FALSE(ZemTime_areEqual(NAN, NAN));
    EXPECT_TRUE(ZemTime_areEqual(1, 1));
    EXPECT_TRUE(ZemTime_isLessThan(1, 2));
    double now = ZemTime_getCurrent();
    EXPECT_GT(now, utc(2024, 1, 1));
    EXPECT_LT(now, utc(2200, 1, 1));
}

TEST(TimeUnit, TableFallbacksAndOrder)
{
    // The position in this table is the number of the unit. Year and month use fixed lengths of
    // 365 and 30 days, and the two longest units need 64 bits: a century is already 3153600000
    // seconds.
    const struct {
        const char *keyword, *summary;
        int64_t seconds;
    } rows[] = {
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
    ZemList_ZemTimeUnit all = ZemTimeUnit_getAllowedValues();
    ZemList_ZemTimeUnit_retain(all);
    ASSERT_EQ(ZemListGetCount_ZemTimeUnit(all), 14u);
    for (int32_t i = 0; i < 14; ++i) {
        // List positions count from 1, so unit i stands at position i + 1.
        EXPECT_EQ(ZemListGetValue_ZemTimeUnit(all, uint64_t(i) + 1), i);
        EXPECT_EQ(take(ZemTimeUnit_getString(i)), "\"" + std::string(rows[i].keyword) + "\"");
        EXPECT_EQ(take(ZemTimeUnit_getSummary(i)), rows[i].summary);
        EXPECT_EQ(ZemTimeUnit_getSeconds(i), rows[i].seconds);
        EXPECT_EQ(ZemTimeUnit_makeFromString(("\"" + std::string(rows[i].keyword) + "\"").c_str()), i);
    }
    // Unknown units fall back in two ways: their keyword and summary are those of the millennium,
    // but their length is one second.
    for (int32_t bad : {14, -1, INT32_MAX}) {
        EXPECT_EQ(take(ZemTimeUnit_getString(bad)), "\"millennium\"");
        EXPECT_EQ(take(ZemTimeUnit_getSummary(bad)), "Millennium");
        EXPECT_EQ(ZemTimeUnit_getSeconds(bad), 1);
    }
    // Keywords must match in case and be JSON strings; a number, null, an array or broken text
    // gives 0. That is also the millennium, so a caller cannot tell a failed read from that unit.
    for (const char *json : {"\"Second\"", "13", "null", "[\"second\"]", "nonsense"})
        EXPECT_EQ(ZemTimeUnit_makeFromString(json), 0) << json;
    // The order goes by length and thus runs against the numbers: second (13) comes before
    // millennium (0).
    EXPECT_TRUE(ZemTimeUnit_isLessThan(13, 0));
    EXPECT_FALSE(ZemTimeUnit_isLessThan(0, 13));
    EXPECT_TRUE(ZemTimeUnit_isLessThan(-1, 13));  // unsigned: an unknown value counts longest... and last
    EXPECT_TRUE(ZemTimeUnit_areEqual(4, 4));
    // Sorting therefore turns the list around, putting the second at position 1 and the millennium
    // at 14.
    ZemListSort_ZemTimeUnit(all);
    EXPECT_EQ(ZemListGetValue_ZemTimeUnit(all, 1), ZemTimeUnit_Second);
    EXPECT_EQ(ZemListGetValue_ZemTimeUnit(all, 14), ZemTimeUnit_Millennium);
    EXPECT_EQ(take(ZemList_ZemTimeUnit_getString(all)).substr(0, 19), "[\"second\",\"minute\",");
    ZemList_ZemTimeUnit_release(all);
}

TEST(Time, ListOfTimes)
{
    // Taken before the first list exists and compared at the end, so a missing release or a text
    // left behind shows up as a difference.
    size_t live = ZemHeap_getLiveCount();
    ZemList_ZemTime list = listOf({3, NAN, 1, 2, NAN, 0.5});
    ZemList_ZemTime_retain(list);
    ZemListSort_ZemTime(list);  // NaN has no place in the order: the sort still ends
    EXPECT_EQ(ZemListGetCount_ZemTime(list), 6u);
    std::string json = take(ZemList_ZemTime_getString(list));
    ZemList_ZemTime back = ZemList_ZemTime_makeFromString(json.c_str());
    ZemList_ZemTime_retain(back);
    ASSERT_EQ(ZemListGetCount_ZemTime(back), 6u);
    // Both NaN values must survive the trip through text, where they are quoted strings. They are
    // counted and not looked up by position, since sorting gives them no fixed place.
    int nans = 0;
    for (uint64_t i = 1; i <= 6; ++i)
        nans += std::isnan(ZemListGetValue_ZemTime(back, i));
    EXPECT_EQ(nans, 2) << json;
    // The order itself is checked on a list without NaN, where it is well defined.
    ZemList_ZemTime sorted = ZemList_ZemTime_makeFromString("[3,1,2]");
    ZemList_ZemTime_retain(sorted);
    ZemListSort_ZemTime(sorted);
    EXPECT_EQ(take(ZemList_ZemTime_getString(sorted)), "[1.0,2.0,3.0]");
    ZemList_ZemTime_release(sorted);
    ZemList_ZemTime_release(back);
    ZemList_ZemTime_release(list);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

// ---- threads ----

TEST(Time, ThreadsFormattingAndRoundingAtOnceGiveTheSerialResults)
{
    ZEM_REQUIRE_TEST_LOCALES();
    TimeZone tz("America/New_York");
    // The times cover the years 1995 to 2034, with different months and hours. Days stay at 28 or
    // below so that each date exists in its month, and the half second gives the rounding
    // something to do.
    std::vector<double> times;
    for (int i = 0; i < 40; ++i)
        times.push_back(local(1995 + i, 1 + i % 12, 1 + (i * 7) % 28, i % 24, (i * 13) % 60, (i * 17) % 60 + 0.5));
    // Does the full set of calls and joins the results into one string: 42 roundings for each
    // time, two formats in different locales, a summary and a parse. Mixing the locales would
    // expose one thread's locale leaking into another. The shared vector is just read.
    auto work = [&] {
        std::string out;
        for (double t : times) {
            for (int32_t unit = 0; unit < 14; ++unit)
                for (int32_t mode = 0; mode < 3; ++mode)
                    out += std::to_string(ZemTime_round(t, unit, mode)) + ",";
            out += takeText(ZemTime_formatWithLocale(6, "de_DE", t)) + ";";
            out += takeText(ZemTime_formatWithLocale(5, "C", t)) + ";";
            out += take(ZemTime_getSummary(t)) + ";";
            out += std::to_string(ZemTime_makeFromRFC822("Fri, 21 Nov 1997 09:55:06 -0600")) + "\n";
        }
        return out;
    };
    // The reference is made before a second thread starts, so nothing can disturb it.
    const std::string serial = work();
    // The vector has its full size from the start, so each thread writes to its own element and no
    // element moves.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = work(); });
    // All threads are joined before the results are read and before tz goes away, because changing
    // TZ while other threads read the environment would be a data race.
    for (std::thread &t : threads)
        t.join();
    for (const std::string &r : results)
        EXPECT_EQ(r, serial);
}

// ---- outside input ----

TEST(Time, RandomBytesAndBitPatternsThroughEveryReader)
{
    TimeZone tz("America/New_York");
    EnvironmentVariable all("LC_ALL", nullptr);
    // A fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(18);
    // Characters that occur in dates, the letters used in strftime patterns, a two-byte UTF-8
    // letter, a byte that is not valid UTF-8 and a control character.
    const std::string alphabet = std::string("0123456789:-+ ,./TZ%aAbBdeHMSYyzZ") + "\xc3\xa4\xff\x01";
    // Starting from texts that parse and damaging them slightly gets further into the readers than
    // pure noise, which would be refused at the first character.
    const char *const seeds[] = {"2001-01-01T00:00:00Z",     "Fri, 21 Nov 1997 09:55:06 -0600",
                                 "03/08/20 01:02:03 AM",     "Thursday, March  5, 2020 14:07:09",
                                 "[1,\"nan\",\"inf\",null]", "\"second\""};
    size_t live = ZemHeap_getLiveCount();
    for (int i = 0; i < 3000; ++i) {
        std::string text = seeds[random() % (sizeof seeds / sizeof *seeds)];
        // Makes none to five changes; with none the reader sees the seed as it is.
        for (unsigned n = random() % 6; n; --n) {
            // The position may be the end of the text, where inserting is allowed; the erase below
            // is skipped there. Inserted bytes run from 1 to 255, so no zero byte cuts the text
            // short for the readers.
            size_t at = random() % (text.size() + 1);
            if (random() % 2)
                text.insert(at, 1, random() % 3 ? alphabet[random() % alphabet.size()] : char(1 + random() % 255));
            else if (at < text.size())
                text.erase(at, 1 + random() % 3);
        }
        // The parsed values are thrown away. What is tested is that each reader returns on any
        // text and leaves nothing allocated.
        const char *t = text.c_str();
        (void)ZemTime_makeFromISO8601(t);
        (void)ZemTime_makeFromRFC822(t);
        (void)ZemTime_makeFromUnknownFormat(t);
        (void)ZemTime_makeFromString(t);
        (void)ZemTimeUnit_makeFromString(t);
        // A list is retained, written out and released even when the text was damaged, so the heap
        // count at the end also covers the failure paths.
        ZemList_ZemTime list = ZemList_ZemTime_makeFromString(t);
        ZemList_ZemTime_retain(list);
        free(ZemList_ZemTime_getString(list));
        free(ZemList_ZemTime_getSummary(list));
        ZemList_ZemTime_release(list);

        double bits;
        // Any 64 bits form some double, so copying them covers NaN, infinities, denormals and both
        // signs.
        uint64_t pattern = random();
        memcpy(&bits, &pattern, sizeof bits);
        // Random bits seldom give an ordinary date, as most exponents are far too large or small.
        // The second value shifts the same bits right by 0 to 63 places, which yields whole
        // numbers of all sizes and both signs.
        for (double v : {bits, double(int64_t(pattern) >> (pattern % 64))}) {
            // The units go one step beyond the valid range at each end, and mode 3 is unknown too,
            // so the paths that return the time unchanged run as well.
            for (int32_t unit = -1; unit <= 14; ++unit)
                (void)ZemTime_round(v, unit, int32_t(random() % 4));
            free(ZemTime_getSummary(v));
            free(ZemTime_getString(v));
            // Style 12 does not exist and gives a null text, which takeText accepts.
            takeText(ZemTime_format(int32_t(random() % 13), v));
            (void)ZemTime_make(int64_t(pattern), int64_t(random()), int64_t(random()), int64_t(random() % 100000),
                               int64_t(random() % 100000), v);
        }
    }
    // After 3000 rounds the heap must hold as many objects as before the loop.
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
