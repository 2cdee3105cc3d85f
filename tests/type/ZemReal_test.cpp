/*
 * Checks double-precision values through their JSON text, summaries, comparisons, wrapping, random
 * draws and list statistics. Text results pass through a shared helper into strings that can be
 * compared, and json-c supplies the reference output for finite numbers. The list tests build
 * their input with a small owner type that holds a reference for its lifetime. NaN and infinities
 * recur throughout because their rules differ from one operation to the next.
 */
#include "type/ZemReal.h"

#include "type/ZemInteger.h"
#include "type/support/ScalarTestSupport.h"
#include "type/list/ZemList_ZemReal.h"
#include <vector>

#include <json-c/json.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using zemtest::take;

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(ZemReal, FiniteJsonIsJsonCsOwnNumberText)
{
    // The expected text comes from json-c itself, so the test follows its formatting. The values
    // include both zeros, the smallest subnormal and the largest finite double.
    for (double v : {0.1, 1.0, -0.0, 0.0, 1e300, 5e-324, -2.5, 123456789.125, DBL_MAX, -DBL_MIN, 1.0 / 3}) {
        std::string expected = zemtest::jsonTextOf(json_object_new_double(v));
        std::string text = take(ZemReal_getString(v));
        EXPECT_EQ(text, expected) << v;
        double back = ZemReal_makeFromString(text.c_str());
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;  // bit-exact round trip
    }
    EXPECT_EQ(take(ZemReal_getString(0.1)), "0.10000000000000001");
    EXPECT_EQ(take(ZemReal_getString(1.0)), "1.0");
}

TEST(ZemReal, NanAndInfinitiesGoThroughStrings)
{
    EXPECT_EQ(take(ZemReal_getString(nan_)), "\"nan\"");
    EXPECT_EQ(take(ZemReal_getString(inf)), "\"inf\"");
    EXPECT_EQ(take(ZemReal_getString(-inf)), "\"-inf\"");
    EXPECT_TRUE(std::isnan(ZemReal_makeFromString("\"nan\"")));
    EXPECT_EQ(ZemReal_makeFromString("\"inf\""), inf);
    EXPECT_EQ(ZemReal_makeFromString("\"-inf\""), -inf);
}

TEST(ZemReal, ReadsOtherJsonThroughItsText)
{
    // Strings yield their leading number, while booleans, arrays, objects and unparsable text
    // yield 0. The largest 64-bit integer has no exact double, so both sides round to 2 to the
    // power 63.
    struct Case {
        const char *json;
        double expected;
    } cases[] = {
        {"3", 3.0},        {"-7", -7.0},  {"2.5", 2.5},       {"\"12abc\"", 12.0},
        {"\"abc\"", 0.0},  {"true", 0.0}, {"null", 0.0},      {"", 0.0},
        {"not json", 0.0}, {"[1]", 0.0},  {"{\"a\":1}", 0.0}, {"9223372036854775807", 9223372036854775807.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemReal_makeFromString(c.json), c.expected) << c.json;
    // json-c represents JSON null as a null pointer, so this is also what a parsed "null" passes
    // in.
    EXPECT_EQ(ZemReal_makeFromJson(nullptr), 0.0);
}

TEST(ZemReal, Summaries)
{
    EXPECT_EQ(take(ZemReal_getSummary(0.1)), "0.1");
    // Summaries are shortened for reading and do not restore the value; getString is the form that
    // round-trips.
    EXPECT_EQ(take(ZemReal_getSummary(1.0 / 3)), "0.33333333333");
    EXPECT_EQ(take(ZemReal_getSummary(1e300)), "1e+300");
    EXPECT_EQ(take(ZemReal_getSummary(nan_)), "nan");
    EXPECT_EQ(take(ZemReal_getSummary(-inf)), "-inf");
}

TEST(ZemReal, EqualityHasATolerance)
{
    // The tolerance is absolute and its limit counts as equal: 0.00001 passes against 0 and
    // 0.0000101 does not. At 1e6 a gap of 0.00002 still fails, so it does not grow with the
    // values. Rounding matters at the edge, since 1.00001 - 1.0 in doubles is not exactly 0.00001.
    struct Case {
        double a, b;
        bool equal;
    } cases[] = {
        {1.0, 1.00001, true}, {1.0, 1.0001, false},    {nan_, nan_, false},         {nan_, 1.0, false},
        {inf, inf, true},     {inf, -inf, false},      {inf, DBL_MAX, false},       {-inf, -inf, true},
        {0.0, -0.0, true},    {DBL_MAX, 1e308, false}, {1e6, 1e6 + 0.00002, false}, {-1.0, -1.00001, true},
        {0.0, 0.00001, true}, {0.0, 0.0000101, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZemReal_areEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(ZemReal_areEqual(c.b, c.a), c.equal) << c.b << " " << c.a;
    }
    EXPECT_TRUE(ZemReal_isLessThan(1, 2));
    EXPECT_FALSE(ZemReal_isLessThan(nan_, 2));
    EXPECT_FALSE(ZemReal_isLessThan(2, nan_));
}

TEST(ZemReal, WrapClampAndRange)
{
    // Wrapping includes the lower limit and excludes the upper, so 1 in 0 to 1 becomes 0. With
    // limits 1 and 2, 2.5 lies 1.5 above the lower limit, which leaves 0.5 and gives 1.5.
    EXPECT_EQ(ZemReal_wrap(-0.5, 0, 1), 0.5);
    EXPECT_EQ(ZemReal_wrap(1, 0, 1), 0.0);
    // EXPECT_EQ accepts -0.0 as 0.0, so the sign is checked separately. A remainder of a negative
    // value, such as fmod(-1, 1), is -0.0.
    EXPECT_FALSE(std::signbit(ZemReal_wrap(1, 0, 1)));
    EXPECT_FALSE(std::signbit(ZemReal_wrap(-1, 0, 1)));
    EXPECT_EQ(ZemReal_wrap(370, 0, 360), 10.0);
    EXPECT_EQ(ZemReal_wrap(2.5, 1, 2), 1.5);
    // Clamping turns NaN into the lower limit and accepts limits in either order, whereas the
    // range test below refuses both NaN and reversed limits.
    EXPECT_EQ(ZemReal_clamp(nan_, 0, 1), 0.0);
    EXPECT_EQ(ZemReal_clamp(5, 1, 0), 1.0);
    EXPECT_EQ(ZemReal_clamp(-5, 1, 0), 0.0);
    EXPECT_EQ(ZemReal_clamp(0.5, 0, 1), 0.5);
    EXPECT_TRUE(ZemReal_isWithinRange(1, 1, 2));
    EXPECT_FALSE(ZemReal_isWithinRange(1.5, 2, 1));
    EXPECT_FALSE(ZemReal_isWithinRange(nan_, -inf, inf));
}

TEST(ZemReal, RandomStaysBetweenTheLimits)
{
    for (int i = 0; i < 1000; ++i) {
        double v = ZemReal_random(2, -3);  // either order
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 2);
    }
    unsigned short a[3], b[3];
    ZemInteger_setRandomState(a, 99);
    ZemInteger_setRandomState(b, 99);
    for (int i = 0; i < 100; ++i) {
        double v = ZemReal_randomWithState(a, 0, 10);
        ZemInteger n = ZemInteger_randomWithState(b, 0, 2147483647);
        // One real draw must use the state exactly as one integer draw over 0 to 2147483647 does,
        // or the two sequences drift apart. Dividing before multiplying also matters, because the
        // comparison is exact.
        EXPECT_EQ(v, static_cast<double>(n) / 2147483647.0 * 10);
    }
}

TEST(ZemReal, ModuleDescription)
{
    // Parsing and writing the description again removes differences in spacing, but member order
    // still counts because json-c keeps it.
    json_object *js = json_tokener_parse(ZemReal__moduleDetails);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(zemtest::jsonTextOf(js), "{\"title\":\"Real\",\"description\":\"A floating-point number.\","
                                       "\"keywords\":[\"double\",\"float\",\"number\"],\"version\":\"1.0.0\","
                                       "\"dependencies\":[\"ZemList_ZemReal\",\"ZemInteger\",\"ZemText\"]}");
}

// Holds one reference from construction to destruction, so the list is released even when an
// assertion leaves the test early. Copying the struct would copy the handle without another retain
// and release it twice.
struct RealList {
    explicit RealList(std::vector<double> items) : list(ZemListCreate_ZemReal())
    {
        ZemList_ZemReal_retain(list);
        for (double v : items)
            ZemListAppendValue_ZemReal(list, v);
    }
    ~RealList() { ZemList_ZemReal_release(list); }
    ZemList_ZemReal list;
};

class ZemRealListTest : public zemtest::HeapCheckedTest {};

TEST_F(ZemRealListTest, MinimumAndMaximumSkipNan)
{
    // Positions count from 1 and the first of equal items wins. NaN items are skipped but still
    // counted: in {nan, 3, nan, 1} the minimum 1 is at 4 and the maximum 3 at 2. Position 0 covers
    // both the empty list, whose value is 0, and a list of only NaN, whose value is NaN.
    struct Case {
        std::vector<double> items;
        double min;
        uint64_t minAt;
        double max;
        uint64_t maxAt;
    } cases[] = {
        {{4, 2, 2}, 2, 2, 4, 1},
        {{}, 0, 0, 0, 0},
        {{nan_, 3, nan_, 1}, 1, 4, 3, 2},
        {{-0.5, 0.25}, -0.5, 1, 0.25, 2},
        // The extremes are items of the list, infinities included.
        {{inf, inf}, inf, 1, inf, 1},
        {{-inf, DBL_MAX}, -inf, 1, DBL_MAX, 2},
        {{nan_, nan_}, nan_, 0, nan_, 0},
    };
    for (const Case &c : cases) {
        RealList l(c.items);
        uint64_t at = 99;
        double got = ZemReal_minList(l.list, &at);
        if (std::isnan(c.min))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.min);
        EXPECT_EQ(at, c.minAt);
        got = ZemReal_maxList(l.list, &at);
        if (std::isnan(c.max))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.max);
        EXPECT_EQ(at, c.maxAt);
    }
    uint64_t at = 99;
    EXPECT_EQ(ZemReal_minList(nullptr, &at), 0.0);
    EXPECT_EQ(at, 0u);
}

TEST_F(ZemRealListTest, AverageAndSpread)
{
    RealList a({1, 2, 4});
    EXPECT_DOUBLE_EQ(ZemReal_average(a.list), 7.0 / 3);
    EXPECT_EQ(ZemReal_average(nullptr), 0.0);
    RealList empty({});
    EXPECT_EQ(ZemReal_average(empty.list), 0.0);
    // The spread is 4 - 1 = 3, and a tolerance equal to it is enough.
    EXPECT_TRUE(ZemReal_areEqualListWithinTolerance(a.list, 3));
    EXPECT_FALSE(ZemReal_areEqualListWithinTolerance(a.list, 2.9));
    // Even a negative tolerance passes, so the check for too few items must come before any
    // comparison with the tolerance.
    EXPECT_TRUE(ZemReal_areEqualListWithinTolerance(nullptr, -1));
    RealList one({nan_});
    EXPECT_TRUE(ZemReal_areEqualListWithinTolerance(one.list, 0));  // fewer than two items
    // The running extremes take the item whenever their comparison fails: a NaN is
    // replaced again by the next item, and only a trailing NaN makes the spread NaN.
    RealList nanInside({1, nan_, 1});
    // Both extremes go from 1 to NaN and back to 1, leaving a spread of 0.
    EXPECT_TRUE(ZemReal_areEqualListWithinTolerance(nanInside.list, 100));
    RealList nanLast({1, 1, nan_});
    EXPECT_FALSE(ZemReal_areEqualListWithinTolerance(nanLast.list, 100));
    RealList close({1, 1.000008});
    EXPECT_TRUE(ZemReal_areEqualListWithinTolerance(close.list, 0.00001));
}

}  // namespace
