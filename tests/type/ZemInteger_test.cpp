/*
 * Checks 64-bit integers from single values up to lists: JSON reading and writing, wrapping,
 * random draws, hex digits, and the minimum, maximum, average and spread of a list. Most tests
 * walk a table of inputs and expected results, weighted towards INT64_MIN and INT64_MAX, where
 * plain signed arithmetic would overflow. Random results are checked by range and coverage, and
 * the seeded generator also against jrand48 itself. The list tests build their input through
 * IntegerList, which retains the list for one loop pass and releases it at the end.
 */
#include "type/ZemInteger.h"

#include "type/support/ScalarTestSupport.h"
#include "type/list/ZemList_ZemInteger.h"
#include <vector>

#include <json-c/json.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>

using zemtest::take;

namespace {

// Fractions are cut towards zero, so -3.99 gives -3. A JSON string is read by its leading number,
// so "12abc" gives 12 and "abc" gives 0. Values beyond the range stop at the nearest limit,
// infinities included, while booleans, arrays, objects and unparsable text give 0.
TEST(ZemInteger, ReadsJsonTexts)
{
    struct Case {
        const char *json;
        ZemInteger expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"3.99", 3},
        {"-3.99", -3},
        {"\"12abc\"", 12},
        {"\"abc\"", 0},
        {"true", 0},
        {"null", 0},
        {"", 0},
        {"not json", 0},
        {"[1,2]", 0},
        {"{\"x\":5}", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551615", INT64_MAX},  // beyond the range: saturates
        {"1e30", INT64_MAX},
        {"-1e30", INT64_MIN},
        {"\"1e30\"", INT64_MAX},
        {"\"nan\"", 0},
        {"\"inf\"", INT64_MAX},
        {"\"-inf\"", INT64_MIN},
        {"\"  17\"", 17},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemInteger_makeFromString(c.json), c.expected) << c.json;
    EXPECT_EQ(ZemInteger_makeFromJson(nullptr), 0);
}

TEST(ZemInteger, WritesJsonTextAsJsonC)
{
    for (ZemInteger v : {ZemInteger(0), ZemInteger(42), ZemInteger(-7), INT64_MAX, INT64_MIN}) {
        // The expected text comes from json-c's own integer object, so the test demands the same
        // output as the library without spelling out the limits.
        std::string expected = zemtest::jsonTextOf(json_object_new_int64(v));
        EXPECT_EQ(take(ZemInteger_getString(v)), expected);
        EXPECT_EQ(take(ZemInteger_getSummary(v)), expected);
        // Reading the text back must restore the value exactly, which a detour through double
        // would break for INT64_MAX.
        EXPECT_EQ(ZemInteger_makeFromString(expected.c_str()), v);
    }
    EXPECT_EQ(take(ZemInteger_getSummary(-7)), "-7");
}

// The result is the low limit plus the distance from it modulo the number of values, taken as
// non-negative. For -25 in 1..10 the distance is -26, which is 4 modulo 10, giving 5. With limits
// 10 and 1, the value 12 is 11 above the low limit, leaving 1 and giving 2.
TEST(ZemInteger, WrapsIntoTheRange)
{
    struct Case {
        // With the full range the number of values is 2^64, which is 0 in 64 bits, so it cannot be
        // used as a divisor. The last two rows step one past a limit and must land on the opposite
        // one.
        ZemInteger value, a, b, expected;
    } cases[] = {
        {0, 1, 10, 10},
        {-1, 1, 10, 9},
        {11, 1, 10, 1},
        {12, 10, 1, 2},  // the limits are ordered
        {5, 1, 10, 5},
        {-25, 1, 10, 5},
        {5, 3, 3, 3},
        {INT64_MAX, 0, 9, 7},
        {INT64_MIN, 0, 9, 2},
        {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX},  // the full range: no trap
        {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX},
        {INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemInteger_wrap(c.value, c.a, c.b), c.expected) << c.value << " in " << c.a << ".." << c.b;
}

TEST(ZemInteger, RandomStaysInRangeAndCoversIt)
{
    EXPECT_EQ(ZemInteger_random(5, 5), 5);
    std::set<ZemInteger> seen;
    // The limits are passed high first to show that they are ordered. With 2000 even draws over
    // seven values, the chance of missing one is negligible.
    for (int i = 0; i < 2000; ++i) {
        ZemInteger v = ZemInteger_random(9, 3);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 9);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 200; ++i) {
        // Any result is valid here, so the check is that a range whose size does not fit in 64
        // bits still returns.
        ZemInteger v = ZemInteger_random(INT64_MIN, INT64_MAX);  // span of 2^64
        (void)v;
        ZemInteger w = ZemInteger_random(-1, INT64_MAX);
        ASSERT_GE(w, -1);
    }
}

// The seed fills three 16-bit words, lowest first, which is the state layout jrand48 takes. Its
// top 16 bits are dropped: 0x1234 appears in none of the words.
TEST(ZemInteger, SeededRandomFollowsJrand48)
{
    unsigned short state[3];
    ZemInteger_setRandomState(state, 0x123456789abcdef0ull);
    EXPECT_EQ(state[0], 0xdef0);
    EXPECT_EQ(state[1], 0x9abc);
    EXPECT_EQ(state[2], 0x5678);

    // Against the generator itself: a span of 2^31 accepts every non-negative draw.
    unsigned short mine[3], reference[3];
    ZemInteger_setRandomState(mine, 42);
    ZemInteger_setRandomState(reference, 42);
    for (int i = 0; i < 100; ++i) {
        long n;
        // jrand48 returns negative numbers too. Skipping them here keeps the reference in step
        // with the tested generator, which must discard the same draws.
        do
            n = jrand48(reference);
        while (n < 0);
        EXPECT_EQ(ZemInteger_randomWithState(mine, 0, 2147483647), n);
    }
    // Same seed, same sequence; every value of a small range appears.
    unsigned short a[3], b[3];
    ZemInteger_setRandomState(a, 7);
    ZemInteger_setRandomState(b, 7);
    std::set<ZemInteger> seen;
    for (int i = 0; i < 500; ++i) {
        ZemInteger x = ZemInteger_randomWithState(a, 3, 9);
        // Swapped limits must neither change the result nor use a different number of draws, or
        // the two sequences would drift apart.
        EXPECT_EQ(x, ZemInteger_randomWithState(b, 9, 3));
        ASSERT_GE(x, 3);
        ASSERT_LE(x, 9);
        seen.insert(x);
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(ZemInteger_randomWithState(a, 4, 4), 4);
    // Spans wider than one draw still end and stay in range.
    for (int i = 0; i < 100; ++i) {
        ZemInteger w = ZemInteger_randomWithState(a, 0, INT64_MAX);
        ASSERT_GE(w, 0);
        (void)ZemInteger_randomWithState(a, INT64_MIN, INT64_MAX);
    }
}

TEST(ZemInteger, HexDigitsAndRanges)
{
    for (int byte = 0; byte < 256; ++byte) {
        char text[2] = {static_cast<char>(byte), 0};
        // strtol is the reference for digits alone. Other bytes expect 0, including byte 0, which
        // makes text an empty string.
        int expected = isxdigit(byte) ? static_cast<int>(strtol(text, nullptr, 16)) : 0;
        EXPECT_EQ(ZemInteger_makeFromHexByte(static_cast<char>(byte)), expected) << byte;
    }
    EXPECT_EQ(ZemInteger_makeFromHexByte('b'), 11);
    EXPECT_EQ(ZemInteger_makeFromHexByte('g'), 0);
    EXPECT_TRUE(ZemInteger_isWithinRange(3, 3, 5));
    EXPECT_TRUE(ZemInteger_isWithinRange(5, 3, 5));
    // Both ends belong to the range, but unlike wrap and random this function keeps the limits as
    // given, so 5..3 contains nothing.
    EXPECT_FALSE(ZemInteger_isWithinRange(4, 5, 3));  // not reordered
    EXPECT_TRUE(ZemInteger_isLessThan(-1, 0));
    EXPECT_TRUE(ZemInteger_areEqual(3, 3));
}

TEST(ZemInteger, ModuleDescriptionAcceptsTrailingCommas)
{
    // json_tokener_parse is lenient by default and accepts a comma before a closing bracket, which
    // strict JSON forbids.
    json_object *js = json_tokener_parse(ZemInteger__moduleDetails);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(zemtest::jsonTextOf(js), "{\"title\":\"Integer\",\"description\":\"A signed 64-bit integer.\","
                                       "\"keywords\":[\"number\",\"signed\"],\"version\":\"1.0.0\","
                                       "\"dependencies\":[\"ZemList_ZemInteger\"]}");
}

// A list of the given items, retained for the scope.
struct IntegerList {
    explicit IntegerList(std::vector<ZemInteger> items) : list(ZemListCreate_ZemInteger())
    {
        ZemList_ZemInteger_retain(list);
        for (ZemInteger v : items)
            ZemListAppendValue_ZemInteger(list, v);
    }
    ~IntegerList() { ZemList_ZemInteger_release(list); }
    ZemList_ZemInteger list;
};

class ZemIntegerListTest : public zemtest::HeapCheckedTest {};

// Positions start at 1 and name the first of equal items: in 3, 9, 9, 1, 1 the minimum is at 4 and
// the maximum at 2. An empty or null list gives value 0 at position 0, which no real item can
// have.
TEST_F(ZemIntegerListTest, MinimumAndMaximumWithPositions)
{
    struct Case {
        std::vector<ZemInteger> items;
        ZemInteger min;
        uint64_t minAt;
        ZemInteger max;
        uint64_t maxAt;
    } cases[] = {
        {{4, 2, 2}, 2, 2, 4, 1},
        {{}, 0, 0, 0, 0},
        {{7}, 7, 1, 7, 1},
        {{3, 9, 9, 1, 1}, 1, 4, 9, 2},
        // Items equal to the extremes of the range are found at their positions.
        {{INT64_MAX, INT64_MAX}, INT64_MAX, 1, INT64_MAX, 1},
        {{INT64_MIN, 0}, INT64_MIN, 1, 0, 2},
    };
    for (const Case &c : cases) {
        IntegerList l(c.items);
        // 99 matches no expected position, so a call that leaves the output untouched is noticed.
        uint64_t at = 99;
        EXPECT_EQ(ZemInteger_minList(l.list, &at), c.min);
        EXPECT_EQ(at, c.minAt);
        EXPECT_EQ(ZemInteger_maxList(l.list, &at), c.max);
        EXPECT_EQ(at, c.maxAt);
    }
    uint64_t at = 99;
    EXPECT_EQ(ZemInteger_minList(nullptr, &at), 0);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(ZemInteger_maxList(nullptr, &at), 0);
    EXPECT_EQ(at, 0u);
}

// The average is cut towards zero: -1 and -2 give -1. Two items of INT64_MAX already overflow a
// 64-bit sum, yet the exact average is required.
TEST_F(ZemIntegerListTest, AverageTruncatesAndNeverOverflows)
{
    struct Case {
        std::vector<ZemInteger> items;
        ZemInteger average;
    } cases[] = {
        {{1, 2}, 1},
        {{-1, -2}, -1},
        {{}, 0},
        {{5}, 5},
        {{INT64_MAX, INT64_MAX}, INT64_MAX},
        {{INT64_MIN, INT64_MIN, INT64_MIN}, INT64_MIN},
        {{INT64_MAX, INT64_MIN}, 0},
        {{INT64_MAX, INT64_MAX, -1}, (INT64_MAX / 3) * 2},
    };
    for (const Case &c : cases) {
        IntegerList l(c.items);
        EXPECT_EQ(ZemInteger_average(l.list), c.average);
    }
    EXPECT_EQ(ZemInteger_average(nullptr), 0);
}

// The spread is the maximum minus the minimum: 1, 3, 2 spans 2, so tolerance 2 passes and 1 fails.
// Fewer than two items pass even with tolerance -1. From INT64_MIN to INT64_MAX the spread is 2^64
// - 1, which would wrap to -1 in signed arithmetic and wrongly pass.
TEST_F(ZemIntegerListTest, SpreadWithinTolerance)
{
    struct Case {
        std::vector<ZemInteger> items;
        ZemInteger tolerance;
        bool within;
    } cases[] = {
        {{}, 0, true},         {{5}, -1, true},   {{1, 3, 2}, 2, true},
        {{1, 3, 2}, 1, false}, {{4, 4}, 0, true}, {{INT64_MIN, INT64_MAX}, INT64_MAX, false},
    };
    for (const Case &c : cases) {
        IntegerList l(c.items);
        EXPECT_EQ(ZemInteger_areEqualListWithinTolerance(l.list, c.tolerance), c.within);
    }
    EXPECT_TRUE(ZemInteger_areEqualListWithinTolerance(nullptr, 0));
}

}  // namespace
