// Two-dimensional transforms: JSON forms (malformed members included), the identity test,
// the summary and point mapping.
#include "type/ZemTransform2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Takes over the text a getter returns: it is copied into a std::string and then released with
// free, so a pointer may be passed here only once. Null becomes "(null)", so a missing result
// shows up as a failed comparison.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(Transform2d, IdentityAndJson)
{
    EXPECT_EQ(take(ZemTransform2d_getString(ZemTransform2d_makeIdentity())), "\"identity\"");
    // A rotation of 0.000001 is not zero, yet the word is still expected: the identity test works
    // within a tolerance.
    EXPECT_EQ(
        take(ZemTransform2d_getString(ZemTransform2d_make(ZemPoint2d_make(0, 0), 0.000001, ZemPoint2d_make(1, 1)))),
        "\"identity\"");
    // 1e-8f has no exact float value, so the JSON below shows the stored float widened to double.
    // The digits are enough to read back the same float, which is why the comparisons after the
    // round trip are exact.
    ZemTransform2d t = ZemTransform2d_make(ZemPoint2d_make(1e-8f, 2), 0.5, ZemPoint2d_make(3, 1));
    std::string json = take(ZemTransform2d_getString(t));
    EXPECT_EQ(json, "{\"translation\":[9.9999999392252903e-09,2.0],\"rotation\":0.5,\"scale\":[3.0,1.0]}");
    ZemTransform2d back = ZemTransform2d_makeFromString(json.c_str());
    EXPECT_EQ(back.translation.x, t.translation.x);
    EXPECT_EQ(back.rotation, 0.5);
    EXPECT_EQ(back.scale.x, 3);
}

TEST(Transform2d, ReadingAndMalformedMembers)
{
    // With only a rotation given, translation falls back to 0 and scale to 1. The angle is in
    // radians, about a quarter turn, so (1, 0) lands on (0, 1).
    ZemTransform2d r = ZemTransform2d_makeFromString("{\"rotation\":1.5707963}");
    EXPECT_EQ(r.translation.x, 0);
    EXPECT_EQ(r.scale.y, 1);
    ZemPoint2d p = ZemTransform2d_transform_ZemPoint2d(ZemPoint2d_make(1, 0), r);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);

    // A short array is still used: the first component is read and the missing second one becomes
    // 0.
    ZemTransform2d one = ZemTransform2d_makeFromString("{\"translation\":[4]}");
    EXPECT_EQ(one.translation.x, 4);
    EXPECT_EQ(one.translation.y, 0);

    // Outside input: members of the wrong type count as absent instead of aborting.
    const char *inputs[] = {"{\"translation\":5}",
                            "{\"scale\":{\"x\":2}}",
                            "{\"translation\":\"1, 2\"}",
                            "{\"rotation\":[1]}",
                            "{\"rotation\":\"abc\",\"scale\":true}",
                            "\"identity\"",
                            "[1,2]"};
    for (const char *input : inputs) {
        ZemTransform2d t = ZemTransform2d_makeFromString(input);
        EXPECT_EQ(t.translation.x, 0) << input;
        EXPECT_EQ(t.scale.x, 1) << input;
        EXPECT_EQ(t.rotation, 0) << input;
    }
}

TEST(Transform2d, SummaryAndMapping)
{
    EXPECT_EQ(take(ZemTransform2d_getSummary(ZemTransform2d_makeIdentity())), "identity transform (no change)");
    EXPECT_EQ(take(ZemTransform2d_getSummary(
                  ZemTransform2d_make(ZemPoint2d_make(1, 2), 3.141592653589793, ZemPoint2d_make(2, 2)))),
              "<div>translation (1, 2)</div><div>rotation 180\u00b0</div><div>scale (2, 2)</div>");
    // Scale first, then rotation, then translation; z is not translated.
    ZemTransform2d t = ZemTransform2d_make(ZemPoint2d_make(10, 0), M_PI_2, ZemPoint2d_make(2, 3));
    // Traced: (1, 1) is scaled to (2, 3), the quarter turn makes that (-3, 2), and adding (10, 0)
    // gives (7, 2). Another order of steps would give a different point.
    ZemPoint2d p = ZemTransform2d_transform_ZemPoint2d(ZemPoint2d_make(1, 1), t);
    EXPECT_NEAR(p.x, 10 - 3, 1e-5);
    EXPECT_NEAR(p.y, 2, 1e-5);
    ZemPoint3d q = ZemTransform2d_transform_ZemPoint3d(ZemPoint3d_make(1, 1, 7), t);
    EXPECT_NEAR(q.z, 7, 1e-6);
    EXPECT_NEAR(q.x, 7, 1e-5);
}

}  // namespace
