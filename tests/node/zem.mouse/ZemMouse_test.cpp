// Mouse listeners on real X input: a graphics window on a private X server, pointer input
// made with xdotool (XTest), and the listeners' triggers recorded.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <X11/Xlib.h>
#include <atomic>
#include <cmath>
#include <gtk/gtk.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "node/zem.mouse/ZemMouse.h"
#include "platform/ZemHeap.h"
#include "platform/ZemPointerEvents.h"
#include "type/list/ZemList_ZemPoint2d.h"

using namespace zemtest;

// Checks the module's JSON description, then sends pointer and key input to a real window and
// checks which listeners fire, how often and at which coordinates. The Mouse fixture makes a
// window for each test and converts a content point both ways: to root coordinates for xdotool and
// to the composition coordinates a trigger should report. Triggers append to a Recorder under its
// lock while the test thread polls it. Input that must arrive is awaited with waitFor; input that
// must not arrive is given time with settle before the count is read. A few cases feed events
// straight to the monitors or the view instead.
TEST(MouseModule, carriesItsDescription)
{
    json_object *object = json_tokener_parse(ZemMouse__moduleDetails);
    ASSERT_NE(object, nullptr);
    // Both are borrowed from object and are freed with it by the one json_object_put at the end,
    // so they get no put of their own.
    json_object *title = nullptr, *dependencies = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(object, "title", &title));
    EXPECT_STREQ(json_object_get_string(title), "ZemMouse");
    ASSERT_TRUE(json_object_object_get_ex(object, "dependencies", &dependencies));
    ASSERT_TRUE(json_object_is_type(dependencies, json_type_array));
    std::vector<std::string> seen;
    for (size_t i = 0; i < json_object_array_length(dependencies); ++i)
        seen.push_back(json_object_get_string(json_object_array_get_idx(dependencies, i)));
    // Compares whole vectors, so the order and the number of the entries count as well as the
    // names.
    EXPECT_EQ(seen, (std::vector<std::string>{"ZemBoolean", "ZemGraphicsView", "ZemGraphicsWindow", "ZemModifierKey",
                                              "ZemMouseButton", "ZemPoint2d", "ZemWindow", "ZemWindowReference",
                                              "AppKit.framework"}));
    json_object_put(object);
}

namespace {

// What a trigger saw.
struct Recorder {
    // Triggers append while the test thread polls, so the methods below take this lock before they
    // touch points.
    std::mutex lock;
    std::vector<ZemPoint2d> points;

    // Static, with the context first, so it can be passed directly to the WithCallback forms. The
    // context must be a Recorder that outlives the listening, which is why tests with local
    // recorders stop their listeners before they return.
    static void record(void *context, ZemPoint2d point)
    {
        auto *r = static_cast<Recorder *>(context);
        std::lock_guard<std::mutex> guard(r->lock);
        r->points.push_back(point);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return points.size();
    }
    // Gives a zero point when nothing was recorded, which could pass for a real position, so tests
    // check the count first.
    ZemPoint2d last()
    {
        std::lock_guard<std::mutex> guard(lock);
        return points.empty() ? ZemPoint2d{} : points.back();
    }
    std::vector<ZemPoint2d> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return points;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        points.clear();
    }
};

// Plain trigger functions for the forms that take no context.
Recorder singleClicks, doubleClicks, tripleClicks;
void onSingleClick(ZemPoint2d p)
{
    Recorder::record(&singleClicks, p);
}
void onDoubleClick(ZemPoint2d p)
{
    Recorder::record(&doubleClicks, p);
}
void onTripleClick(ZemPoint2d p)
{
    Recorder::record(&tripleClicks, p);
}
Recorder plainMoves;
void onPlainMove(ZemPoint2d p)
{
    Recorder::record(&plainMoves, p);
}

// Actions put into one call run in order within one xdotool process. The assertion returns from
// this function alone: a failed command marks the test as failed, but the test goes on.
void xdo(const std::string &arguments)
{
    // Starts as a failure, so a command that never reports a status does not pass for a success.
    int status = -1;
    runCommand("xdotool " + arguments, &status);
    ASSERT_EQ(status, 0) << arguments;
}

// Lets the event loop deliver what the server has sent: a marker event through the same
// path (a move to where the pointer already is gives nothing), so we wait a little instead.
void settle(double seconds = 0.3)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // An empty job run on the main thread: settle returns only after that thread has got round to
    // it.
    onMain([] {});
}

// Makes a fresh window for each test, with the pointer parked at a known point. The geometry is
// read once, so at() and expected() hold as long as a test does not move or resize the window.
class Mouse : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be tested here
        // before a window is made.
        if (IsSkipped())
            return;
        window = makeWindow(callbacks);
        ASSERT_NE(window, nullptr);
        xid = toplevelXid(window);
        // Position and size are read after the window is mapped, because they may still change
        // before that.
        ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));
        content = windowGeometry(contentXid(window));
        ASSERT_GT(content.width, 200);
        // Generous double-click time: xdotool's gaps stretch on a loaded machine.
        onMain([] { g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 1000, nullptr); });
        // Park the pointer in the middle of the content.
        xdo("mousemove " + std::to_string(content.x + 300) + " " + std::to_string(content.y + 300));
        // Lets the parking move arrive now, so that it is not taken for a test's own input.
        settle();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, where window may still be null.
        if (window) {
            closeAndWait(window);
            ZemRelease(window);
        }
    }

    // Root coordinates of a point of the content (points from its top-left corner).
    std::string at(int x, int y) const { return std::to_string(content.x + x) + " " + std::to_string(content.y + y); }
    // The composition coordinates the content's point (x, y from the top-left) maps to.
    ZemPoint2d expected(int x, int y) const
    {
        // x goes from -1 at the first pixel column to 1 at the last. y grows upwards and is scaled
        // by h / w, so that both axes have the same unit. For a content of 401 by 401, the point
        // (300, 300) gives x = 600 / 400 - 1 = 0.5; yr = 100, so y = 200 / 400 - 1 = -0.5.
        const double w = content.width, h = content.height;
        const double yr = h - y - 1;  // window base y = h - y, then one lower
        return ZemPoint2d_make(static_cast<float>(2 * x / (w - 1) - 1),
                               static_cast<float>((2 * yr / (h - 1) - 1) * h / w));
    }

    Callbacks callbacks;
    ZemWindowOpenGl window = nullptr;
    // The id of the toplevel, not of the content window inside it; the scroll test puts it into
    // the events it makes by hand.
    unsigned long xid = 0;
    // The content's place on the root window and its size.
    WindowGeometry content;
};

TEST_F(Mouse, movesReportTheConvertedPositionAndModifierFiltersApply)
{
    Recorder any, none, command;
    // Three listeners on one window that differ only in their modifier filter, so one movement
    // shows how each filter decides.
    ZemMouse *a = ZemMouse_make(), *n = ZemMouse_make(), *c = ZemMouse_make();
    ZemMouse_startListeningForMovesWithCallback(a, Recorder::record, &any, window, ZemModifierKey_Any);
    ZemMouse_startListeningForMovesWithCallback(n, Recorder::record, &none, window, ZemModifierKey_None);
    ZemMouse_startListeningForMovesWithCallback(c, Recorder::record, &command, window, ZemModifierKey_Command);
    // The initial event: where the pointer is now.
    ASSERT_TRUE(waitFor([&] { return any.count() >= 1 && none.count() >= 1; }));
    EXPECT_NEAR(any.last().x, expected(300, 300).x, 1e-4);
    EXPECT_NEAR(any.last().y, expected(300, 300).y, 1e-4);
    // The command listener gets no initial event, because its key is not held.
    EXPECT_EQ(command.count(), 0u);
    any.clear();
    none.clear();

    xdo("mousemove " + at(100, 120));
    ASSERT_TRUE(waitFor([&] { return any.count() >= 1 && none.count() >= 1; }));
    EXPECT_NEAR(any.last().x, expected(100, 120).x, 1e-4);
    EXPECT_NEAR(any.last().y, expected(100, 120).y, 1e-4);
    EXPECT_NEAR(none.last().x, expected(100, 120).x, 1e-4);
    EXPECT_EQ(command.count(), 0u);

    // Shift held: "none" fires nothing, "any" still does.
    none.clear();
    any.clear();
    // The key goes down, the pointer moves and the key comes up in one command, so the move falls
    // while Shift is held.
    xdo("keydown shift mousemove " + at(150, 160) + " keyup shift");
    ASSERT_TRUE(waitFor([&] { return any.count() >= 1; }));
    // The listener for any modifier has already fired, so the move did arrive. The pause then
    // gives a wrong call to the other listener time to show.
    settle();
    EXPECT_EQ(none.count(), 0u);

    // Super counts as command.
    xdo("keydown super mousemove " + at(200, 210) + " keyup super");
    ASSERT_TRUE(waitFor([&] { return command.count() >= 1; }));
    EXPECT_NEAR(command.last().x, expected(200, 210).x, 1e-4);

    // The recorders are locals of this test, so the listeners must be stopped before it returns.
    for (ZemMouse *m : {a, n, c}) {
        ZemMouse_stopListening(m);
        ZemRelease(m);
    }
}

TEST_F(Mouse, aControlLeftDragFiresARightButtonDragListener)
{
    Recorder right, left;
    ZemMouse *r = ZemMouse_make(), *l = ZemMouse_make();
    // The library counts buttons from 0 for left, with 2 for right, while xdotool uses 1 for left.
    // This listener asks for Command, yet it must fire with only Control held: Control with the
    // left button counts as the right button.
    ZemMouse_startListeningForDragsWithCallback(r, Recorder::record, &right, 2, window, ZemModifierKey_Command, false);
    ZemMouse_startListeningForDragsWithCallback(l, Recorder::record, &left, 0, window, ZemModifierKey_None, false);
    xdo("mousemove " + at(50, 50) + " keydown ctrl mousedown 1 mousemove " + at(60, 70) + " mousemove " + at(80, 90) +
        " mouseup 1 keyup ctrl");
    ASSERT_TRUE(waitFor([&] { return right.count() >= 1; }));
    EXPECT_NEAR(right.last().x, expected(80, 90).x, 1e-4);
    EXPECT_NEAR(right.last().y, expected(80, 90).y, 1e-4);
    // The left-button listener asked for no modifier: Control held fires nothing there.
    EXPECT_EQ(left.count(), 0u);
    // A plain left drag does.
    xdo("mousedown 1 mousemove " + at(100, 100) + " mouseup 1");
    ASSERT_TRUE(waitFor([&] { return left.count() >= 1; }));
    for (ZemMouse *m : {r, l}) {
        ZemMouse_stopListening(m);
        ZemRelease(m);
    }
}

TEST_F(Mouse, wheelButtonsGiveSignedScrollsAndTinyOnesAreDropped)
{
    Recorder scrolls;
    ZemMouse *m = ZemMouse_make();
    ZemMouse_startListeningForScrollsWithCallback(m, Recorder::record, &scrolls, window, ZemModifierKey_Any);
    // X reports the wheel as buttons: 4 up, 5 down, 6 left and 7 right. x and y are the scroll
    // that the listener should get for one click.
    struct Case {
        int button;
        float x, y;
    } cases[] = {{4, 0, 1}, {5, 0, -1}, {6, -1, 0}, {7, 1, 0}};
    for (const Case &c : cases) {
        scrolls.clear();
        xdo("click " + std::to_string(c.button));
        ASSERT_TRUE(waitFor([&] { return scrolls.count() >= 1; })) << c.button;
        // One click is a press and a release. The pause lets a second scroll from the same click
        // show up before the count is compared with 1.
        settle(0.1);
        EXPECT_EQ(scrolls.count(), 1u) << c.button;
        EXPECT_EQ(scrolls.last().x, c.x) << c.button;
        EXPECT_EQ(scrolls.last().y, c.y) << c.button;
    }
    // Through the same monitors: a tiny scroll is dropped, (2, -3) gives (-2, -3).
    scrolls.clear();
    ZemPointerEvent event{};
    event.type = ZemPointerEventScrollWheel;
    event.windowXid = xid;
    event.scrollDeltaX = 0.000001;
    // The dispatch calls the monitors before it returns, so a count of zero means something here
    // without a pause.
    ZemPointerMonitor_dispatchForTesting(&event);
    EXPECT_EQ(scrolls.count(), 0u);
    event.scrollDeltaX = 2;
    event.scrollDeltaY = -3;
    ZemPointerMonitor_dispatchForTesting(&event);
    ASSERT_EQ(scrolls.count(), 1u);
    EXPECT_EQ(scrolls.last().x, -2);
    EXPECT_EQ(scrolls.last().y, -3);
    ZemMouse_stopListening(m);
    ZemRelease(m);
}

TEST_F(Mouse, deltasInTheWindowAreScaledByItsWidth)
{
    Recorder deltas;
    // The first part checks just that a null trigger and a null window get through start, stop and
    // release; the measuring follows with a new listener.
    ZemMouse *m = ZemMouse_make();
    ZemMouse_startListeningForDeltas(m, nullptr, window, ZemModifierKey_Any);  // no trigger: nothing breaks
    ZemMouse_startListeningForMovesWithCallback(m, Recorder::record, &deltas, nullptr, ZemModifierKey_Any);
    ZemMouse_stopListening(m);
    ZemRelease(m);

    // Static because the lambda below must become a plain function pointer and so cannot capture.
    // It outlives a single run of the test, hence the clear.
    static Recorder seen;
    seen.clear();
    m = ZemMouse_make();
    ZemMouse_startListeningForDeltas(
        m, [](ZemPoint2d p) { Recorder::record(&seen, p); }, window, ZemModifierKey_Any);
    // Brings the pointer to a known start. The delta of this move is dropped by the clear below,
    // so that only the next one is measured.
    xdo("mousemove " + at(100, 100));
    settle();
    seen.clear();
    xdo("mousemove " + at(103, 104));
    ASSERT_TRUE(waitFor([&] { return seen.count() >= 1; }));
    // Both axes are divided by the width, also the vertical one, and y is turned to point upwards.
    // With a width of 600, moving 3 right and 4 down gives (6 / 600, -8 / 600), or about (0.01,
    // -0.0133).
    EXPECT_NEAR(seen.last().x, 2 * 3.0 / content.width, 1e-6);
    EXPECT_NEAR(seen.last().y, -2 * 4.0 / content.width, 1e-6);
    ZemMouse_stopListening(m);
    ZemRelease(m);
}

TEST_F(Mouse, pressesOutsideFireNothingAndReleasesOutsideFireWithFireRegardless)
{
    Recorder presses, releasesRegardless, releasesInside;
    ZemMouse *p = ZemMouse_make(), *rr = ZemMouse_make(), *ri = ZemMouse_make();
    ZemMouse_startListeningForPressesWithCallback(p, Recorder::record, nullptr, &presses, 0, window,
                                                  ZemModifierKey_None);
    ZemMouse_startListeningForReleasesWithCallback(rr, Recorder::record, &releasesRegardless, 0, window,
                                                   ZemModifierKey_None, true);
    ZemMouse_startListeningForReleasesWithCallback(ri, Recorder::record, &releasesInside, 0, window,
                                                   ZemModifierKey_None, false);
    // Outside the content (right of the window): nothing at all.
    xdo("mousemove " + at(content.width + 50, 100) + " mousedown 1 mouseup 1");
    // Nothing should fire, so there is no event to wait for and a fixed pause has to do.
    settle(0.5);
    EXPECT_EQ(presses.count(), 0u);
    // Fire-regardless covers a release outside only when its press was inside. Here both were
    // outside.
    EXPECT_EQ(releasesRegardless.count(), 0u);

    // Pressed inside, released outside: the press fires, the release only with fire-regardless.
    xdo("mousemove " + at(40, 40) + " mousedown 1 mousemove " + at(content.width + 50, 100) + " mouseup 1");
    ASSERT_TRUE(waitFor([&] { return releasesRegardless.count() >= 1; }));
    // Exactly one: the press outside the content must not have been added late.
    ASSERT_EQ(presses.count(), 1u);
    EXPECT_NEAR(presses.last().x, expected(40, 40).x, 1e-4);
    // Composition x ends at 1 at the right edge, so a larger value shows that the point outside is
    // reported and not clamped.
    EXPECT_GT(releasesRegardless.last().x, 1.f);
    // The two release listeners need not fire at the same moment, so the inside one gets time
    // before it is found silent.
    settle();
    EXPECT_EQ(releasesInside.count(), 0u);
    for (ZemMouse *m : {p, rr, ri}) {
        ZemMouse_stopListening(m);
        ZemRelease(m);
    }
}

TEST_F(Mouse, aBurstOfClicksFiresOnceWithItsFinalCount)
{
    ZemMouse *m = ZemMouse_make();
    // These recorders are shared by the click tests and may hold points from an earlier one.
    singleClicks.clear();
    doubleClicks.clear();
    tripleClicks.clear();
    ZemMouse_startListeningForClicks(m, onSingleClick, onDoubleClick, onTripleClick, 0, window, ZemModifierKey_None);
    // The clicks are 100 ms apart, well within the 1000 ms double-click time set in SetUp, so they
    // form one burst.
    xdo("mousemove " + at(60, 60) + " click --repeat 2 --delay 100 1");
    ASSERT_TRUE(waitFor([&] { return doubleClicks.count() >= 1; }));
    settle(1.5);  // past the double-click time again
    EXPECT_EQ(doubleClicks.count(), 1u);
    // The first click of the burst must not be reported by itself. This check counts only because
    // the pause has run past the double-click time, after which a held-back single click would
    // have fired.
    EXPECT_EQ(singleClicks.count(), 0u);
    EXPECT_EQ(tripleClicks.count(), 0u);
    EXPECT_NEAR(doubleClicks.last().x, expected(60, 60).x, 1e-4);

    // The 1.5 s pause before this keeps the bursts apart; a click within 1 s of the last could be
    // counted on to the first burst.
    xdo("click --repeat 3 --delay 100 1");
    ASSERT_TRUE(waitFor([&] { return tripleClicks.count() >= 1; }));
    settle(1.5);
    EXPECT_EQ(tripleClicks.count(), 1u);
    // Still 1 from the first burst: three clicks must not give a double click on the way.
    EXPECT_EQ(doubleClicks.count(), 1u);
    EXPECT_EQ(singleClicks.count(), 0u);

    xdo("click 1");
    ASSERT_TRUE(waitFor([&] { return singleClicks.count() >= 1; }));
    ZemMouse_stopListening(m);
    ZemRelease(m);
}

TEST_F(Mouse, statusReportsAHeldButtonAndOnlyWhenActiveNeedsFocus)
{
    // Paired with the disuse at the end; the polling calls in this test lie between the two.
    ZemMouseStatus_use();
    xdo("mousemove " + at(70, 80) + " mousedown 1");
    ZemPoint2d position{};
    ZemBoolean pressed = 0;
    EXPECT_TRUE(waitFor([&] {
        pressed = 0;
        // The press and the move are separate events: wait for both to have arrived.
        return ZemMouse_getStatus(&position, &pressed, 0, window, ZemModifierKey_None, false) && pressed &&
               std::fabs(position.x - expected(70, 80).x) < 1e-4;
    }));
    EXPECT_NEAR(position.x, expected(70, 80).x, 1e-4);
    xdo("mouseup 1");
    EXPECT_TRUE(waitFor([&] {
        // Set to 1 before the call, so a zero afterwards must have been written by it. The first
        // loop starts from 0 for the same reason.
        pressed = 1;
        return ZemMouse_getStatus(&position, &pressed, 0, window, ZemModifierKey_None, false) && !pressed;
    }));

    // Another client takes the focus: only-when-active answers false and writes nothing.
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 1100, 10, 100, 100, 0, 0, 0);
    XMapRaised(other, w);
    XSync(other, False);
    ASSERT_TRUE(waitFor([&] {
        // Asked for again on each round, until the application reports that it is no longer
        // active.
        XSetInputFocus(other, w, RevertToParent, CurrentTime);
        XSync(other, False);
        return !ZemPointer_isApplicationActive();
    }));
    // Marks that must come through the refused call unchanged.
    position = ZemPoint2d_make(7, 7);
    pressed = 5;
    EXPECT_FALSE(ZemMouse_getStatus(&position, &pressed, 3, window, ZemModifierKey_Any, true));
    EXPECT_EQ(position.x, 7);
    EXPECT_EQ(pressed, 5u);
    // The same query without only-when-active succeeds, so the refusal above was due to the focus
    // and not to the button or the modifier.
    EXPECT_TRUE(ZemMouse_getStatus(&position, &pressed, 3, window, ZemModifierKey_Any, false));
    XDestroyWindow(other, w);
    XCloseDisplay(other);
    // Makes the test window the key window again after the other client has gone; done on the main
    // thread, where the window belongs.
    onMain(
        [&] { ZemNativeWindow_makeKey(ZemGraphicsWindow_getNativeWindow(static_cast<ZemGraphicsWindow *>(window))); });
    ZemMouseStatus_disuse();
}

TEST_F(Mouse, theRightButtonPolledWithControlLeftHeldIsPressedWhateverTheModifier)
{
    ZemMouseStatus_use();
    xdo("mousemove " + at(90, 90) + " keydown ctrl mousedown 1");
    ZemPoint2d position{};
    ZemBoolean pressed = 0;
    EXPECT_TRUE(waitFor([&] {
        pressed = 0;
        // Button 2 is polled although the left button is down: with Control held, the left button
        // stands for the right one. The Command filter does not hold the answer back, though only
        // Control is down.
        return ZemMouse_getStatus(&position, &pressed, 2, window, ZemModifierKey_Command, false) && pressed;
    }));
    // The button comes up before the key, so the release is still seen as that of a Control-left
    // press.
    xdo("mouseup 1 keyup ctrl");
    EXPECT_TRUE(waitFor([&] {
        pressed = 1;
        return ZemMouse_getStatus(&position, &pressed, 2, window, ZemModifierKey_Command, false) && !pressed;
    }));
    ZemMouseStatus_disuse();
}

TEST_F(Mouse, screenDimensionsAnswerOnAnyThreadIncludingTheMainOne)
{
    int64_t width = 0, height = 0;
    ZemMouse_GetScreenDimensions(&width, &height);
    // The size that main gives to runWindowTests; the two must be changed together.
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    // Cleared so that the second call has to write both values itself.
    width = height = 0;
    onMain([&] { ZemMouse_GetScreenDimensions(&width, &height); });  // in place, no wait for itself
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
}

// Atomic because the view's triggers change these while the test thread polls them.
std::atomic<int> touchCalls{0}, zoomCalls{0};
std::atomic<float> firstTouchX{0};
void onTouches(ZemList_ZemPoint2d touches)
{
    // A null or empty list still counts as a call. The position is stored before the count goes
    // up, so a test that sees the count also sees the position.
    if (touches && ZemListGetCount_ZemPoint2d(touches) > 0)
        firstTouchX = ZemListGetValue_ZemPoint2d(touches, 1).x;
    touchCalls++;
}
void onZoomed(double)
{
    zoomCalls++;
}

TEST_F(Mouse, touchListenersReachTheViewAndStoppingTakesThemBack)
{
    touchCalls = zoomCalls = 0;
    ZemMouse *m = ZemMouse_make();
    ZemMouse_startListeningForTouches(m, onTouches, onZoomed, nullptr, nullptr, window);
    auto *graphicsWindow = static_cast<ZemGraphicsWindow *>(window);
    const ZemGraphicsViewTouch touches[] = {{0.75f, 0.5f, 100, 60}, {0.25f, 0.5f, 100, 60}};
    // The view changes its sets through the main queue: fire until the trigger is there.
    ASSERT_TRUE(waitFor([&] {
        // May fire more than once before the trigger is in place, so the wait asks for more than
        // zero calls and not for an exact number.
        ZemGraphicsView_fireTouches(graphicsWindow, touches, 2);
        onMain([] {});
        return touchCalls.load() > 0;
    }));
    EXPECT_FLOAT_EQ(firstTouchX.load(), -0.5f);  // sorted by x: 2 · 0.25 − 1
    ZemGraphicsView_magnify(graphicsWindow, 0.5);
    // The magnification is sent once, with the listener known to be in place, so exactly one call
    // is expected.
    EXPECT_TRUE(waitFor([&] { return zoomCalls.load() == 1; }));
    ZemMouse_stopListening(m);
    // The removal may still be on its way through the main queue. Clearing the counters earlier
    // could let a late call look like one made after the stop.
    settle(0.2);
    touchCalls = zoomCalls = 0;
    ZemGraphicsView_fireTouches(graphicsWindow, touches, 2);
    ZemGraphicsView_magnify(graphicsWindow, 0.5);
    settle(0.3);
    EXPECT_EQ(touchCalls.load(), 0);
    EXPECT_EQ(zoomCalls.load(), 0);
    ZemRelease(m);
}

TEST_F(Mouse, startingTwiceThenStoppingLeavesNoFurtherCalls)
{
    plainMoves.clear();
    ZemMouse *m = ZemMouse_make();
    ZemMouse_startListeningForMoves(m, onPlainMove, nullptr, ZemModifierKey_Any);
    ZemMouse_startListeningForMoves(m, onPlainMove, nullptr, ZemModifierKey_Any);
    xdo("mousemove " + at(20, 20));
    ASSERT_TRUE(waitFor([&] { return plainMoves.count() >= 1; }));
    // Lets the initial event and the first move both arrive, so that the count taken next is
    // final.
    settle();
    // One monitor only: one call per move (no window: screen points, y down from the top).
    const size_t before = plainMoves.count();
    xdo("mousemove " + at(30, 30));
    ASSERT_TRUE(waitFor([&] { return plainMoves.count() > before; }));
    settle();
    // A second monitor left over from the double start would make this before + 2.
    EXPECT_EQ(plainMoves.count(), before + 1);
    EXPECT_EQ(plainMoves.last().x, content.x + 30);
    EXPECT_EQ(plainMoves.last().y, content.y + 30);
    // Stopped before the clear, so a point recorded after this can only come from a listener that
    // is still alive.
    ZemMouse_stopListening(m);
    plainMoves.clear();
    xdo("mousemove " + at(40, 40) + " mousemove " + at(50, 60));
    settle(0.5);
    EXPECT_EQ(plainMoves.count(), 0u);
    ZemRelease(m);
}

TEST_F(Mouse, stoppingOnTheMainThreadWithAPendingClickReturns)
{
    ZemMouse *m = ZemMouse_make();
    singleClicks.clear();
    ZemMouse_startListeningForClicks(m, onSingleClick, onDoubleClick, onTripleClick, 0, window, ZemModifierKey_None);
    std::atomic<bool> stopped{false};
    xdo("mousemove " + at(60, 60) + " click 1");
    // The release reaches the listener before the main thread runs the stop.
    settle(0.2);
    // A stop that waited for the main thread from the main thread would hang here. The 0.2 s pause
    // is well inside the 1 s double-click time, so the click is still pending when this runs.
    onMain([&] {
        ZemMouse_stopListening(m);
        stopped = true;
    });
    EXPECT_TRUE(stopped.load());
    // Longer than the double-click time, so a pending click that had not been cancelled would have
    // fired by now.
    settle(1.5);
    EXPECT_EQ(singleClicks.count(), 0u);  // cancelled
    ZemRelease(m);
}

}  // namespace

// GoogleTest takes its own options out of the arguments first. runWindowTests then gets the size
// of the private screen, and its result becomes the exit status.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return runWindowTests({.width = 1280, .height = 1024});
}
