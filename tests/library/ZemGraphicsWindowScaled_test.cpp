// Window properties and window references at backing scale 2 (GDK_SCALE=2 on a private X
// server): sizes and positions in pixels are halved into points, and references read
// backing pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "library/support/ZemWindowPropertiesTestSupport.h"
#include "platform/ZemHeap.h"
#include "type/ZemWindowProperty.h"
#include "type/list/ZemList_ZemWindowProperty.h"

using namespace zemtest;

namespace {

class ScaledWindowProperties : public WindowTest {};

}  // namespace

// The X server works in pixels: xwininfo reports backing pixels.
TEST_F(ScaledWindowProperties, aSizeInPixelsIsHalfAsManyPoints)
{
    SettledWindow window;
    EXPECT_EQ(readOnMain<float>([&] { return graphics(window)->currentBackingScaleFactor(); }), 2);
    apply(window, {R"({"left":0,"top":0})", R"({"width":400,"height":300,"unit":"pixels"})"});
    EXPECT_TRUE(contentIs(window, 0, 0, 400, 300)) << describe(window);
    letEventsArrive();
    const zem::internal::Rect content = readOnMain<zem::internal::Rect>([&] { return graphics(window)->contentRectCached; });
    EXPECT_EQ(content.width, 200);
    EXPECT_EQ(content.height, 150);
    EXPECT_TRUE(readOnMain<bool>([&] { return graphics(window)->maintainsPixelSizeWhenBackingChanges; }));

    // In points the same numbers give twice as many pixels.
    apply(window, {R"({"width":400,"height":300})"});
    EXPECT_TRUE(contentIs(window, 0, 0, 800, 600)) << describe(window);
    EXPECT_FALSE(readOnMain<bool>([&] { return graphics(window)->maintainsPixelSizeWhenBackingChanges; }));

    // The reference reads backing pixels and the scale.
    letEventsArrive();
    int64_t width = 0, height = 0;
    float scale = 0;
    ZemWindowReference_getContentSize(window, &width, &height, &scale);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(scale, 2);
}

TEST_F(ScaledWindowProperties, positionsInPixelsAndPointsAndTheReferencesPosition)
{
    SettledWindow window;
    apply(window, {R"({"left":200,"top":100,"unit":"pixels"})"});
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(window));
        return g.x == 200 && g.y == 100;
    })) << describe(window);
    // Measured in points down from the first screen's top.
    ZemPoint2d position = ZemWindowReference_getPosition(window);
    EXPECT_EQ(position.x, 100);
    EXPECT_EQ(position.y, 50);

    apply(window, {R"({"left":10,"top":20})"});
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(window));
        return g.x == 20 && g.y == 40;
    })) << describe(window);
    position = ZemWindowReference_getPosition(window);
    EXPECT_EQ(position.x, 10);
    EXPECT_EQ(position.y, 20);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    setenv("GDK_SCALE", "2", 1);
    return runWindowTests({.width = 1280, .height = 1024});
}
