// Window properties and sizing on a private X server without a window manager, at backing
// scale 1: position, size, aspect ratios, the resize deferred while the left button is
// down, title, cursor and resizability; and what window references read of a window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemScreenCommon.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemDesktopServices.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "library/support/ZemWindowPropertiesTestSupport.h"
#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "type/ZemWindowProperty.h"
#include "type/ZemWindowReference.h"
#include "type/list/ZemList_ZemWindowProperty.h"

using namespace zemtest;

namespace {

class WindowProperties : public WindowTest {};

// Counts of the window triggers.
std::atomic<int> updatedCount{0}, showedCount{0};
void countUpdated(struct ZemRenderedLayersRecord *) { updatedCount++; }
void countShowed(void *) { showedCount++; }
void countFrame(double) {}

}  // namespace

TEST_F(WindowProperties, positionIsTheContentsTopLeftBelowTheFirstScreensTopLeft)
{
    SettledWindow window;
    // (0, 0) puts the content's top-left corner at the first screen's; the size stays.
    apply(window, {R"({"left":0,"top":0})"});
    EXPECT_TRUE(contentIs(window, 0, 0, 1024, 768)) << describe(window);
    // Points and pixels are the same at scale 1; composition units count as points.
    apply(window, {R"({"left":100,"top":50,"unit":"pixels"})"});
    EXPECT_TRUE(contentIs(window, 100, 50, 1024, 768)) << describe(window);
    apply(window, {R"({"left":30,"top":40,"unit":"composition"})"});
    EXPECT_TRUE(contentIs(window, 30, 40, 1024, 768)) << describe(window);

    const ZemPoint2d position = ZemWindowReference_getPosition(window);
    EXPECT_EQ(position.x, 30);
    EXPECT_EQ(position.y, 40);
}

TEST_F(WindowProperties, sizeKeepsTheTopLeftCornerAndFiresTheTriggers)
{
    SettledWindow window;
    apply(window, {R"({"left":200,"top":100})"});
    ASSERT_TRUE(contentIs(window, 200, 100, 1024, 768)) << describe(window);
    ZemWindowOpenGl_enableTriggers(window, countUpdated);
    ZemWindowOpenGl_enableTriggers_deprecated(window, countShowed, countFrame);
    const int updatedBefore = updatedCount, showedBefore = showedCount;

    apply(window, {R"({"width":400,"height":300})"});
    EXPECT_TRUE(contentIs(window, 200, 100, 400, 300)) << describe(window);
    EXPECT_FALSE(readOnMain<bool>([&] { return graphics(window)->maintainsPixelSizeWhenBackingChanges; }));
    // A size set by a property counts as a resize by others: the triggers hear of it.
    EXPECT_TRUE(waitFor([&] { return updatedCount > updatedBefore && showedCount > showedBefore; }));
    EXPECT_TRUE(readOnMain<bool>([&] { return graphics(window)->userResizedWindow; }));

    // Pixels at scale 1 are points, and the window keeps its size in pixels from now on.
    apply(window, {R"({"width":320,"height":200,"unit":"pixels"})"});
    EXPECT_TRUE(contentIs(window, 200, 100, 320, 200)) << describe(window);
    EXPECT_TRUE(readOnMain<bool>([&] { return graphics(window)->maintainsPixelSizeWhenBackingChanges; }));

    // Smaller than the minimum gives the minimum; a size that is not positive is refused
    // with a message and the next property still applies.
    apply(window, {R"({"width":2,"height":3})"});
    EXPECT_TRUE(contentIs(window, 200, 100, 5, 5)) << describe(window);
    {
        ScopedCapturedLog log;
        apply(window, {R"({"width":-10,"height":30})", R"({"left":10,"top":20})"});
        EXPECT_TRUE(log.contains("Error: Couldn't change window size to -10x30: ")) << testing::PrintToString(log.copy());
    }
    EXPECT_TRUE(contentIs(window, 10, 20, 5, 5)) << describe(window);
    ZemWindowOpenGl_disableTriggers(window);
}

TEST_F(WindowProperties, positionsBeyondXsCoordinatesAreClampedToWhatXCanPlace)
{
    SettledWindow window;
    apply(window, {R"({"width":200,"height":100})"});
    ASSERT_TRUE(contentIs(window, 0, firstScreenHeight() - 768, 200, 100)) << describe(window);
    // X places windows at 16-bit coordinates: -32768 to 32767. (A window whose top would
    // be above the screen's keeps its top edge on the screen, as ever.)
    struct Case {
        const char *id;
        const char *property;
        int x, y;
    } cases[] = {
        {"far up-left", R"({"left":-100000,"top":-100000})", -32768, 0},
        {"far left", R"({"left":-100000,"top":50})", -32768, 50},
        {"far down-right", R"({"left":100000,"top":70000})", 32767, 32767},
        {"the edges themselves", R"({"left":-32768,"top":32767})", -32768, 32767},
        {"as far as 64 bits go", R"({"left":-9223372036854775807,"top":9223372036854775807})", -32768, 32767},
        {"back on the screen", R"({"left":30,"top":40})", 30, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        apply(window, {c.property});
        EXPECT_TRUE(contentIs(window, c.x, c.y, 200, 100)) << describe(window);
    }
}

TEST_F(WindowProperties, sizesBeyondWhatTheWindowCanHoldAreRefusedAndTheListGoesOn)
{
    SettledWindow window;
    apply(window, {R"({"left":10,"top":20})", R"({"width":300,"height":200})"});
    ASSERT_TRUE(contentIs(window, 10, 20, 300, 200)) << describe(window);
    struct Case {
        const char *id;
        const char *property;
        const char *message;
    } cases[] = {
        {"both sides", R"({"width":30000,"height":30000})", "Error: Couldn't change window size to 30000x30000: "},
        {"one side", R"({"width":400,"height":100000})", "Error: Couldn't change window size to 400x100000: "},
        {"in pixels", R"({"width":70000,"height":300,"unit":"pixels"})",
         "Error: Couldn't change window size to 70000x300: "},
        {"as far as 64 bits go", R"({"width":9223372036854775807,"height":9223372036854775807})",
         "Error: Couldn't change window size to 9223372036854775807x9223372036854775807: "},
    };
    int left = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        left += 10;
        const std::string move = "{\"left\":" + std::to_string(left) + ",\"top\":20}";
        {
            ScopedCapturedLog log;
            apply(window, {c.property, move});
            EXPECT_TRUE(log.contains(c.message)) << testing::PrintToString(log.copy());
        }
        // The size stays; the property after it applies.
        EXPECT_TRUE(contentIs(window, left, 20, 300, 200)) << describe(window);
    }
    apply(window, {R"({"width":320,"height":240})"});
    EXPECT_TRUE(contentIs(window, left, 20, 320, 240)) << describe(window);
}

TEST_F(WindowProperties, unrealisticAspectRatiosAreRefused)
{
    SettledWindow window;
    for (const char *text : {R"({"aspectRatio":0.00005})", R"({"aspectRatio":20000})"}) {
        ScopedCapturedLog log;
        apply(window, {text, R"({"title":"after"})"});
        const double ratio = ZemWindowProperty_makeFromString(text).aspectRatio;
        char expected[200];
        snprintf(expected, sizeof expected,
                 "Error: Couldn't change window aspect ratio to %g since it's unrealistically narrow.", ratio);
        EXPECT_EQ(log.count(expected), 1) << text << testing::PrintToString(log.copy());
        EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectWidth; }), 0) << text;
        // The rest of the list still applies.
        EXPECT_EQ(readOnMain<std::string>([&] { return std::string(ZemGraphicsWindow_getTitle(graphics(window))); }),
                  "after");
    }
    EXPECT_TRUE(contentIs(window, 0, firstScreenHeight() - 768, 1024, 768)) << describe(window);
}

TEST_F(WindowProperties, anAspectRatioResizesOnceAndTheSameRatioAgainFiresNothing)
{
    SettledWindow window;
    apply(window, {R"({"left":100,"top":100})"});
    ASSERT_TRUE(contentIs(window, 100, 100, 1024, 768)) << describe(window);
    ZemWindowOpenGl_enableTriggers(window, countUpdated);
    ZemWindowOpenGl_enableTriggers_deprecated(window, countShowed, countFrame);
    letEventsArrive();
    const int updatedBefore = updatedCount, showedBefore = showedCount;

    // 2:1 from the content width: 1024 × 512, the top-left corner kept.
    apply(window, {R"({"aspectRatio":2})"});
    EXPECT_TRUE(contentIs(window, 100, 100, 1024, 512)) << describe(window);
    letEventsArrive();
    EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectWidth; }), 1024);
    EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectHeight; }), 512);
    // The window's own resize is not the user's: the triggers fired once, for the ratio.
    EXPECT_EQ(updatedCount - updatedBefore, 1);
    EXPECT_EQ(showedCount - showedBefore, 1);
    EXPECT_FALSE(readOnMain<bool>([&] { return graphics(window)->userResizedWindow; }));
    const std::string hints = runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " WM_NORMAL_HINTS");
    const size_t at = hints.find("minimum aspect ratio: ");
    ASSERT_NE(at, std::string::npos) << hints;
    long numerator = 0, denominator = 0;
    ASSERT_EQ(sscanf(hints.c_str() + at, "minimum aspect ratio: %ld/%ld", &numerator, &denominator), 2) << hints;
    EXPECT_EQ(numerator, 2 * denominator) << hints;

    apply(window, {R"({"aspectRatio":2})"});
    letEventsArrive();
    EXPECT_EQ(updatedCount - updatedBefore, 1);
    EXPECT_EQ(showedCount - showedBefore, 1);
    EXPECT_TRUE(contentIs(window, 100, 100, 1024, 512)) << describe(window);

    // Too small a side becomes 5: 2 by 1 is 5 by 5, a square.
    ZemWindowOpenGl_setAspectRatio(window, 2, 1);
    EXPECT_TRUE(contentIs(window, 100, 100, 5, 5)) << describe(window);
    EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectWidth; }), 5);
    EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectHeight; }), 5);

    // The reset takes the constraint away; the same ratio afterwards locks it again.
    apply(window, {R"({"aspectRatioReset":true})"});
    EXPECT_EQ(readOnMain<double>([&] { return graphics(window)->aspectWidth; }), 0);
    EXPECT_TRUE(waitFor([&] {
        return runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " WM_NORMAL_HINTS")
                   .find("aspect ratio") == std::string::npos;
    }));
    ZemWindowOpenGl_unlockAspectRatio(window);
    ZemWindowOpenGl_setAspectRatio(window, 5, 5);
    EXPECT_TRUE(waitFor([&] { return readOnMain<double>([&] { return graphics(window)->aspectWidth; }) == 5; }));
    ZemWindowOpenGl_disableTriggers(window);
}

TEST_F(WindowProperties, anAspectRatioTooBigForTheScreenIsFittedToItsVisibleFrame)
{
    SettledWindow window;
    apply(window, {R"({"left":0,"top":0})", R"({"width":1200,"height":100})"});
    ASSERT_TRUE(contentIs(window, 0, 0, 1200, 100)) << describe(window);
    // 1:2 from 1200 wide would be 2400 high: fitted to the 1280 × 1024 screen's height.
    apply(window, {R"({"aspectRatio":0.5})"});
    EXPECT_TRUE(contentIs(window, 0, 0, 512, 1024)) << describe(window);
}

TEST_F(WindowProperties, aResizeWaitsWhileTheLeftButtonIsDownAndOnlyTheLastHappens)
{
    ZEM_REQUIRE_PROGRAM("xdotool");
    SettledWindow window;
    apply(window, {R"({"left":0,"top":0})", R"({"width":600,"height":400})"});
    ASSERT_TRUE(contentIs(window, 0, 0, 600, 400)) << describe(window);
    ZemXServer *server = windowTestServer();
    // The button goes down away from the window, on the root: the watch is global.
    ASSERT_EQ(server->run({"xdotool", "mousemove", "1200", "1000", "mousedown", "1"}), 0);
    ASSERT_TRUE(waitFor([&] { return readOnMain<bool>([&] { return graphics(window)->leftMouseDown; }); }));

    {
        ScopedCapturedLog log;

        onMain([&] {
            ZemGraphicsWindow_scheduleResize(graphics(window), 300, 200);
            ZemGraphicsWindow_scheduleResize(graphics(window), 500, 250);
        });
        letEventsArrive();
        EXPECT_TRUE(contentIs(window, 0, 0, 600, 400)) << describe(window);
        ASSERT_EQ(server->run({"xdotool", "mouseup", "1"}), 0);
        EXPECT_TRUE(contentIs(window, 0, 0, 500, 250)) << describe(window);

        EXPECT_EQ(log.count("Requested to resize to 300x200 points."), 1);
        EXPECT_EQ(log.count("    The window is being dragged; deferring the resize."), 2);
        EXPECT_EQ(log.count("The window drag has concluded; performing the deferred resize."), 1);
    }
    // With the button up, a resize happens at once.
    {
        ScopedCapturedLog log;

        onMain([&] { ZemGraphicsWindow_scheduleResize(graphics(window), 320, 240); });

        EXPECT_EQ(log.count("    The window is not being dragged; resizing now."), 1);
    }
    EXPECT_TRUE(contentIs(window, 0, 0, 320, 240)) << describe(window);
}

TEST_F(WindowProperties, titleCursorResizableAndLevelsWithoutAWindowManager)
{
    SettledWindow window;
    ZemWindowOpenGl_enableTriggers(window, countUpdated);
    const int before = updatedCount;
    apply(window, {R"({"title":"Properties ✓"})"});
    EXPECT_EQ(updatedCount - before, 1);
    const std::string name = runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " _NET_WM_NAME");
    EXPECT_NE(name.find("\"Properties ✓\""), std::string::npos) << name;
    char *summary = ZemWindowReference_getSummary(window);
    EXPECT_STREQ(summary, "Title: “Properties ✓”");
    free(summary);

    apply(window, {R"({"cursor":"crosshair"})"});
    EXPECT_EQ(readOnMain<int>([&] { return ZemGraphicsWindow_getCursor(graphics(window)); }), 2);

    // Not resizable: the window manager is told (minimum = maximum size) and the size stays.
    apply(window, {R"({"resizable":false})"});
    EXPECT_FALSE(
        readOnMain<bool>([&] { return (graphics(window)->styleMask & ZemGraphicsWindowStyleResizable) != 0; }));
    EXPECT_TRUE(waitFor([&] {
        return runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " WM_NORMAL_HINTS")
                   .find("maximum size: 1024 by 768") != std::string::npos;
    }));
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 0, firstScreenHeight() - 768, 1024, 768)) << describe(window);
    apply(window, {R"({"resizable":true})"});
    EXPECT_TRUE(
        readOnMain<bool>([&] { return (graphics(window)->styleMask & ZemGraphicsWindowStyleResizable) != 0; }));

    // An interaction, a level 3 and an unknown property change nothing.
    apply(window, {R"({"interaction":{}})", R"({"level":3})", R"({"nothing":1})"});
    EXPECT_TRUE(contentIs(window, 0, firstScreenHeight() - 768, 1024, 768)) << describe(window);
    ZemWindowOpenGl_disableTriggers(window);
}

TEST_F(WindowProperties, aWindowThatMayNotBeResizedKeepsItsSizeAndStillTakesSizeProperties)
{
    SettledWindow window;
    apply(window, {R"({"left":100,"top":50})", R"({"width":400,"height":300})"});
    ASSERT_TRUE(contentIs(window, 100, 50, 400, 300)) << describe(window);
    letEventsArrive();

    // The resizable flag only sets or clears the style bit: the size stays as it was.
    apply(window, {R"({"resizable":false})"});
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 100, 50, 400, 300)) << describe(window);
    // A size property still applies to a window the user may not resize, in the same list
    // as the flag too.
    apply(window, {R"({"width":200,"height":150})"});
    EXPECT_TRUE(contentIs(window, 100, 50, 200, 150)) << describe(window);
    apply(window, {R"({"width":320,"height":240})", R"({"resizable":false})", R"({"left":60,"top":70})"});
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 60, 70, 320, 240)) << describe(window);
    EXPECT_TRUE(waitFor([&] {
        return runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " WM_NORMAL_HINTS")
                   .find("maximum size: 320 by 240") != std::string::npos;
    }));

    // Resizable again: the window keeps its size, and sizes go on applying.
    apply(window, {R"({"resizable":true})"});
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 60, 70, 320, 240)) << describe(window);
    apply(window, {R"({"width":500,"height":350})"});
    EXPECT_TRUE(contentIs(window, 60, 70, 500, 350)) << describe(window);
}

TEST_F(WindowProperties, windowReferencesReadSizePositionFocusScreenAndJson)
{
    auto *first = new SettledWindow();
    apply(*first, {R"({"left":50,"top":60})", R"({"width":640,"height":480})"});
    ASSERT_TRUE(contentIs(*first, 50, 60, 640, 480)) << describe(*first);
    letEventsArrive();

    int64_t width = 0, height = 0;
    float scale = 0;
    ZemWindowReference_getContentSize(*first, &width, &height, &scale);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(scale, 1);
    EXPECT_DOUBLE_EQ(ZemWindowReference_getAspectRatio(*first), 640.0 / 480.0);
    const ZemPoint2d position = ZemWindowReference_getPosition(*first);
    EXPECT_EQ(position.x, 50);
    EXPECT_EQ(position.y, 60);
    EXPECT_FALSE(ZemWindowReference_isFullscreen(*first));
    EXPECT_TRUE(waitFor([&] { return ZemWindowReference_isFocused(*first); }));

    const ZemScreen screen = ZemWindowReference_getScreen(*first);
    const ZemScreen primary = ZemScreen_getPrimary();
    EXPECT_EQ(screen.id, primary.id);
    EXPECT_TRUE(screen.isRealized);

    // A second window made later takes the focus.
    auto *second = new SettledWindow();
    EXPECT_TRUE(waitFor([&] { return ZemWindowReference_isFocused(*second) && !ZemWindowReference_isFocused(*first); }));

    // JSON names a live window; once the window is closed the same text reads null.
    char *text = ZemWindowReference_getString(*first);
    ZemWindowReference back = ZemWindowReference_makeFromString(text);
    EXPECT_EQ(back, first->window);
    closeAndWait(*first);
    EXPECT_EQ(ZemWindowReference_makeFromString(text), nullptr) << text;
    delete first;
    free(text);
    delete second;

    // A null reference reads zeros.
    ZemWindowReference_getContentSize(nullptr, &width, &height, &scale);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(scale, 0);
    char *none = ZemWindowReference_getSummary(nullptr);
    EXPECT_STREQ(none, "No window");
    free(none);
}

TEST_F(WindowProperties, inFullScreenSizeAndPositionChangeOnlyTheWindowedRectangle)
{
    SettledWindow window;
    apply(window, {R"({"left":100,"top":100})", R"({"width":400,"height":300})"});
    ASSERT_TRUE(contentIs(window, 100, 100, 400, 300)) << describe(window);
    letEventsArrive();
    // Without a window manager full screen is borderless: the frame is the screen's.
    onMain([&] { zem::internal::setFullScreen(graphics(window), true, nullptr); });
    ASSERT_TRUE(ZemWindowReference_isFullscreen(window));
    ASSERT_TRUE(contentIs(window, 0, 0, 1280, 1024)) << describe(window);

    apply(window, {R"({"width":640,"height":480})", R"({"left":30,"top":40})", R"({"resizable":false})"});
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 0, 0, 1280, 1024)) << describe(window);
    const zem::internal::Rect windowed =
        readOnMain<zem::internal::Rect>([&] { return graphics(window)->contentRectWhenWindowed; });
    EXPECT_EQ(windowed.width, 640);
    EXPECT_EQ(windowed.height, 480);
    EXPECT_EQ(windowed.x, 30);
    // The top is measured from the first screen's top.
    EXPECT_EQ(windowed.y, 1024 - 480 - 40);
    EXPECT_FALSE(readOnMain<bool>(
        [&] { return (graphics(window)->styleMaskWhenWindowed & ZemGraphicsWindowStyleResizable) != 0; }));
    // An aspect ratio in full screen changes no frame (the layer letterboxes).
    ZemWindowOpenGl_setAspectRatio(window, 640, 480);
    letEventsArrive();
    EXPECT_TRUE(contentIs(window, 0, 0, 1280, 1024)) << describe(window);

    // Leaving puts the window where the properties said.
    onMain([&] { zem::internal::setFullScreen(graphics(window), false, nullptr); });
    EXPECT_TRUE(contentIs(window, 30, 40, 640, 480)) << describe(window);
    EXPECT_FALSE(
        readOnMain<bool>([&] { return (graphics(window)->styleMask & ZemGraphicsWindowStyleResizable) != 0; }));
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The resize messages are debug messages.
    setenv("ZEM_DEBUG", "1", 1);
    return runWindowTests({.width = 1280, .height = 1024});
}
