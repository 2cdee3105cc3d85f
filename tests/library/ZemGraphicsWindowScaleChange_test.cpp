// A window sized in pixels keeps its size in pixels when the backing scale factor changes
// while it runs (an XSETTINGS manager of the test's own changing Gdk/WindowScalingFactor);
// a window sized in points keeps its size in points.
#include <gtest/gtest.h>

#include "library/support/ZemDesktopServices.h"
#include "library/support/ZemWindowPropertiesTestSupport.h"

using namespace zemtest;

namespace {

class ScaleChange : public WindowTest {};

float scaleOf(ZemWindowOpenGl window)
{
    return readOnMain<float>([&] { return graphics(window)->backingScaleFactorCached; });
}

}  // namespace

TEST_F(ScaleChange, aSizeInPixelsHoldsAcrossARunTimeScaleChange)
{
    ZEM_REQUIRE_PROGRAM("xsettingsd");
    SettledWindow pixels, points;
    apply(pixels, {R"({"left":0,"top":0})", R"({"width":400,"height":300,"unit":"pixels"})"});
    apply(points, {R"({"left":500,"top":0})", R"({"width":200,"height":100})"});
    ASSERT_TRUE(contentIs(pixels, 0, 0, 400, 300)) << describe(pixels);
    ASSERT_TRUE(contentIs(points, 500, 0, 200, 100)) << describe(points);

    XSettingsServer settings;
    ASSERT_TRUE(settings.start(2));
    ASSERT_TRUE(waitFor([&] { return scaleOf(pixels) == 2 && scaleOf(points) == 2; }));
    // 400 × 300 pixels are 200 × 150 points now; the other window doubles in pixels.
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(pixels));
        return g.width == 400 && g.height == 300;
    })) << describe(pixels);
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(points));
        return g.width == 400 && g.height == 200;
    })) << describe(points);
    letEventsArrive();
    int64_t width = 0, height = 0;
    float scale = 0;
    ZemWindowReference_getContentSize(pixels, &width, &height, &scale);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(scale, 2);

    // And back.
    ASSERT_TRUE(settings.setScale(1));
    ASSERT_TRUE(waitFor([&] { return scaleOf(pixels) == 1; }));
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(pixels));
        return g.width == 400 && g.height == 300;
    })) << describe(pixels);
    settings.stop();
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    unsetenv("GDK_SCALE");
    return runWindowTests({.width = 1280, .height = 1024});
}
