// Window properties under a window manager (a private openbox): levels as the window
// manager's above and below states, the content's place with decorations around it, and a
// resize deferred while the user drags the window's title bar.
#include <gtest/gtest.h>

#include "library/support/ZemDesktopServices.h"
#include "library/support/ZemWindowPropertiesTestSupport.h"

using namespace zemtest;

namespace {

// One window manager serves every test here: the first SetUp that gets far enough starts it, later
// ones find the pointer set, and main deletes it after the run.
WindowManager *manager = nullptr;

class ManagedWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ZEM_REQUIRE_PROGRAM("openbox");
        ZEM_REQUIRE_PROGRAM("xdotool");
        if (!manager) {
            manager = new WindowManager();
            ASSERT_TRUE(manager->start()) << "openbox did not start";
        }
    }
};

std::string stateOf(ZemWindowOpenGl window)
{
    return windowProperty(toplevelXid(window), "_NET_WM_STATE");
}

// Waits for the frame extents to have a value, which shows as an "=" in the property's text; a
// property that is not set yet has none.
bool framed(ZemWindowOpenGl window)
{
    return waitFor([&] { return windowProperty(toplevelXid(window), "_NET_FRAME_EXTENTS").find("=") != std::string::npos; });
}

}  // namespace

TEST_F(ManagedWindow, levelsAreTheWindowManagersAboveAndBelowStates)
{
    SettledWindow window;
    apply(window, {R"({"level":2})"});
    EXPECT_TRUE(waitFor([&] { return stateOf(window).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
        << stateOf(window);
    // A level the window does not know changes nothing.
    apply(window, {R"({"level":3})"});
    // Nothing is expected to change, so there is no condition to wait for; events get time to
    // arrive before the old state is checked.
    letEventsArrive();
    EXPECT_NE(stateOf(window).find("_NET_WM_STATE_ABOVE"), std::string::npos) << stateOf(window);
    apply(window, {R"({"level":0})"});
    // Both names are looked up in one reading of the state, so a moment between two changes cannot
    // satisfy the halves separately.
    EXPECT_TRUE(waitFor([&] {
        const std::string state = stateOf(window);
        return state.find("_NET_WM_STATE_BELOW") != std::string::npos &&
               state.find("_NET_WM_STATE_ABOVE") == std::string::npos;
    })) << stateOf(window);
    apply(window, {R"({"level":1})"});
    EXPECT_TRUE(waitFor([&] {
        const std::string state = stateOf(window);
        return state.find("_NET_WM_STATE_BELOW") == std::string::npos &&
               state.find("_NET_WM_STATE_ABOVE") == std::string::npos;
    })) << stateOf(window);
}

TEST_F(ManagedWindow, thePositionPlacesTheContentInsideTheDecorations)
{
    SettledWindow window;
    // Without the decorations in place, the frame's corner and the content's would coincide and
    // the test could not tell which one the position sets.
    ASSERT_TRUE(framed(window));
    apply(window, {R"({"width":400,"height":300})", R"({"left":200,"top":150})"});
    EXPECT_TRUE(contentIs(window, 200, 150, 400, 300)) << describe(window);
    const ZemPoint2d position = ZemWindowReference_getPosition(window);
    EXPECT_EQ(position.x, 200);
    EXPECT_EQ(position.y, 150);
}

TEST_F(ManagedWindow, aResizeWaitsWhileTheTitleBarIsDragged)
{
    SettledWindow window;
    ASSERT_TRUE(framed(window));
    apply(window, {R"({"width":400,"height":300})", R"({"left":200,"top":150})"});
    ASSERT_TRUE(contentIs(window, 200, 150, 400, 300)) << describe(window);
    // The title bar lies just above the content.
    ZemXServer *server = windowTestServer();
    ASSERT_EQ(server->run({"xdotool", "mousemove", "300", "140", "mousedown", "1"}), 0);
    // The program must have seen the press before the resizes are requested, or they would run at
    // once instead of being deferred.
    ASSERT_TRUE(waitFor([&] { return readOnMain<bool>([&] { return graphics(window)->leftMouseDown; }); }));
    ASSERT_EQ(server->run({"xdotool", "mousemove", "350", "200"}), 0);
    onMain([&] {
        ZemGraphicsWindow_scheduleResize(graphics(window), 250, 200);
        ZemGraphicsWindow_scheduleResize(graphics(window), 320, 240);
    });
    letEventsArrive();
    // Only the size is compared, since the drag from (300, 140) to (350, 200) may move the window.
    // The width stays 400 until the button is released, then the last request, 320 by 240, wins
    // over 250 by 200.
    EXPECT_EQ(windowGeometry(contentXid(window)).width, 400) << describe(window);
    ASSERT_EQ(server->run({"xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(window));
        return g.width == 320 && g.height == 240;
    })) << describe(window);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = runWindowTests({.width = 1280, .height = 1024});
    delete manager;
    return status;
}
