// The window facades on a private X server: a new window's place in the stacking order,
// its fade-in, its fade-out and close, and the handle's lifetime around a close.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "library/ZemRenderedLayers.h"
#include "platform/ZemApp.h"
#include "platform/ZemWindowRegistry.h"
#include "type/ZemWindowReference.h"

using namespace zemtest;

namespace {

// Tests here share process-wide state: ZemApp_windowFadeSeconds and the trigger records further
// down. A test whose timing depends on the fade sets the value before making its window.
class WindowFacade : public FadingWindowTest {};

}  // namespace

TEST_F(WindowFacade, newWindowsComeToTheFrontOrJustBelowTheSplashWindow)
{
    ZemApp_windowFadeSeconds = 0;
    Callbacks first;
    ZemWindowOpenGl front = makeWindow(first);
    ASSERT_NE(front, nullptr);
    const unsigned long frontXid = toplevelXid(front);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(frontXid).mapped; }));
    // The stacking order runs from bottom to top, so back() is the frontmost window. The emptiness
    // test comes first because back() on an empty vector is undefined.
    EXPECT_TRUE(waitFor([&] { return !stackingOrder().empty() && stackingOrder().back() == frontXid; }));

    // A splash window made by the test, shown on top.
    ZemNativeWindow *splash = nullptr;
    // The global is set last, once the splash window is shown and in front, so the next window
    // made finds it in place.
    onMain([&] {
        splash = ZemNativeWindow_create(100, 100, 300, 200);
        ZemNativeWindow_show(splash);
        ZemNativeWindow_orderFront(splash);
        ZemApp_splashWindow = splash;
    });
    unsigned long splashXid = 0;
    onMain([&] { splashXid = ZemNativeWindow_getXid(splash); });
    ASSERT_TRUE(waitFor([&] { return windowGeometry(splashXid).mapped; }));

    Callbacks second;
    ZemWindowOpenGl below = makeWindow(second);
    ASSERT_NE(below, nullptr);
    const unsigned long belowXid = toplevelXid(below);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(belowXid).mapped; }));
    // One snapshot serves both lookups. A negative index means the window is not listed; without
    // the first test, a missing window at -1 would give -1 + 1 = 0 and match a splash window at
    // the bottom.
    EXPECT_TRUE(waitFor([&] {
        const std::vector<unsigned long> order = stackingOrder();
        return indexIn(order, belowXid) >= 0 && indexIn(order, belowXid) + 1 == indexIn(order, splashXid);
    }));
    // Above the window made before the splash.
    const std::vector<unsigned long> order = stackingOrder();
    // With only these three windows the order is front 0, below 1, splash 2.
    EXPECT_GT(indexIn(order, belowXid), indexIn(order, frontXid));

    // The global is cleared before the window is destroyed, and in the same main-thread block, so
    // no other main-thread work can find it pointing at a destroyed window.
    onMain([&] {
        ZemApp_splashWindow = nullptr;
        ZemNativeWindow_destroy(splash);
    });
    closeAndWait(front);
    closeAndWait(below);
    ZemRelease(front);
    ZemRelease(below);
}

TEST_F(WindowFacade, fadesInFromTransparentAndOutBeforeClosing)
{
    ZemApp_windowFadeSeconds = 0.8;
    Callbacks callbacks;
    // Taken before the window is made, so the time measured below covers the whole fade. The 40
    // second limit on the closing loop counts from here too.
    const auto start = std::chrono::steady_clock::now();
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);

    // The opacity only rises, from (nearly) 0 to full.
    const std::vector<double> seen = opacityUntilOpaque(xid, start);
    // front() and back() below need at least one sample, so an empty result has to end the test
    // here.
    ASSERT_FALSE(seen.empty());
    // The first sample may come a little after the fade has begun, so anything under half opacity
    // counts as a transparent start.
    EXPECT_LT(seen.front(), 0.5);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    // Each sample is compared with the one before it; the 1e-6 leaves room for rounding only.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1] - 1e-6) << "sample " << i;
    // Full opacity takes the fade time (less would be a jump, not a fade).
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.7);

    // Closing fades out first: the window stays mapped while its opacity falls, then goes,
    // and the completion runs after that.
    std::atomic<bool> finished{false};
    // The completion is a plain function pointer, so the lambda captures nothing and gets the flag
    // through its context. The flag is atomic because this thread polls it while the close runs.
    ZemWindowOpenGl_close(
        window, [](void *context) { static_cast<std::atomic<bool> *>(context)->store(true); }, &finished);
    bool sawFading = false;
    while (!finished.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        const double opacity = opacityOf(xid);
        // Only a value strictly between 0 and 1 on a mapped window proves a fade: 1 is also seen
        // before it starts, and 0 could be a sudden jump. At 20 ms a turn, a 0.8 second fade
        // allows up to about 40 samples.
        if (opacity > 0 && opacity < 1 && windowGeometry(xid).mapped)
            sawFading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The loop also ends at its time limit; this tells the two endings apart.
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(sawFading);
    // Checked without waiting: the window must already be unmapped when the completion runs.
    EXPECT_FALSE(windowGeometry(xid).mapped);
    ZemRelease(window);
}

TEST_F(WindowFacade, releasingTheHandleRightAfterCloseIsSafe)
{
    ZemApp_windowFadeSeconds = 0.3;
    for (int round = 0; round < 3; ++round) {
        Callbacks callbacks;
        ZemWindowOpenGl window = ZemWindowOpenGl_make(Callbacks::init, Callbacks::updateBacking, Callbacks::resize,
                                                      Callbacks::draw, &callbacks);
        ASSERT_NE(window, nullptr);
        ZemRetain(window);
        std::atomic<bool> finished{false};
        ZemWindowOpenGl_close(
            window, [](void *context) { static_cast<std::atomic<bool> *>(context)->store(true); }, &finished);
        // A redraw asked for while the window is closing must be tolerated too.
        ZemWindowOpenGl_redraw(window);
        ZemRelease(window);  // the close keeps it alive until it has finished
        // The wait also keeps `finished` and `callbacks` in scope until the completion has stored
        // its result; both end with the round.
        EXPECT_TRUE(waitFor([&] { return finished.load(); }));
    }
    // A close without a completion handler.
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);
    ZemWindowOpenGl_close(window, nullptr, nullptr);
    // With no completion to wait for, the unmapping is the sign that the close went through.
    EXPECT_TRUE(waitFor([&] { return !windowGeometry(xid).mapped; }));
    ZemRelease(window);
}

namespace {

// What the window triggers saw (plain functions: the triggers take no context).
std::mutex triggerLock;
// Both vectors are guarded by triggerLock and outlive a single test, so a test clears them before
// enabling its triggers.
std::vector<double> requestTimes;
std::vector<void *> shownWindows;

void onRequestedFrame(double seconds)
{
    std::lock_guard<std::mutex> guard(triggerLock);
    requestTimes.push_back(seconds);
}

void onShowedWindow(void *window)
{
    std::lock_guard<std::mutex> guard(triggerLock);
    shownWindows.push_back(window);
}

// Takes triggerLock itself, so it must not be called with the lock held: std::mutex is not
// recursive.
size_t requestCount()
{
    std::lock_guard<std::mutex> guard(triggerLock);
    return requestTimes.size();
}

}  // namespace

TEST_F(WindowFacade, frameRequestsArriveWithIncreasingTimesWhileEnabled)
{
    ZemApp_windowFadeSeconds = 0.2;
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    {
        // The lock is confined to this block. onShowedWindow runs on this thread during the
        // enabling call and takes the same lock, so still holding it there would deadlock.
        std::lock_guard<std::mutex> guard(triggerLock);
        requestTimes.clear();
        shownWindows.clear();
    }
    ZemWindowOpenGl_enableTriggers_deprecated(window, onShowedWindow, onRequestedFrame);
    {
        std::lock_guard<std::mutex> guard(triggerLock);
        ASSERT_EQ(shownWindows.size(), 1u);  // at once, on this thread
        EXPECT_EQ(shownWindows[0], window);
    }
    ASSERT_TRUE(waitFor([] { return requestCount() >= 10; }));
    ZemWindowOpenGl_disableTriggers(window);
    // Read after disabling has returned; from then on not even one late request is accepted.
    const size_t stopped = requestCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(requestCount(), stopped) << "a frame request after disabling";

    // Enabled again, the times go on from the first refresh ever seen.
    ZemWindowOpenGl_enableTriggers_deprecated(window, nullptr, onRequestedFrame);
    ASSERT_TRUE(waitFor([&] { return requestCount() >= stopped + 5; }));
    {
        std::lock_guard<std::mutex> guard(triggerLock);
        // The records were not cleared at the pause, so this loop spans it. If 10 requests came
        // before disabling, items 9 and 10 lie on either side, and a clock restarted at 0 would
        // fail there.
        EXPECT_EQ(requestTimes.front(), 0.0);
        for (size_t i = 1; i < requestTimes.size(); ++i)
            EXPECT_GT(requestTimes[i], requestTimes[i - 1]) << "request " << i;
    }

    // Closing while enabled stops the requests before the window goes.
    closeAndWait(window);
    // Counted only once the close has finished, since requests may still arrive while it is under
    // way.
    const size_t closed = requestCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(requestCount(), closed);
    ZemRelease(window);
}

namespace {

std::vector<void *> updatedWindows;  // the window each rendered-layers value named

// Reads the window back out of the value it is given, so the test can compare it with the handle.
void onUpdatedWindow(ZemRenderedLayers renderedLayers)
{
    ZemWindowReference window = nullptr;
    EXPECT_TRUE(ZemRenderedLayers_getWindow(renderedLayers, &window));
    std::lock_guard<std::mutex> guard(triggerLock);
    updatedWindows.push_back(window);
}

size_t updatedCount()
{
    std::lock_guard<std::mutex> guard(triggerLock);
    return updatedWindows.size();
}

size_t shownCount()
{
    std::lock_guard<std::mutex> guard(triggerLock);
    return shownWindows.size();
}

}  // namespace

TEST_F(WindowFacade, theWindowTriggersFireOnEnablingAndAfterMovesAndResizes)
{
    ZemApp_windowFadeSeconds = 0;
    {
        std::lock_guard<std::mutex> guard(triggerLock);
        updatedWindows.clear();
        shownWindows.clear();
    }
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);
    // Settling first keeps the window's initial placement and sizing out of the counts checked
    // below.
    ASSERT_TRUE(settle(window, callbacks));

    // A live window: references and their summaries know it.
    EXPECT_TRUE(ZemWindowRegistry_isLive(window));
    // Both strings belong to the caller and are released with free. For an application named Demo
    // the summary is Title: “Demo”.
    char *summary = ZemWindowReference_getSummary(window);
    char *name = ZemApp_getName();
    EXPECT_EQ(std::string(summary), std::string("Title: \u201c") + name + "\u201d");
    free(summary);
    free(name);

    ZemWindowOpenGl_enableTriggers(window, onUpdatedWindow);
    // The two kinds of trigger are enabled side by side: the second call must not replace the
    // first, as both counts have to grow later. Each fires once on enabling, hence the exact 1
    // without a wait.
    ZemWindowOpenGl_enableTriggers_deprecated(window, onShowedWindow, nullptr);
    ASSERT_EQ(updatedCount(), 1u);
    ASSERT_EQ(shownCount(), 1u);
    {
        std::lock_guard<std::mutex> guard(triggerLock);
        EXPECT_EQ(updatedWindows[0], window);
    }
    ASSERT_TRUE(xdotool("windowmove " + std::to_string(xid) + " 100 50"));
    EXPECT_TRUE(waitFor([] { return updatedCount() >= 2 && shownCount() >= 2; }));
    // A move may be reported more than once, so the resize is measured against the counts reached
    // so far, not against a fixed number.
    const size_t updated = updatedCount(), shown = shownCount();
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(xid) + " 500 400"));
    EXPECT_TRUE(waitFor([&] { return updatedCount() > updated && shownCount() > shown; }));

    ZemWindowOpenGl_disableTriggers(window);
    const size_t afterDisable = updatedCount();
    xdotool("windowmove " + std::to_string(xid) + " 10 10");
    // The empty blocks let main-thread work queued earlier run first; the pause between them gives
    // the move time to arrive from the X server.
    onMain([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    onMain([] {});
    EXPECT_EQ(updatedCount(), afterDisable);

    closeAndWait(window);
    ZemRelease(window);  // the last reference: the window is freed and leaves the registry
    // The handle is dangling by now, so it may be looked up but no longer used as a window.
    EXPECT_FALSE(ZemWindowRegistry_isLive(window));
}

TEST_F(WindowFacade, aCloseRequestReachesItsFunctionAndTheWindowStaysOpen)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(toplevelXid(window)).mapped; }));
    std::atomic<int> requests{0};
    std::atomic<bool> onMainThread{false};
    // The function gets a single context pointer, so both results travel in one struct.
    struct Seen {
        std::atomic<int> *requests;
        std::atomic<bool> *onMainThread;
    } seen{&requests, &onMainThread};
    ZemWindowOpenGl_setCloseRequestedFunction(
        window,
        [](void *context) {
            auto *s = static_cast<Seen *>(context);
            // Stored before the count goes up: the test waits for the count and then reads this
            // flag, so the other order could show it a stale false.
            s->onMainThread->store(ZemDispatch_isMainThread());
            s->requests->fetch_add(1);
        },
        &seen);

    // What a window manager sends when the user closes the window.
    auto askToClose = [&] {
        // A connection of its own makes the request come from outside, as a window manager's
        // would.
        Display *display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = toplevelXid(window);
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        // Format 32 means the data is read as longs: first the protocol atom, then the timestamp.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the X server delivers the event to the client that created the
        // window. XCloseDisplay then flushes it, so no separate flush is needed.
        XSendEvent(display, toplevelXid(window), False, NoEventMask, &event);
        XCloseDisplay(display);
    };
    askToClose();
    EXPECT_TRUE(waitFor([&] { return requests.load() == 1; }));
    EXPECT_TRUE(onMainThread.load());
    // The owner decides: the window is still there.
    onMain([] {});
    EXPECT_TRUE(windowGeometry(toplevelXid(window)).mapped);
    EXPECT_FALSE(ZemGraphicsWindow_isClosed(static_cast<ZemGraphicsWindow *>(window)));

    // Without a function a request changes nothing.
    ZemWindowOpenGl_setCloseRequestedFunction(window, nullptr, nullptr);
    askToClose();
    onMain([] {});
    EXPECT_TRUE(windowGeometry(toplevelXid(window)).mapped);
    // Still 1: the second request did not reach the function that was removed.
    EXPECT_EQ(requests.load(), 1);

    closeAndWait(window);
    ZemRelease(window);
}

int main(int argc, char **argv)
{
    return windowTestMain(argc, argv);
}
