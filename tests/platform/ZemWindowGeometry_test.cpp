// Conversions between X root pixels, toolkit points and global points (y up from the first
// screen's bottom), on spaces given by hand: first screens at the root origin and away from
// it, at scale 1 and 2.
#include <gtest/gtest.h>

#include "platform/ZemWindowGeometry.h"

namespace {

struct Case {
    const char *name;
    ZemWindowGeometrySpace space;
    ZemWindowGeometryRect root;    // root pixels, y down
    ZemWindowGeometryRect global;  // points, lower-left origin, y up
};

const Case cases[] = {
    // A 1000 × 500 first screen: the top-left 100 × 50 pixels have their lower-left corner
    // 450 points above the screen's bottom.
    {"topLeftAtScale1", {{0, 0, 1000, 500}, 1}, {0, 0, 100, 50}, {0, 450, 100, 50}},
    {"bottomLeftAtScale1", {{0, 0, 1000, 500}, 1}, {0, 450, 100, 50}, {0, 0, 100, 50}},
    // At scale 2 the same screen is 500 × 250 points.
    {"topLeftAtScale2", {{0, 0, 1000, 500}, 2}, {0, 0, 100, 50}, {0, 225, 50, 25}},
    {"middleAtScale2", {{0, 0, 1000, 500}, 2}, {400, 200, 200, 100}, {200, 100, 100, 50}},
    // A first screen to the right of and below the root origin: global (0, 0) is its
    // lower-left corner; a second screen to its left has negative x.
    {"firstScreenAwayFromOrigin", {{640, 100, 800, 600}, 1}, {640, 100, 10, 10}, {0, 590, 10, 10}},
    {"leftOfTheFirstScreen", {{640, 100, 800, 600}, 1}, {0, 0, 640, 480}, {-640, 220, 640, 480}},
    {"belowTheFirstScreenAtScale2", {{0, 0, 800, 600}, 2}, {0, 600, 200, 100}, {0, -50, 100, 50}},
};

void expectRect(const ZemWindowGeometryRect &actual, const ZemWindowGeometryRect &expected)
{
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

}  // namespace

TEST(ZemWindowGeometry, RootPixelsAndGlobalPointsConvertBothWays)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(ZemWindowGeometry_rootToGlobal(c.space, c.root), c.global);
        expectRect(ZemWindowGeometry_globalToRoot(c.space, c.global), c.root);
        // Toolkit points are root pixels over the scale, y still down.
        const double s = c.space.scale;
        const ZemWindowGeometryRect toolkit{c.root.x / s, c.root.y / s, c.root.width / s, c.root.height / s};
        expectRect(ZemWindowGeometry_toolkitToGlobal(c.space, toolkit), c.global);
        expectRect(ZemWindowGeometry_globalToToolkit(c.space, c.global), toolkit);
    }
}

TEST(ZemWindowGeometry, PointsAndTheFirstScreenHeight)
{
    const ZemWindowGeometrySpace space{{0, 0, 1000, 500}, 2};
    EXPECT_DOUBLE_EQ(ZemWindowGeometry_getFirstScreenHeight(space), 250);
    const ZemWindowGeometryPoint global = ZemWindowGeometry_rootPointToGlobal(space, {100, 100});
    EXPECT_DOUBLE_EQ(global.x, 50);
    EXPECT_DOUBLE_EQ(global.y, 200);
    const ZemWindowGeometryPoint root = ZemWindowGeometry_globalPointToRoot(space, global);
    EXPECT_DOUBLE_EQ(root.x, 100);
    EXPECT_DOUBLE_EQ(root.y, 100);
}

TEST(ZemWindowGeometry, WithoutTheToolkitTheSpaceIsEmptyAtScale1)
{
    // This program never starts the toolkit.
    const ZemWindowGeometrySpace space = ZemWindowGeometry_getSpace();
    EXPECT_DOUBLE_EQ(space.scale, 1);
    EXPECT_DOUBLE_EQ(space.firstScreen.height, 0);
    ZemWindowGeometryRect frame{1, 2, 3, 4};
    EXPECT_FALSE(ZemWindowGeometry_getScreenFrame(0, false, &frame));
    EXPECT_DOUBLE_EQ(frame.width, 0);
    EXPECT_EQ(ZemWindowGeometry_getScreenAt({0, 0}), 0u);
}
