// Points in two, three and four dimensions: JSON forms, equality tolerances, order, list
// minimum, maximum, average and spread, ranges and seeded random points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "type/ZemInteger.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/list/ZemList_ZemPoint4d.h"

namespace {

// Takes ownership of the text and frees it after copying. A null result becomes "(null)", so a
// comparison fails with a readable message instead of crashing.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Layout is part of what these types promise: the three-component point has the same size and
// alignment as the four-component one, so arrays of it step by 16 bytes.
static_assert(sizeof(ZemPoint2d) == 8 && alignof(ZemPoint2d) == 4);
static_assert(sizeof(ZemPoint3d) == 16 && alignof(ZemPoint3d) == 16);
static_assert(sizeof(ZemPoint4d) == 16 && alignof(ZemPoint4d) == 16);

TEST(Point, TwoDimensionalReadingForms)
{
    // Missing components read as 0 and extra ones are ignored. Member names match in either case,
    // but lowercase wins when both are present, so {"x":5,"X":9} gives 5. A string component keeps
    // its leading number, and input of an unusable kind gives the zero point.
    const struct {
        const char *text;
        float x, y;
    } rows[] = {
        {"[1]", 1, 0},
        {"[]", 0, 0},
        {"[1, 2, 3]", 1, 2},
        {"\"3, 4\"", 3, 4},
        {"\"3\"", 3, 0},
        {"\"x\"", 0, 0},
        {"{\"X\":1,\"y\":2}", 1, 2},
        {"{\"x\":5,\"X\":9}", 5, 0},
        {"{\"x\":\"12abc\"}", 12, 0},
        {"null", 0, 0},
        {"true", 0, 0},
        {"not json", 0, 0},
        {"[\"7\", {}]", 7, 0},
    };
    for (auto &row : rows) {
        ZemPoint2d p = ZemPoint2d_makeFromString(row.text);
        EXPECT_EQ(p.x, row.x) << row.text;
        EXPECT_EQ(p.y, row.y) << row.text;
    }
    // NaN and infinity arrive as strings because JSON has no number for them. NaN differs even
    // from itself, so it needs isnan rather than EXPECT_EQ.
    ZemPoint2d nan = ZemPoint2d_makeFromString("{\"x\":\"nan\",\"y\":\"-inf\"}");
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_TRUE(std::isinf(nan.y) && nan.y < 0);
}

TEST(Point, ThreeDimensionalMembersUseDoubleReadingAndFourDimensionalUseReals)
{
    ZemPoint3d p = ZemPoint3d_makeFromString("{\"X\":1,\"y\":2}");
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.z, 0);
    // That reading refuses a string with characters left after the number, so the result is 0
    // where the other two point types keep the 12.
    EXPECT_EQ(ZemPoint3d_makeFromString("{\"x\":\"12abc\"}").x, 0);  // json-c's double reading
    ZemPoint3d s = ZemPoint3d_makeFromString("\"1, 2, 3\"");
    EXPECT_EQ(s.z, 3);
    ZemPoint4d q = ZemPoint4d_makeFromString("{\"w\":\"12abc\",\"Z\":3}");
    EXPECT_EQ(q.w, 12);
    EXPECT_EQ(q.z, 3);
    ZemPoint4d a = ZemPoint4d_makeFromString("[1,2,3,4,5]");
    EXPECT_EQ(a.w, 4);
}

TEST(Point, JsonTextAndSummaries)
{
    // The text for NaN depends on the dimension: a quoted "nan" here, a bare NaN token for three
    // dimensions. Expected strings cannot be shared between the types.
    EXPECT_EQ(take(ZemPoint2d_getString(ZemPoint2d_make(NAN, 1))), "{\"x\":\"nan\",\"y\":1.0}");
    ZemPoint2d back = ZemPoint2d_makeFromString("{\"x\":\"nan\",\"y\":1.0}");
    EXPECT_TRUE(std::isnan(back.x));
    EXPECT_EQ(back.y, 1);
    EXPECT_EQ(take(ZemPoint3d_getString(ZemPoint3d_make(NAN, 1, 2))), "{\"x\":NaN,\"y\":1.0,\"z\":2.0}");
    EXPECT_EQ(take(ZemPoint4d_getString(ZemPoint4d_make(1, 2, 3, INFINITY))),
              "{\"x\":1.0,\"y\":2.0,\"z\":3.0,\"w\":\"inf\"}");
    EXPECT_EQ(take(ZemPoint2d_getSummary(ZemPoint2d_make(0.5f, -2))), "0.5, -2");
    EXPECT_EQ(take(ZemPoint3d_getSummary(ZemPoint3d_make(1, 2, 3))), "1, 2, 3");
    EXPECT_EQ(take(ZemPoint4d_getSummary(ZemPoint4d_make(1, 2, 3, 4.25f))), "1, 2, 3, 4.25");
    // The text must carry enough digits to restore the same float, hence exact comparison.
    // Doubling adds no rounding error, so z is as strict a check as x.
    for (float v : {0.1f, -3.5f, 1e30f, 1e-30f}) {
        ZemPoint3d p = ZemPoint3d_make(v, -v, v * 2);
        // The temporary string from take lives until the end of this full expression, so the
        // pointer from c_str() stays valid while it is parsed.
        ZemPoint3d r = ZemPoint3d_makeFromString(take(ZemPoint3d_getString(p)).c_str());
        EXPECT_EQ(r.x, p.x);
        EXPECT_EQ(r.z, p.z);
    }
}

TEST(Point, EqualityAndOrder)
{
    // These two rows bracket the tolerance: a difference of 0.000005 is accepted and 0.00002 is
    // refused.
    EXPECT_FALSE(ZemPoint2d_areEqual(ZemPoint2d_make(0, 0), ZemPoint2d_make(0.00002f, 0)));
    EXPECT_TRUE(ZemPoint2d_areEqual(ZemPoint2d_make(0, 0), ZemPoint2d_make(0.000005f, 0)));
    EXPECT_FALSE(ZemPoint2d_areEqual(ZemPoint2d_make(NAN, 0), ZemPoint2d_make(NAN, 0)));
    EXPECT_FALSE(ZemPoint3d_areEqual(ZemPoint3d_make(0, NAN, 0), ZemPoint3d_make(0, NAN, 0)));
    EXPECT_FALSE(ZemPoint4d_areEqual(ZemPoint4d_make(0, 0, 0, NAN), ZemPoint4d_make(0, 0, 0, NAN)));
    EXPECT_TRUE(ZemPoint3d_areEqual(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(1.000005f, 2, 3)));
    // Equal infinities must match although inf - inf is NaN, so a tolerance test on the difference
    // alone would fail here.
    EXPECT_TRUE(ZemPoint4d_areEqual(ZemPoint4d_make(INFINITY, 0, 0, 0), ZemPoint4d_make(INFINITY, 0, 0, 0)));

    // Order is decided by the first coordinate that differs. (1, 5) and (1, 6) tie on x and go on
    // to y; (2, 0) against (1, 9) is settled by x, and y is not consulted. Identical points are
    // not less than each other, as sorting requires.
    EXPECT_TRUE(ZemPoint2d_isLessThan(ZemPoint2d_make(1, 5), ZemPoint2d_make(1, 6)));
    EXPECT_FALSE(ZemPoint2d_isLessThan(ZemPoint2d_make(2, 0), ZemPoint2d_make(1, 9)));
    EXPECT_FALSE(ZemPoint2d_isLessThan(ZemPoint2d_make(1, 5), ZemPoint2d_make(1, 5)));
    EXPECT_TRUE(ZemPoint3d_isLessThan(ZemPoint3d_make(1, 1, 1), ZemPoint3d_make(1, 1, 2)));
    EXPECT_TRUE(ZemPoint4d_isLessThan(ZemPoint4d_make(1, 1, 1, 0), ZemPoint4d_make(1, 1, 1, 2)));
    EXPECT_FALSE(ZemPoint4d_isLessThan(ZemPoint4d_make(1, 1, 1, 2), ZemPoint4d_make(1, 1, 1, 2)));

    // Both limits are inclusive and tested per coordinate: x sits on its upper limit and y on its
    // lower one. Swapped limits are not put in order, so the next check fails on x, which would
    // have to be at least 1 and at most 0.
    EXPECT_TRUE(ZemPoint2d_isWithinRange(ZemPoint2d_make(1, 1), ZemPoint2d_make(0, 1), ZemPoint2d_make(1, 2)));
    EXPECT_FALSE(ZemPoint2d_isWithinRange(ZemPoint2d_make(1, 1), ZemPoint2d_make(1, 2), ZemPoint2d_make(0, 1)));
    EXPECT_FALSE(
        ZemPoint3d_isWithinRange(ZemPoint3d_make(NAN, 0, 0), ZemPoint3d_make(-1, -1, -1), ZemPoint3d_make(1, 1, 1)));
}

TEST(Point, ListMinimumMaximumAverageAndSpread)
{
    // The retain here is paired with the release after the last use of the list.
    ZemList_ZemPoint3d list = ZemListCreate_ZemPoint3d();
    ZemList_ZemPoint3d_retain(list);
    ZemListAppendValue_ZemPoint3d(list, ZemPoint3d_make(1, 1, 1));
    ZemListAppendValue_ZemPoint3d(list, ZemPoint3d_make(0, 5, 5));
    ZemListAppendValue_ZemPoint3d(list, ZemPoint3d_make(0, 5, 5));
    // Starts at a value that cannot be a valid answer, so a call that leaves the position
    // unwritten is noticed. Positions count from 1, and 0 means that no item was found.
    uint64_t position = 99;
    // The minimum is a whole item chosen by the point order, not a minimum per coordinate. (0, 5,
    // 5) beats (1, 1, 1) on x, so y is 5 rather than 1, and the first of the two equal items gives
    // position 2.
    ZemPoint3d min = ZemPoint3d_minList(list, &position);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(min.y, 5);
    ZemPoint3d max = ZemPoint3d_maxList(list, &position);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(max.x, 1);
    ZemPoint3d average = ZemPoint3d_average(list);
    EXPECT_FLOAT_EQ(average.x, 1.f / 3);
    EXPECT_FLOAT_EQ(average.z, 11.f / 3);
    // The spread is taken per coordinate and the limit is inclusive: x spans 1, y and z span 4.
    // Lowering only the y tolerance to 3.9 is enough to fail.
    EXPECT_TRUE(ZemPoint3d_areEqualListWithinTolerance(list, ZemPoint3d_make(1, 4, 4)));
    EXPECT_FALSE(ZemPoint3d_areEqualListWithinTolerance(list, ZemPoint3d_make(1, 3.9f, 4)));
    ZemList_ZemPoint3d_release(list);

    // A list of one infinite point answers that point, not a sentinel at position 0.
    ZemList_ZemPoint2d infinite = ZemListCreate_ZemPoint2d();
    ZemList_ZemPoint2d_retain(infinite);
    ZemListAppendValue_ZemPoint2d(infinite, ZemPoint2d_make(INFINITY, INFINITY));
    ZemPoint2d inf = ZemPoint2d_minList(infinite, &position);
    EXPECT_EQ(position, 1u);
    EXPECT_TRUE(std::isinf(inf.x));
    ZemPoint2d negInf = ZemPoint2d_maxList(infinite, &position);
    EXPECT_EQ(position, 1u);
    EXPECT_TRUE(std::isinf(negInf.x));
    ZemList_ZemPoint2d_release(infinite);

    // A null list is treated like an empty one: a zero point with position 0.
    ZemPoint2d none = ZemPoint2d_minList(nullptr, &position);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(none.x, 0);
    ZemPoint2d emptyAverage = ZemPoint2d_average(nullptr);
    EXPECT_EQ(emptyAverage.y, 0);
    EXPECT_TRUE(ZemPoint4d_areEqualListWithinTolerance(nullptr, ZemPoint4d_make(0, 0, 0, 0)));
    ZemPoint4d_maxList(nullptr, nullptr);  // a null position pointer is allowed
}

TEST(Point, SeededRandomPointsRepeatAndStayInRange)
{
    unsigned short a[3], b[3];
    // Each state belongs to the caller and advances with every draw. The sequences stay equal
    // because both start from 42 and the loop draws from them in step.
    ZemInteger_setRandomState(a, 42);
    ZemInteger_setRandomState(b, 42);
    for (int i = 0; i < 100; ++i) {
        // The limits for w are both 5, which covers a range of zero width.
        ZemPoint4d p = ZemPoint4d_randomWithState(a, ZemPoint4d_make(-1, 0, 10, 5), ZemPoint4d_make(1, 2, 20, 5));
        ZemPoint4d q = ZemPoint4d_randomWithState(b, ZemPoint4d_make(-1, 0, 10, 5), ZemPoint4d_make(1, 2, 20, 5));
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.w, q.w);
        EXPECT_TRUE(ZemPoint4d_isWithinRange(p, ZemPoint4d_make(-1, 0, 10, 5), ZemPoint4d_make(1, 2, 20, 5)));
        // Limits may come in either order.
        ZemPoint2d r = ZemPoint2d_random(ZemPoint2d_make(3, 3), ZemPoint2d_make(-3, -3));
        // The range test does not reorder its limits, so they are given here in ascending order,
        // opposite to the call above.
        EXPECT_TRUE(ZemPoint2d_isWithinRange(r, ZemPoint2d_make(-3, -3), ZemPoint2d_make(3, 3)));
    }
}

TEST(Point, InlineArithmetic)
{
    ZemPoint2d m = ZemPoint2d_multiply(ZemPoint2d_make(1.5f, -2), 2);
    EXPECT_EQ(m.x, 3);
    EXPECT_EQ(m.y, -4);
    // The differences are 3, 4 and 0, giving the square root of 25.
    EXPECT_FLOAT_EQ(ZemPoint3d_distance(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(4, 6, 3)), 5);
    ZemPoint3d n = ZemPoint3d_normalize(ZemPoint3d_make(0, 3, 4));
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    // A zero vector has no direction and yields NaN, so callers that may pass one must check its
    // length first.
    EXPECT_TRUE(std::isnan(ZemPoint3d_normalize(ZemPoint3d_make(0, 0, 0)).x));
    // Operand order matters: exchanging the two vectors would turn z into -1.
    ZemPoint3d c = ZemPoint3d_crossProduct(ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 1, 0));
    EXPECT_EQ(c.z, 1);
}

}  // namespace
