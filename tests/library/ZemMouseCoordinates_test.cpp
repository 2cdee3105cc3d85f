// The mouse listeners' conversions and filters as plain functions: composition coordinates
// of a viewport, the rounding of window points, deltas, scrolls and pressure. (Touches,
// pinches and swipes have no X11 source here; pressure comes only from tablets, so its rule
// is shown here rather than with real input.)
#include <gtest/gtest.h>

#include <cmath>

#include "library/ZemMouseCoordinates_internal.h"

using namespace zem::mouse;

TEST(MouseConversion, viewPointsOfA640By480Viewport)
{
    const Rect viewport{0, 0, 640, 480};
    struct Case {
        double px, py;
        float x, y;
    } cases[] = {
        {0, 0, -1, -0.75f}, {639, 479, 1, 0.75f}, {319.5, 239.5, 0, 0}, {639, 0, 1, -0.75f}, {0, 479, -1, 0.75f},
    };
    for (const Case &c : cases) {
        const ZemPoint2d p = viewToZem(viewport, c.px, c.py);
        EXPECT_NEAR(p.x, c.x, 1e-6) << c.px << "," << c.py;
        EXPECT_NEAR(p.y, c.y, 1e-6) << c.px << "," << c.py;
    }
    // The viewport's origin is subtracted first (a letterboxed rendering).
    const ZemPoint2d shifted = viewToZem(Rect{100, 50, 640, 480}, 100, 529);
    EXPECT_NEAR(shifted.x, -1, 1e-6);
    EXPECT_NEAR(shifted.y, 0.75, 1e-6);
}

TEST(MouseConversion, windowPointsRoundHalvesAwayFromZeroAfterLoweringYByOne)
{
    struct Case {
        double x, y, xr, yr;
    } cases[] = {
        {10.4, 20.6, 10, 20},  // y - 1 = 19.6
        {10.5, 20.5, 11, 20},  // 19.5 rounds up to 20, away from zero
        {-0.5, 0.5, -1, -1},   // -0.5 rounds away from zero on both axes
        {639.49, 480, 639, 479},
    };
    for (const Case &c : cases) {
        double xr = 0, yr = 0;
        roundWindowPoint(c.x, c.y, &xr, &yr);
        EXPECT_EQ(xr, c.xr) << c.x;
        EXPECT_EQ(yr, c.yr) << c.y;
    }
}

TEST(MouseConversion, fullScreenPointsScaleWithoutSubtractingTheOrigin)
{
    double px = 0, py = 0;
    scaleFullScreenPoint(Rect{0, 0, 1000, 500}, 1000, 500, &px, &py);
    EXPECT_EQ(px, 999);  // 1000 · 1000 / 1001 = 999.0…
    EXPECT_EQ(py, 499);
    scaleFullScreenPoint(Rect{1000, 0, 1000, 500}, 1500, 0, &px, &py);
    EXPECT_EQ(px, 1499);  // 1000 · 1500 / 1001 = 1498.5…
    // A missing screen (zero frame) divides by one and nothing is inside.
    scaleFullScreenPoint(Rect{}, 300, 200, &px, &py);
    EXPECT_EQ(px, 0);
    EXPECT_FALSE(pointInRect(px, py, Rect{}));
}

TEST(MouseConversion, deltasAreScaledByTheViewWidthWithYUp)
{
    const ZemPoint2d d = deltaToZem(3, 4, 400);
    EXPECT_FLOAT_EQ(d.x, 0.015f);
    EXPECT_FLOAT_EQ(d.y, -0.02f);
    EXPECT_TRUE(isNegligibleDelta(0.00009, -0.00009));
    EXPECT_FALSE(isNegligibleDelta(0.0001, 0));
}

TEST(MouseConversion, scrollsNegateXAndDropTinyAmounts)
{
    ZemPoint2d value{};
    EXPECT_FALSE(scrollValue(0.000001, 0, &value));
    ASSERT_TRUE(scrollValue(2, -3, &value));
    EXPECT_EQ(value.x, -2);
    EXPECT_EQ(value.y, -3);
    ASSERT_TRUE(scrollValue(0, 0.00002, &value));
}

TEST(MouseConversion, pressureAddsTheStageAboveOne)
{
    EXPECT_EQ(pressureValue(0.5f, 2), 1.5);
    EXPECT_EQ(pressureValue(0.3f, 0), static_cast<double>(0.3f));
    EXPECT_EQ(pressureValue(0.3f, 1), static_cast<double>(0.3f));
}
