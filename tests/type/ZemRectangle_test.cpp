// Rectangles: JSON forms, summary, containment, intersection with its separation tolerance,
// union and order.
#include "type/ZemRectangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies the text and frees the C buffer, so an expectation compares by value and nothing leaks. A
// null pointer becomes "(null)", and free accepts null.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Takes the center before the size, the argument order of ZemRectangle_make; `what` names the
// failing case.
void expectRectangle(ZemRectangle r, float x, float y, float w, float h, const char *what)
{
    EXPECT_FLOAT_EQ(r.center.x, x) << what;
    EXPECT_FLOAT_EQ(r.center.y, y) << what;
    EXPECT_FLOAT_EQ(r.size.x, w) << what;
    EXPECT_FLOAT_EQ(r.size.y, h) << what;
}

TEST(Rectangle, JsonFormsAndSummary)
{
    expectRectangle(ZemRectangle_makeFromString("{\"size\":{\"x\":2,\"y\":2}}"), 0, 0, 2, 2, "object size");
    expectRectangle(ZemRectangle_makeFromString("{\"size\":[2,2]}"), 0, 0, 2, 2, "array size");
    expectRectangle(ZemRectangle_makeFromString("{\"size\":\"2, 2\",\"center\":[1]}"), 1, 0, 2, 2, "text size");
    expectRectangle(ZemRectangle_makeFromString("[1,2,3,4]"), 0, 0, 0, 0, "not an object");
    ZemRectangle r = ZemRectangle_make(0.5f, 1, 2, 3);
    EXPECT_EQ(take(ZemRectangle_getString(r)), "{\"center\":{\"x\":0.5,\"y\":1.0},\"size\":{\"x\":2.0,\"y\":3.0}}");
    // The temporary string lives until the call ends, so the pointer from c_str() stays valid
    // while it is parsed.
    expectRectangle(ZemRectangle_makeFromString(take(ZemRectangle_getString(r)).c_str()), 0.5f, 1, 2, 3, "round trip");
    // Split literal: a hex escape takes in every hex digit after it, so "\x973" would be read as
    // one escape.
    EXPECT_EQ(take(ZemRectangle_getSummary(r)), "2\xC3\x97"
                                                "3 @ 0.5,1");
}

TEST(Rectangle, ContainmentIntersectionAndUnion)
{
    ZemRectangle unit = ZemRectangle_make(0, 0, 2, 2);
    EXPECT_TRUE(ZemRectangle_isPointInside(unit, ZemPoint2d_make(1, 1)));
    EXPECT_FALSE(ZemRectangle_isPointInside(unit, ZemPoint2d_make(1.0001f, 0)));
    EXPECT_TRUE(ZemRectangle_isPointInside(ZemRectangle_make(3, 3, 0, 0), ZemPoint2d_make(3, 3)));

    expectRectangle(ZemRectangle_intersection(unit, ZemRectangle_make(2, 0, 2, 2)), 0, 0, 0, 0, "touching");
    // The second rectangle starts at 0.999995 and unit ends at 1, so the shared strip of about
    // 0.000005 counts as none.
    expectRectangle(ZemRectangle_intersection(unit, ZemRectangle_make(1.999995f, 0, 2, 2)), 0, 0, 0, 0, "too thin");
    // Spans -1..1 and 0..2 share 0..1, hence center 0.5 and width 1.
    expectRectangle(ZemRectangle_intersection(unit, ZemRectangle_make(1, 0, 2, 2)), 0.5f, 0, 1, 2, "overlap");
    expectRectangle(ZemRectangle_intersection(unit, ZemRectangle_make(0, 5, 2, 2)), 0, 0, 0, 0, "apart vertically");
    expectRectangle(ZemRectangle_intersection(unit, ZemRectangle_make(0, 0, 1, 1)), 0, 0, 1, 1, "inside");

    // The union runs from -1 to 3 in x: width 4, center 1.
    expectRectangle(ZemRectangle_union(unit, ZemRectangle_make(3, 0, 0, 0)), 1, 0, 4, 2,
                    "zero size reaches its center");
    expectRectangle(ZemRectangle_union(unit, ZemRectangle_make(0, -2, 2, 2)), 0, -1, 2, 4, "stacked");
}

TEST(Rectangle, EqualityAndOrder)
{
    ZemRectangle a = ZemRectangle_make(0, 0, 5, 5), b = ZemRectangle_make(0.5f, 0, 1, 1);
    EXPECT_FALSE(ZemRectangle_isLessThan(a, a));
    EXPECT_TRUE(ZemRectangle_isLessThan(a, b));  // lower center x, whatever the size
    EXPECT_FALSE(ZemRectangle_isLessThan(b, a));
    // Centers are equal, so width 1 against 2 decides before the heights 9 and 0 matter.
    EXPECT_TRUE(ZemRectangle_isLessThan(ZemRectangle_make(0, 0, 1, 9), ZemRectangle_make(0, 0, 2, 0)));
    // A difference of 0.000005 is within the tolerance; the 0.0001 below is not.
    EXPECT_TRUE(ZemRectangle_areEqual(a, ZemRectangle_make(0.000005f, 0, 5, 5)));
    EXPECT_FALSE(ZemRectangle_areEqual(a, ZemRectangle_make(0, 0, 5, 5.0001f)));
}

}  // namespace
