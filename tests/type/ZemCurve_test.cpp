// Curves and easing against the standard easing equations at sample points, the loop
// types, the documented edge cases and the allowed values.
#include "type/ZemCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "type/list/ZemList_ZemCurve.h"
#include "type/list/ZemList_ZemCurveEasing.h"

namespace {

/// The standard easing equations (as in the usual tables of easing functions), on [0, 1].
double standard(ZemCurve curve, ZemCurveEasing easing, double x)
{
    auto easeIn = [curve](double t) -> double {
        switch (curve) {
        case ZemCurve_Quadratic: return t * t;
        case ZemCurve_Cubic: return t * t * t;
        case ZemCurve_Circular: return 1 - std::sqrt(1 - t * t);
        case ZemCurve_Exponential: return std::pow(2, 10 * (t - 1));
        default: return t;
        }
    };
    switch (easing) {
    case ZemCurveEasing_In: return easeIn(x);
    case ZemCurveEasing_Out: return 1 - easeIn(1 - x);
    case ZemCurveEasing_InOut: return x < 0.5 ? easeIn(2 * x) / 2 : 1 - easeIn(2 * (1 - x)) / 2;
    default:  // middle: fast through the middle, eased out of it toward both ends
        return x < 0.5 ? (1 - easeIn(1 - 2 * x)) / 2 : (1 + easeIn(2 * x - 1)) / 2;
    }
}

TEST(Curve, EveryCurveAndEasingMatchesTheStandardEquations)
{
    for (ZemCurve curve = ZemCurve_Linear; curve <= ZemCurve_Exponential; ++curve)
        for (ZemCurveEasing easing = ZemCurveEasing_In; easing <= ZemCurveEasing_Middle; ++easing)
            for (int i = 1; i < 40; ++i) {
                double x = i / 40.0;
                double r = ZemReal_curve(x * 4, 10, 30, 4, curve, easing, ZemLoopType_None);
                double expected = 10 + 20 * standard(curve, easing, x);
                if (curve == ZemCurve_Linear)
                    expected = 10 + 20 * x;  // linear gives r = x for every easing
                ASSERT_NEAR(r, expected, 1e-9) << curve << " " << easing << " " << x;
            }
}

TEST(Curve, DocumentedValues)
{
    EXPECT_DOUBLE_EQ(ZemReal_curve(0.5, 10, 20, 1, ZemCurve_Quadratic, ZemCurveEasing_In, ZemLoopType_None), 12.5);
    EXPECT_DOUBLE_EQ(ZemReal_curve(0.5, 10, 20, 1, ZemCurve_Quadratic, ZemCurveEasing_Out, ZemLoopType_None), 17.5);
    EXPECT_DOUBLE_EQ(ZemReal_curve(0.5, 10, 20, 1, ZemCurve_Quadratic, ZemCurveEasing_InOut, ZemLoopType_None), 15);
    // The exponential curve does not reach 0: at u = 0 it gives 2^-10.
    EXPECT_DOUBLE_EQ(ZemReal_curve(-1, 0, 1024, 1, ZemCurve_Exponential, ZemCurveEasing_In, ZemLoopType_None), 1);
    EXPECT_DOUBLE_EQ(ZemReal_curve(-1, 3, 5, 1, ZemCurve_Cubic, ZemCurveEasing_In, ZemLoopType_None), 3);
    EXPECT_DOUBLE_EQ(ZemReal_curve(3, 3, 5, 2, ZemCurve_Cubic, ZemCurveEasing_In, ZemLoopType_None), 5);
}

TEST(Curve, LoopTypes)
{
    auto at = [](double time, ZemLoopType loop) {
        return ZemReal_curve(time, 0, 1, 1, ZemCurve_Linear, ZemCurveEasing_In, loop);
    };
    EXPECT_NEAR(at(1.25, ZemLoopType_Loop), 0.25, 1e-12);
    EXPECT_NEAR(at(-0.25, ZemLoopType_Loop), 0.75, 1e-12);
    EXPECT_NEAR(at(1.25, ZemLoopType_Mirror), 0.75, 1e-12);
    EXPECT_NEAR(at(2.25, ZemLoopType_Mirror), 0.25, 1e-12);
    EXPECT_NEAR(at(-0.25, ZemLoopType_Mirror), 0.25, 1e-12);
    EXPECT_NEAR(at(7, ZemLoopType_None), 1, 1e-12);
    EXPECT_NEAR(at(7, 9), 1, 1e-12);  // any other loop type holds like none

    // A duration of 0: none holds the end for positive time and the start otherwise.
    EXPECT_EQ(ZemReal_curve(1, 2, 4, 0, ZemCurve_Linear, ZemCurveEasing_In, ZemLoopType_None), 4);
    EXPECT_EQ(ZemReal_curve(0, 2, 4, 0, ZemCurve_Linear, ZemCurveEasing_In, ZemLoopType_None), 2);
    EXPECT_TRUE(std::isnan(ZemReal_curve(1, 2, 4, 0, ZemCurve_Linear, ZemCurveEasing_In, ZemLoopType_Loop)));
}

TEST(Curve, PointCurvesApplyPerComponent)
{
    ZemPoint2d p = ZemPoint2d_curve(0.5, ZemPoint2d_make(0, 0), ZemPoint2d_make(10, 20), 1, ZemCurve_Linear,
                                    ZemCurveEasing_In, ZemLoopType_None);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 10);
    ZemPoint3d q = ZemPoint3d_curve(0.5, ZemPoint3d_make(0, 0, 10), ZemPoint3d_make(10, 20, 20), 1, ZemCurve_Quadratic,
                                    ZemCurveEasing_In, ZemLoopType_None);
    EXPECT_EQ(q.z, 12.5f);
}

TEST(Curve, AllowedValuesInTableOrder)
{
    ZemList_ZemCurve curves = ZemCurve_getAllowedValues();
    ZemList_ZemCurve_retain(curves);
    ASSERT_EQ(ZemListGetCount_ZemCurve(curves), 5u);
    for (uint64_t i = 1; i <= 5; ++i)
        EXPECT_EQ(ZemListGetValue_ZemCurve(curves, i), (ZemCurve)(i - 1));
    ZemList_ZemCurve_release(curves);
    ZemList_ZemCurveEasing easings = ZemCurveEasing_getAllowedValues();
    ZemList_ZemCurveEasing_retain(easings);
    EXPECT_EQ(ZemListGetCount_ZemCurveEasing(easings), 4u);
    ZemList_ZemCurveEasing_release(easings);
}

}  // namespace
