// Borderless full screen on a private X server without a window manager (1000 × 500): the
// frame takes the screen, the menu bar hides, frames are letterboxed, Escape leaves; the
// full-screen property on screens; leaving full screen before other work.
#include <gtest/gtest.h>

#include <atomic>

#include "library/ZemGraphicsView.h"
#include "library/ZemRenderedLayers.h"
#include "library/ZemScreenCommon.h"
#include "library/support/ZemFullScreenTestSupport.h"
#include "library/support/ZemWindowPropertiesTestSupport.h"
#include "platform/ZemApp.h"
#include "platform/ZemNativeWindowFullScreen.h"

using namespace zemtest;

namespace {

// Not reset between tests, so a test compares it with a reading taken earlier.
std::atomic<int> updatedFired{0};
void countUpdated(ZemRenderedLayers)
{
    updatedFired++;
}

// Gives each test a settled 400 by 300 window at (50, 40) on the 1000 by 500 screen. The expected
// rectangles in the tests are worked out from these numbers.
class BorderlessFullScreen : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        window = makeWindow(callbacks);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(settle(window, callbacks));
        // The window starts smaller than the screen, so that full screen is a change.
        onMain([&] { ZemNativeWindow_setFrame(graphicsWindowOf(window)->native, 50, 40, 400, 300); });
        ASSERT_TRUE(waitFor([&] { return sameRect(frameOf(window), 50, 40, 400, 300); }));
        ASSERT_TRUE(waitFor([&] { return ZemGraphicsWindow_getTitle(graphicsWindowOf(window))[0] != 0; }));
        // The flag is read on the main thread, and the tests go on to press keys only once the
        // window is the main one.
        ASSERT_TRUE(waitFor([&] {
            bool main = false;
            onMain([&] { main = graphicsWindowOf(window)->isMain; });
            return main;
        }));
    }
    void TearDown() override
    {
        if (window) {
            closeAndWait(window);
            ZemRelease(window);
        }
        // Checked after every test, so one that leaves the menu bar or dock hidden fails here even
        // if its own checks passed.
        EXPECT_EQ(ZemApp_getPresentationOptions(), 0u);
    }

    // Shows one frame of a light colour and answers the viewport the layer chose.
    zem::internal::Rect drawFrame()
    {
        // The surface is as large as the screen and nearly white, so that black bars stand out in
        // a screenshot. The frame count waited for is a running total: a test must set frames from
        // framesDrawn before its first call. The y of the answered viewport is measured from the
        // bottom.
        callbacks.push(makeSurface(1000, 500, solidPixels(1000, 500, {250, 250, 250})));
        EXPECT_TRUE(drawUntil(window, callbacks, ++frames));
        double x = 0, y = 0, w = 0, h = 0;
        ZemGraphicsView_getViewport(graphicsWindowOf(window), &x, &y, &w, &h);
        return {x, y, w, h};
    }

    // True means that xdotool ran without error, not that the window has acted on the key, so
    // callers still wait for the state they expect.
    bool pressKey(const char *key)
    {
        int status = -1;
        runCommand(std::string("xdotool key ") + key, &status);
        onMain([] {});
        return status == 0;
    }

    Callbacks callbacks;
    ZemWindowOpenGl window = nullptr;
    uint64_t frames = 0;
};

TEST_F(BorderlessFullScreen, ctrlFTakesTheScreenAndEscapeGivesItBack)
{
    // States the precondition of the fixture: with no window manager to ask, the window has to
    // take the screen's frame by itself.
    onMain([] { EXPECT_FALSE(ZemNativeWindow_windowManagerSupportsFullScreen()); });
    frames = layerOf(window)->framesDrawn.load();
    EXPECT_EQ(fullScreenItemTitle(window), "Enter Full Screen");

    ASSERT_TRUE(pressKey("ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return isFullScreenNow(window); }));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); })) << frameOf(window).width;
    EXPECT_EQ(ZemApp_getPresentationOptions(), 10u) << "menu bar and dock hidden";
    EXPECT_EQ(fullScreenItemTitle(window), "Exit Full Screen");
    onMain([&] {
        // Without any style bits the window is borderless. The mask it had is kept in
        // styleMaskWhenWindowed for the way back.
        EXPECT_EQ(graphicsWindowOf(window)->styleMask, 0u);
        EXPECT_FALSE(graphicsWindowOf(window)->programmaticallyResizingWindow);
        const zem::internal::Rect windowed = graphicsWindowOf(window)->contentRectWhenWindowed;
        // The saved rectangle counts y from the bottom of the screen, while frameOf counts from
        // the top: 500 - 40 - 300 = 160.
        EXPECT_EQ(windowed, (zem::internal::Rect{50, 500 - 40 - 300, 400, 300}));
    });

    // Letterboxing of the screen-sized content, screenshots of the bars.
    struct Case {
        // The viewport is the largest rectangle of the ratio that fits 1000 by 500, centred. For
        // 4:3 the width is 500 * 4 / 3, cut to 666, with 167 left on both sides. For 3:1 the
        // height is 1000 / 3, cut to 333, and the 83.5 below it is rounded to 84.
        const char *name;
        double aspectWidth, aspectHeight;
        zem::internal::Rect viewport;
    } cases[] = {
        {"4:3", 4, 3, {167, 0, 666, 500}},
        {"3:1", 3, 1, {0, 84, 1000, 333}},
    };
    const unsigned long content = contentXid(window);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the ratio fields directly, so this part tests the layer's letterboxing apart from
        // what ZemGraphicsWindow_setAspectRatio does to the window.
        onMain([&] {
            graphicsWindowOf(window)->aspectWidth = c.aspectWidth;
            graphicsWindowOf(window)->aspectHeight = c.aspectHeight;
        });
        ASSERT_TRUE(waitFor([&] { return windowGeometry(content).width == 1000; }));
        EXPECT_EQ(drawFrame(), c.viewport);
        const Screenshot shot = takeScreenshot(content);
        ASSERT_EQ(shot.width, 1000);
        ASSERT_EQ(shot.height, 500);
        // Screenshots count rows from the top, the viewport from the bottom. For 3:1 the upper bar
        // is 500 - 84 - 333 = 83 rows high, one less than the lower.
        const int left = int(c.viewport.x), top = 500 - int(c.viewport.y) - int(c.viewport.height);
        EXPECT_EQ(shot.at(500, 250), (Rgb{250, 250, 250}));
        // Samples lie two pixels inside the picture and three outside, which keeps them clear of
        // the rounded edge.
        EXPECT_EQ(shot.at(left + 2, top + 2), (Rgb{250, 250, 250}));
        if (left > 0) {
            EXPECT_EQ(shot.at(left - 3, 250), (Rgb{0, 0, 0}));
            // The picture ends at 167 + 666 = 833, so column 836 lies in the right bar.
            EXPECT_EQ(shot.at(1000 - left + 3, 250), (Rgb{0, 0, 0}));
        }
        if (top > 0) {
            EXPECT_EQ(shot.at(500, top - 3), (Rgb{0, 0, 0}));
            // For 3:1 this is row 420, below the picture's end at 83 + 333 = 416.
            EXPECT_EQ(shot.at(500, 500 - top + 3), (Rgb{0, 0, 0}));
        }
    }

    // Escape leaves: the windowed frame, style and menu come back.
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(waitFor([&] { return !isFullScreenNow(window); }));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 50, 40, 400, 300); }));
    EXPECT_EQ(ZemApp_getPresentationOptions(), 0u);
    EXPECT_EQ(fullScreenItemTitle(window), "Enter Full Screen");
    onMain([&] { EXPECT_EQ(graphicsWindowOf(window)->styleMask, graphicsWindowOf(window)->styleMaskWhenWindowed); });
    // The ratio fields still hold 3:1 here, yet the viewport fills the window.
    EXPECT_EQ(drawFrame(), (zem::internal::Rect{0, 0, 400, 300})) << "no letterboxing when windowed";

    // Escape when windowed does nothing.
    ASSERT_TRUE(pressKey("Escape"));
    // Asked without waiting, since pressKey has already made a round trip through the main thread.
    EXPECT_FALSE(isFullScreenNow(window));
    EXPECT_TRUE(sameRect(frameOf(window), 50, 40, 400, 300));
    EXPECT_EQ(fullScreenItemTitle(window), "Enter Full Screen");
}

TEST_F(BorderlessFullScreen, anAspectRatioSetWhileWindowedKeepsTheScreenFrameAndLetterboxes)
{
    frames = layerOf(window)->framesDrawn.load();
    // 4:3 while windowed: the window takes that ratio.
    onMain([&] { ZemGraphicsWindow_setAspectRatio(graphicsWindowOf(window), 400, 300); });
    ASSERT_TRUE(pressKey("ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return isFullScreenNow(window); }));
    // The 4:3 constraint must not hold the frame back: kept to that ratio, a window 500 high would
    // be about 666 wide and miss the screen's edges.
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }))
        << frameOf(window).width << "x" << frameOf(window).height;
    ASSERT_TRUE(waitFor([&] { return windowGeometry(contentXid(window)).width == 1000; }));
    EXPECT_EQ(drawFrame(), (zem::internal::Rect{167, 0, 666, 500}));

    // 3:1 in full screen: the frame stays, the bars move.
    onMain([&] { ZemGraphicsWindow_setAspectRatio(graphicsWindowOf(window), 300, 100); });
    // The same call that resizes a windowed window must leave the frame alone in full screen and
    // change the viewport instead.
    EXPECT_TRUE(sameRect(frameOf(window), 0, 0, 1000, 500));
    EXPECT_EQ(drawFrame(), (zem::internal::Rect{0, 84, 1000, 333}));

    ASSERT_TRUE(pressKey("Escape"));
    EXPECT_TRUE(waitFor([&] { return !isFullScreenNow(window); }));
}

TEST_F(BorderlessFullScreen, aWindowThatMayNotBeResizedShowsItsWindowedSizeCentred)
{
    frames = layerOf(window)->framesDrawn.load();
    // The style bit and the ratio are changed in the same main-thread step that enters full
    // screen, so no event is handled in between.
    onMain([&] {
        ZemGraphicsWindow *w = graphicsWindowOf(window);
        w->styleMask &= ~uint64_t(ZemGraphicsWindowStyleResizable);
        w->aspectWidth = 4;
        w->aspectHeight = 3;
        zem::internal::setFullScreen(w, true, nullptr);
    });
    EXPECT_TRUE(isFullScreenNow(window));
    ASSERT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }));
    // The windowed 400 by 300 is centred, not scaled: (1000 - 400) / 2 = 300 and (500 - 300) / 2 =
    // 100. A resizable window of the same ratio would get 666 by 500.
    EXPECT_EQ(drawFrame(), (zem::internal::Rect{300, 100, 400, 300}));
    const Screenshot shot = takeScreenshot(contentXid(window));
    ASSERT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.at(500, 250), (Rgb{250, 250, 250}));
    // Column 250 lies left of the picture, which starts at 300, and row 50 below lies above its
    // start at 100.
    EXPECT_EQ(shot.at(250, 250), (Rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(500, 50), (Rgb{0, 0, 0}));

    // Leaves full screen by a direct call, the counterpart of the Escape key in the other tests.
    onMain([&] { zem::internal::cancelOperation(graphicsWindowOf(window)); });
    EXPECT_FALSE(isFullScreenNow(window));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 50, 40, 400, 300); }));
    // Leaving must bring back the style as it was on entry, without making the window resizable
    // again.
    onMain([&] { EXPECT_FALSE(graphicsWindowOf(window)->styleMask & ZemGraphicsWindowStyleResizable); });
}

TEST_F(BorderlessFullScreen, aWindowMadeFixedByItsPropertyShowsItsOwnSizeCentred)
{
    frames = layerOf(window)->framesDrawn.load();
    // The property keeps the window at its 400 × 300 content; full screen shows that size.
    apply(window, {R"({"resizable":false})"});
    letEventsArrive();
    // Full screen shows the windowed size, so the property must not have altered it before the key
    // is pressed.
    ASSERT_TRUE(sameRect(frameOf(window), 50, 40, 400, 300))
        << frameOf(window).width << "x" << frameOf(window).height;
    ASSERT_TRUE(pressKey("ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return isFullScreenNow(window); }));
    ASSERT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }));
    // No ratio is set in this test; being fixed is enough to get the centred 400 by 300.
    EXPECT_EQ(drawFrame(), (zem::internal::Rect{300, 100, 400, 300}));
    const Screenshot shot = takeScreenshot(contentXid(window));
    ASSERT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.at(500, 250), (Rgb{250, 250, 250}));
    EXPECT_EQ(shot.at(250, 250), (Rgb{0, 0, 0}));

    ASSERT_TRUE(pressKey("Escape"));
    EXPECT_TRUE(waitFor([&] { return !isFullScreenNow(window); }));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 50, 40, 400, 300); }));
}

TEST_F(BorderlessFullScreen, askingForTheStateTheWindowHasChangesNothing)
{
    ZemGraphicsWindow_enableUpdatedWindowTrigger(graphicsWindowOf(window), countUpdated);
    onMain([] {});
    // Read after a round trip through the main thread, so that firings caused by enabling the
    // trigger are less likely to be counted later.
    const int before = updatedFired.load();
    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(window), false, nullptr); });
    EXPECT_EQ(updatedFired.load(), before);
    EXPECT_FALSE(isFullScreenNow(window));

    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(window), true, nullptr); });
    ASSERT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }));
    EXPECT_GT(updatedFired.load(), before) << "the end of a transition tells the composition";
    onMain([] {});
    const int entered = updatedFired.load();
    // The repeated request must do nothing, so the toggle after it leaves full screen. Had the
    // repeat left full screen itself, the toggle would have entered it again and the next check
    // would fail.
    onMain([&] {
        zem::internal::setFullScreen(graphicsWindowOf(window), true, nullptr);
        zem::internal::toggleFullScreen(graphicsWindowOf(window));
    });
    EXPECT_FALSE(isFullScreenNow(window));
    EXPECT_GT(updatedFired.load(), entered);
    // Disabled while the window still exists, before TearDown closes it.
    ZemGraphicsWindow_disableTriggers(graphicsWindowOf(window));
}

TEST_F(BorderlessFullScreen, leavingThenRunningWaitsForTheWindowedState)
{
    // Windowed: the work runs at once.
    bool ran = false, wasFullScreen = true;
    onMain([&] {
        // The state is noted inside the work itself, because the promise is about the moment the
        // work runs, not about later.
        zem::internal::leaveFullScreenThen(graphicsWindowOf(window), [&] {
            ran = true;
            wasFullScreen = graphicsWindowOf(window)->fullScreen;
        });
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(wasFullScreen);

    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(window), true, nullptr); });
    // Both flags go back to the failing values, so that results of the first half cannot pass for
    // those of the second.
    ran = false;
    wasFullScreen = true;
    std::string title;
    onMain([&] {
        zem::internal::leaveFullScreenThen(graphicsWindowOf(window), [&] {
            ran = true;
            wasFullScreen = zem::internal::isFullScreen(graphicsWindowOf(window));
            // The menu is searched here, inside the work, for the full-screen item by its tag.
            // Reading the title afterwards would not show that the menu was updated first.
            for (const zem::internal::MenuItem &top : *graphicsWindowOf(window)->menu)
                for (const zem::internal::MenuItem &item : top.items)
                    if (item.tag == 1001)
                        title = item.title;
        });
    });
    // Nothing is polled: without a window manager the leaving and the work both finish before
    // onMain returns.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(wasFullScreen);
    EXPECT_EQ(title, "Enter Full Screen") << "the menu is up to date when the work runs";
    EXPECT_EQ(ZemApp_getPresentationOptions(), 0u);
}

TEST_F(BorderlessFullScreen, theFullScreenPropertyOnScreens)
{
    ZemScreen primary{};
    primary.type = ZemScreenType_Primary;
    ZemScreen missing{};
    missing.type = ZemScreenType_MatchName;
    missing.name = ZemText_make("no such screen");
    // This reference keeps the name alive across the calls below and is given back at the end of
    // the test.
    ZemRetain(missing.name);

    // Windowed on a screen: centred on its visible frame (the whole screen here).
    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), false, primary); });
    // Centring 400 by 300 on 1000 by 500 gives (300, 100). This is also the frame that leaving
    // full screen must restore later.
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 300, 100, 400, 300); }));
    EXPECT_FALSE(isFullScreenNow(window));

    // Full screen on a screen that is not there: ignored.
    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, missing); });
    EXPECT_FALSE(isFullScreenNow(window));

    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, primary); });
    EXPECT_TRUE(isFullScreenNow(window));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }));
    // Already full screen there: nothing.
    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, primary); });
    EXPECT_TRUE(isFullScreenNow(window));

    // A second screen to the right: full screen moves there at once (no window manager).
    ASSERT_EQ(windowTestServer()->run({"xrandr", "--setmonitor", "SECOND", "640/170x480/130+1000+0", "none"}), 0);
    // The monitor just declared is 640 by 480 pixels and starts at x = 1000, right where the first
    // one ends.
    ZemScreen second{};
    second.type = ZemScreenType_Secondary;
    // The new monitor takes time to become known, so realizing it is retried. Realizing happens on
    // the main thread, and the retain and release pair frees what a successful try made.
    ASSERT_TRUE(waitFor([&] {
        ZemScreen realized{};
        bool found = false;
        onMain([&] {
            if (ZemScreen_realize(second, &realized)) {
                ZemScreen_retain(realized);
                found = realized.isRealized;
                ZemScreen_release(realized);
            }
        });
        return found;
    }));
    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, second); });
    EXPECT_TRUE(isFullScreenNow(window));
    // The window goes from one full screen to the other without being windowed in between, and
    // takes the second monitor's size as well as its place.
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 1000, 0, 640, 480); }))
        << frameOf(window).x << "," << frameOf(window).y << " " << frameOf(window).width;

    // Leaving restores the windowed frame from before the first entry.
    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), false, second); });
    EXPECT_FALSE(isFullScreenNow(window));
    // Had the move to the second screen saved the frame anew, the window would come back as 1000
    // by 500 at (0, 0).
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 300, 100, 400, 300); }));

    // Takes the extra monitor away, so the server is left with the single screen that the
    // fixture's numbers assume.
    ASSERT_EQ(windowTestServer()->run({"xrandr", "--delmonitor", "SECOND"}), 0);
    ZemRelease(missing.name);
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The screen size is part of the tests: the viewports, the centred frames and the flipped y
    // values are computed from 1000 by 500 and must change with it.
    return runWindowTests({.width = 1000, .height = 500});
}
