// Graphics windows on a private X server: the window a facade makes, the frames its layer
// shows (read back from the screen), pacing, resizing and closing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#include <string>

#include <json-c/json.h>

#include "library/ZemGraphicsWindowDrag.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemGraphicsView.h"
#include "library/ZemRenderedLayers.h"
#include "library/ZemWindow.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"

using namespace zemtest;

namespace {

// Drives real windows through the C entry points and checks the result from outside, with
// screenshots, xprop and xdotool, as well as through getters and counters. The test bodies run off
// the main thread. They hand blocks to the main thread and poll with waitFor, because mapping,
// drawing, focus and resizing happen later than the call that causes them. The Callbacks object is
// the shared state: a test pushes surfaces into it, the window's draw callback takes them, and its
// atomic counters tell the test what ran. Tests that make a window close it and wait before they
// release it.
class GraphicsWindow : public WindowTest {};

// A module description read back: its title and dependencies ("" and none when it is not a
// JSON object with a text title).
struct Description {
    std::string title;
    std::vector<std::string> dependencies;
};
// Null or unparsable text leaves both fields empty, so a broken description shows up as a mismatch
// in the caller's comparison and not as a crash here.
Description describe(const char *details)
{
    Description d;
    json_object *object = details ? json_tokener_parse(details) : nullptr;
    json_object *title = nullptr, *dependencies = nullptr;
    // The looked-up values are borrowed from the parsed object, which keeps ownership. The type
    // check matters because json-c would also turn a number or an object into a string.
    if (object && json_object_object_get_ex(object, "title", &title) && json_object_is_type(title, json_type_string))
        d.title = json_object_get_string(title);
    if (object && json_object_object_get_ex(object, "dependencies", &dependencies) &&
        json_object_is_type(dependencies, json_type_array))
        for (size_t i = 0; i < json_object_array_length(dependencies); ++i)
            d.dependencies.push_back(json_object_get_string(json_object_array_get_idx(dependencies, i)));
    // Frees the whole tree, including title and dependencies, so it has to come after their
    // strings were copied into d. json-c accepts null here, which covers the failed parse.
    json_object_put(object);
    return d;
}

}  // namespace

TEST(GraphicsWindowModules, eachModuleCarriesItsDescription)
{
    // The dependencies are compared as vectors, so their order counts as well as their names. The
    // delegate's description carries the window's title, not one of its own.
    struct Case {
        const char *id;
        const char *details;
        const char *title;
        std::vector<std::string> dependencies;
    } cases[] = {
        {"window", ZemGraphicsWindow__moduleDetails, "ZemGraphicsWindow",
         {"ZemGraphicsLayer", "ZemGraphicsView", "ZemGraphicsWindowDelegate", "ZemRenderedLayers", "ZemScreenCommon",
          "ZemWindowProperty", "ZemWindowRecorder", "ZemWindowReference", "ZemList_ZemWindowProperty"}},
        {"delegate", ZemGraphicsWindowDelegate__moduleDetails, "ZemGraphicsWindow",
         {"ZemGraphicsWindow", "ZemWindow", "ZemWindowReference"}},
        {"drag", ZemGraphicsWindowDrag__moduleDetails, "ZemGraphicsWindowDrag",
         {"ZemDragEvent", "ZemList_ZemUrl", "ZemMouse"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const Description d = describe(c.details);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.dependencies, c.dependencies);
    }
}

TEST_F(GraphicsWindow, madeFromAWorkerThreadWithItsDefaults)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(callbacks.inits.load(), 1);
    // The top-level window and the content are separate X windows: hints, title and mapping are
    // read from the first, position and size of the drawing area from the second.
    const unsigned long xid = toplevelXid(window);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));

    // 1024 × 768 points at the main screen's origin, its lower-left corner.
    const WindowGeometry geometry = windowGeometry(contentXid(window));
    EXPECT_EQ(geometry.width, 1024);
    EXPECT_EQ(geometry.height, 768);
    EXPECT_EQ(geometry.x, 0);
    // X counts y down from the top, so a window standing on the bottom edge has y = screen height
    // − 768, which is 256 on a screen 1024 high.
    EXPECT_EQ(geometry.y, firstScreenHeight() - 768);

    char *name = ZemApp_getName();
    const std::string title = runCommand("xprop -id " + std::to_string(xid) + " WM_NAME _NET_WM_NAME");
    // The quotes are part of the search, since xprop prints strings quoted. Without them a longer
    // title that merely contains the name would pass.
    EXPECT_NE(title.find(std::string("\"") + name + "\""), std::string::npos) << title;
    // The name is a buffer the caller owns, given back with free and not with ZemRelease.
    free(name);

    // The window-manager hints: functions without close, and the minimum size. In the
    // functions word, bit 0 ("all") turns the meaning of the other bits into "all but";
    // bit 5 is close.
    const std::string motif = runCommand("xprop -id " + std::to_string(xid) + " _MOTIF_WM_HINTS");
    unsigned flags = 0, functions = 0;
    // Both words have to be read. If xprop reports no such property the scan gives fewer than 2,
    // and the test stops before judging zeros.
    ASSERT_EQ(sscanf(motif.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x%x, 0x%x", &flags, &functions), 2) << motif;
    // Bit 0 of the flags says that the functions word is in use. Without it a window manager
    // ignores that word, and the next check would prove nothing.
    EXPECT_TRUE(flags & 1) << motif;
    // Worked through: 0x21 is "all but close", so close is not offered; 0x1e lists functions
    // without bit 5, so it is not offered either; 0x3e lists close, so it is offered.
    const bool closeOffered = (functions & 1) ? !(functions & 0x20) : (functions & 0x20) != 0;
    EXPECT_FALSE(closeOffered) << motif;
    const std::string normal = runCommand("xprop -id " + std::to_string(xid) + " WM_NORMAL_HINTS");
    EXPECT_NE(normal.find("minimum size: 5 by 5"), std::string::npos) << normal;

    closeAndWait(window);
    ZemRelease(window);
}

TEST_F(GraphicsWindow, theMakerCalledOnTheMainThreadReturns)
{
    // A maker that handed its work to the main queue and waited would block for good when called
    // on the main thread itself. The flag stored after it returns tells the two apart.
    Callbacks callbacks;
    std::atomic<ZemWindowOpenGl> window{nullptr};
    std::atomic<bool> returned{false};
    struct Context {
        Callbacks *callbacks;
        std::atomic<ZemWindowOpenGl> *window;
        std::atomic<bool> *returned;
    } context{&callbacks, &window, &returned};
    ZemDispatch_async(ZemDispatchQueue_getMain(), &context, [](void *data) {
        auto *c = static_cast<Context *>(data);
        // The window is stored before the flag, so once the test sees returned as true it can read
        // the window without a further wait.
        c->window->store(makeWindow(*c->callbacks));
        c->returned->store(true);
    });
    ASSERT_TRUE(waitFor([&] { return returned.load(); }));
    ASSERT_NE(window.load(), nullptr);
    // Closing from the main thread runs in place too.
    std::atomic<bool> finished{false};
    struct CloseContext {
        ZemWindowOpenGl window;
        std::atomic<bool> *finished;
    } closeContext{window.load(), &finished};
    ZemDispatch_async(ZemDispatchQueue_getMain(), &closeContext, [](void *data) {
        auto *c = static_cast<CloseContext *>(data);
        // The completion is a plain function pointer, so the lambda can't capture anything; the
        // flag to set travels through the context argument instead.
        ZemWindowOpenGl_close(
            c->window, [](void *f) { static_cast<std::atomic<bool> *>(f)->store(true); }, c->finished);
    });
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    ZemRelease(window.load());
}

TEST_F(GraphicsWindow, showsSurfacesPixelForPixel)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long content = contentXid(window);
    ASSERT_TRUE(settle(window, callbacks));
    // Taken once the window has settled. The surface checks below are relative to this number, so
    // surfaces that were already out don't disturb them.
    const size_t outstandingBefore = surfacesOutstanding();

    // Frames smaller than the content, so that the origin of each is checked as well.
    const int width = 320, height = 200;
    struct Case {
        const char *name;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"red", solidPixels(width, height, {255, 0, 0})},
        {"green", solidPixels(width, height, {0, 255, 0})},
        {"blue-grey", solidPixels(width, height, {40, 90, 200})},
        {"gradient", gradientPixels(width, height)},
    };
    // The layer's counter runs over the window's whole life and settling may already have drawn,
    // so the target starts from its present value and goes up by one for each case.
    uint64_t frames = layerOf(window)->framesDrawn.load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZemIoSurface surface = makeSurface(width, height, c.pixels);
        ASSERT_NE(surface, nullptr);
        callbacks.push(surface);
        ASSERT_TRUE(drawUntil(window, callbacks, ++frames));
        // Only the frame on screen holds a surface: the previous one went back to the pool
        // (a redisplay of the window's own, after a late exposure or layout, may have given
        // back this one too).
        EXPECT_LE(surfacesOutstanding(), outstandingBefore + 1);
        const Screenshot shot = takeScreenshot(content);
        ASSERT_EQ(shot.width, 1024);
        ASSERT_EQ(shot.height, 768);
        // The surface's row 0 is the bottom row of the content.
        int mismatches = 0;
        // Stops after 5 mismatches. A frame that is wrong throughout would otherwise report up to
        // 64000 failures, one for each of its 320 × 200 pixels.
        for (int y = 0; y < height && mismatches < 5; ++y)
            for (int x = 0; x < width && mismatches < 5; ++x) {
                const Rgb expected = pixelOf(c.pixels, width, x, y);
                // Flips the row: with a content height of 768, surface row 0 is read at screen row
                // 767 and row 199 at 568. A frame drawn upside down or from the top edge fails on
                // the gradient.
                const Rgb seen = shot.at(x, shot.height - 1 - y);
                if (!(expected == seen)) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << " from the bottom): expected " << int(expected.r)
                                  << "," << int(expected.g) << "," << int(expected.b) << " saw " << int(seen.r) << ","
                                  << int(seen.g) << "," << int(seen.b);
                }
            }
    }

    // A callback answering none leaves the last frame on the screen, and gives back the
    // surface that was shown.
    const Screenshot before = takeScreenshot(content);
    const int draws = callbacks.draws.load();
    // Nothing has been pushed since the last frame, so the callback has no surface to answer with.
    // The wait is for the callback count, since framesDrawn is not what shows that the callback
    // ran.
    ASSERT_TRUE(waitFor([&] {
        ZemWindowOpenGl_redraw(window);
        return callbacks.draws.load() > draws;
    }));
    EXPECT_EQ(surfacesOutstanding(), outstandingBefore);
    const Screenshot after = takeScreenshot(content);
    EXPECT_TRUE(before.pixels == after.pixels);

    // After the close no callback runs, and the surface held goes back to the pool.
    for (int attempt = 0; attempt < 5 && surfacesOutstanding() != outstandingBefore + 1; ++attempt) {
        // The check after the close means something only if a surface is held when the window
        // closes. A redisplay may just have given it back, so a new frame is pushed until one is
        // held, at most 5 times.
        callbacks.push(makeSurface(width, height, cases[0].pixels));
        ASSERT_TRUE(drawUntil(window, callbacks, ++frames));
    }
    ASSERT_EQ(surfacesOutstanding(), outstandingBefore + 1);
    closeAndWait(window);
    // Set only after the close has finished, so that callbacks running during the close are not
    // counted as late ones.
    callbacks.closed = true;
    EXPECT_EQ(surfacesOutstanding(), outstandingBefore);
    for (int i = 0; i < 20; ++i)
        ZemWindowOpenGl_redraw(window);
    // An empty block sent after the redraw requests. Once it has run, main-thread work queued
    // before it has had its turn, and the count below is not read too early.
    onMain([] {});
    EXPECT_EQ(callbacks.callsAfterClose.load(), 0);
    ZemRelease(window);
}

TEST_F(GraphicsWindow, anExposedWindowShowsItsLastFrameAgain)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(window, callbacks));
    const unsigned long content = contentXid(window);
    // The frame fills the whole content, so the later comparison with the screenshot covers each
    // pixel of the window and not just a corner.
    const std::vector<uint8_t> pixels = gradientPixels(1024, 768);
    callbacks.push(makeSurface(1024, 768, pixels));
    ASSERT_TRUE(drawUntil(window, callbacks, layerOf(window)->framesDrawn.load() + 1));
    const Screenshot shown = takeScreenshot(content);
    // Counted after the frame is up. The same number at the end proves that the repaint used the
    // kept frame.
    const int draws = callbacks.draws.load();

    // Another window, painted red by the server, covers part of the content, then goes.
    const WindowGeometry where = windowGeometry(content);
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from moving, framing or focusing the cover, so it
    // lands exactly where it is put.
    attributes.override_redirect = True;
    // The server fills the window with this pixel by itself when it is mapped, so the test needs
    // neither an event loop nor drawing code for the cover.
    attributes.background_pixel = 0xff0000;
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), where.x + 100, where.y + 100, 300, 200, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    // Xlib buffers requests. This sends them and waits until the server has handled them, so that
    // the cover is on its way to the screen before polling starts.
    XSync(display, False);
    const unsigned long root = DefaultRootWindow(display);
    // The content must really have been hidden, or the test would pass without any exposure. The
    // cover reaches from 100 to 400 across and from 100 to 300 down, so the point 200, 200 lies
    // well inside it. The width is compared first so that an empty screenshot is not indexed.
    ASSERT_TRUE(waitFor([&] {
        const Screenshot screen = takeScreenshot(root);
        return screen.width > where.x + 200 && screen.at(where.x + 200, where.y + 200) == Rgb{255, 0, 0};
    }));
    XDestroyWindow(display, cover);
    XCloseDisplay(display);

    // The frame comes back without a new one being asked for.
    EXPECT_TRUE(waitFor([&] { return takeScreenshot(content).pixels == shown.pixels; }));
    EXPECT_EQ(callbacks.draws.load(), draws);
    closeAndWait(window);
    ZemRelease(window);
}

TEST_F(GraphicsWindow, resizeCallbackOnTheFirstFrameAndAfterAResize)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));
    // The request is repeated on each poll, so the test doesn't hang on a single redraw that came
    // before the window was ready to draw.
    ASSERT_TRUE(waitFor([&] {
        ZemWindowOpenGl_redraw(window);
        return callbacks.resizes.load() >= 1;
    }));
    EXPECT_EQ(callbacks.lastWidth.load(), 1024u);
    EXPECT_EQ(callbacks.lastHeight.load(), 768u);

    const int resizes = callbacks.resizes.load();
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(xid) + " 640 360"));
    // Both sizes are awaited together, because a frame drawn during the resize may report an older
    // size first. The redraws matter: the resize callback comes with a frame.
    EXPECT_TRUE(waitFor([&] {
        ZemWindowOpenGl_redraw(window);
        return callbacks.lastWidth.load() == 640u && callbacks.lastHeight.load() == 360u;
    })) << callbacks.lastWidth.load()
        << "x" << callbacks.lastHeight.load();
    EXPECT_GT(callbacks.resizes.load(), resizes);
    closeAndWait(window);
    ZemRelease(window);
}

TEST_F(GraphicsWindow, manyDrawRequestsPostOneRedisplay)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    ZemGraphicsLayer *layer = layerOf(window);
    // Let the first request be honoured, then hold the main thread so that the next one
    // stays outstanding while 100 more arrive.
    ASSERT_TRUE(waitFor([&] {
        ZemWindowOpenGl_redraw(window);
        return callbacks.draws.load() >= 1;
    }));
    // Lets the main thread work off requests left from the polling above, so that the first of the
    // 100 below is a new one.
    onMain([] {});
    std::atomic<bool> release{false}, holding{false};
    struct Hold {
        std::atomic<bool> *release, *holding;
    } hold{&release, &holding};
    ZemDispatch_async(ZemDispatchQueue_getMain(), &hold, [](void *data) {
        auto *h = static_cast<Hold *>(data);
        h->holding->store(true);
        // Sleeps between looks at the flag, so the held main thread doesn't use up a processor
        // while the requests are timed.
        while (!h->release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The counter may be read only once the main thread is inside the block. Before that it could
    // still honour a request, and a second redisplay would then be right.
    ASSERT_TRUE(waitFor([&] { return holding.load(); }));
    const uint64_t requests = layer->redisplayRequests.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        ZemWindowOpenGl_redraw(window);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Has to come before the close, which needs the main thread; with the block still waiting for
    // this flag, the close would never finish.
    release = true;
    if (elapsed < 0.4) {  // a stalled machine may let the 0.4 s pass; then a renewal is right
        // The first of the 100 requests posts a redisplay, and the other 99 find it outstanding
        // and add nothing.
        EXPECT_EQ(layer->redisplayRequests.load(), requests + 1);
    }
    closeAndWait(window);
    ZemRelease(window);
}

namespace {

// The menu bar installed now (main thread).
void *installedMenu()
{
    void *menu = nullptr;
    // The present menu is learned by swapping: null goes in, the old menu comes out and is put
    // straight back. Both steps share one main-thread block, so no other work there sees an empty
    // menu bar. The function is also called from inside onMain, so onMain has to run in place on
    // the main thread.
    onMain([&] {
        menu = ZemApp_setMenuItems(nullptr);
        ZemApp_setMenu(menu);
    });
    return menu;
}

// The flag is read on the main thread, where focus changes are handled, so the read can't race
// with a change.
bool isMainWindow(ZemWindowOpenGl window)
{
    bool main = false;
    onMain([&] { main = static_cast<ZemGraphicsWindow *>(window)->isMain; });
    return main;
}

}  // namespace

TEST_F(GraphicsWindow, theMainWindowInstallsItsMenusAndKeysReachThem)
{
    // Taken before any window exists; the last check compares the menu bar with it after both
    // windows are closed.
    void *before = installedMenu();
    Callbacks first, second;
    ZemWindowOpenGl a = makeWindow(first);
    ZemWindowOpenGl b = makeWindow(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto *windowB = static_cast<ZemGraphicsWindow *>(b);

    // The window made last is key, so it is the main window with its menus installed.
    ASSERT_TRUE(waitFor([&] { return isMainWindow(b) && !isMainWindow(a); }));
    std::vector<std::string> titles;
    // Flattens the menus into one list: a top-level title stands as it is, an item is indented by
    // two spaces and followed by its key if it has one. "Minimize" with key m becomes "  Minimize
    // m", while "Zoom" has none. One comparison then covers titles, nesting, order and keys.
    onMain([&] {
        EXPECT_EQ(installedMenu(), windowB->menu.get());
        for (const zem::internal::MenuItem &top : *windowB->menu) {
            titles.push_back(top.title);
            for (const zem::internal::MenuItem &item : top.items)
                titles.push_back("  " + item.title + (item.key ? std::string(" ") + item.key : std::string()));
        }
    });
    const std::vector<std::string> expected = {"File",   "  Start Recording e", "View",   "  Enter Full Screen f",
                                               "Window", "  Minimize m",        "  Zoom", "  Cycle Through Windows `"};
    EXPECT_EQ(titles, expected);

    // Escape outside full screen changes nothing; Ctrl+` (Command-`) cycles to the other
    // window, which then holds the menus.
    EXPECT_TRUE(xdotool("key Escape"));
    // Escape should change nothing, so there is no condition to wait for. The main thread gets a
    // turn instead, before the state is checked.
    onMain([] {});
    EXPECT_TRUE(isMainWindow(b));
    EXPECT_TRUE(xdotool("key ctrl+grave"));
    // Both halves are needed: the menus follow the main window, so for a moment during the switch
    // neither or both could be flagged.
    EXPECT_TRUE(waitFor([&] { return isMainWindow(a) && !isMainWindow(b); }));
    onMain([&] { EXPECT_EQ(installedMenu(), static_cast<ZemGraphicsWindow *>(a)->menu.get()); });

    // Closing gives the menus back: at the end the menu bar is the one from before.
    closeAndWait(a);
    // The windows close one after the other, the main one first, so the menus can pass to b in
    // between. The menu bar is compared only when no window is left.
    closeAndWait(b);
    EXPECT_EQ(installedMenu(), before);
    ZemRelease(a);
    ZemRelease(b);
}

TEST_F(GraphicsWindow, windowReferencesReadTheWindow)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));

    int64_t width = 0, height = 0;
    float scale = 0;
    ZemWindowReference_getContentSize(window, &width, &height, &scale);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(scale, 1.0f);
    // Taken from the same 1024 × 768 content, about 1.333.
    EXPECT_DOUBLE_EQ(ZemWindowReference_getAspectRatio(window), 1024.0 / 768.0);
    // The content's top-left corner, y down from the top of the 1280 × 1024 screen.
    ZemPoint2d position = ZemWindowReference_getPosition(window);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, static_cast<float>(firstScreenHeight() - 768));
    ZemPoint2d nowhere = ZemWindowReference_getPosition(nullptr);
    // No window reads as a point at the origin in the lower-left corner: measured down from the
    // top, that is the full screen height, 1024, and not 0.
    EXPECT_EQ(nowhere.y, static_cast<float>(firstScreenHeight()));

    // Focus is given by the X server some time after mapping, so it is awaited; the checks below
    // it can be made at once.
    ASSERT_TRUE(waitFor([&] { return ZemWindowReference_isFocused(window); }));
    EXPECT_FALSE(ZemWindowReference_isFocused(nullptr));
    EXPECT_FALSE(ZemWindowReference_isFullscreen(window));
    ZemScreen screen = ZemWindowReference_getScreen(window);
    EXPECT_TRUE(screen.isRealized);
    EXPECT_EQ(screen.width, 1280);
    EXPECT_EQ(screen.height, 1024);
    // Starts at −1 so that the 0 below shows the getter wrote it. The other two outputs are null,
    // which the getter has to accept.
    int64_t none = -1;
    ZemWindowReference_getContentSize(nullptr, &none, nullptr, nullptr);
    EXPECT_EQ(none, 0);

    // After a resize by someone else the size follows.
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(xid) + " 800 500"));
    EXPECT_TRUE(waitFor([&] {
        ZemWindowReference_getContentSize(window, &width, &height, &scale);
        return width == 800 && height == 500;
    })) << width
        << "x" << height;

    closeAndWait(window);
    ZemRelease(window);
}

// The viewport in full screen, with the window's state set as the sizing code sets it.
TEST_F(GraphicsWindow, fullScreenFramesAreLetterboxed)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(window, callbacks));
    auto *graphicsWindow = static_cast<ZemGraphicsWindow *>(window);
    // Gives a content of 2:1, wider than 4:3 and narrower than 3:1, so that one case has bars at
    // the sides and the other above and below.
    ASSERT_TRUE(xdotool("windowsize " + std::to_string(toplevelXid(window)) + " 1000 500"));
    ASSERT_TRUE(waitFor([&] {
        int64_t w = 0, h = 0;
        ZemWindowReference_getContentSize(window, &w, &h, nullptr);
        return w == 1000 && h == 500;
    }));
    const unsigned long content = contentXid(window);
    // Viewports count y from the bottom. For 4:3 the height of 500 gives a width of 666 and (1000
    // − 666) / 2 = 167 at the left. For 3:1 the width gives a height of 333, and 83.5 is rounded
    // to 84. The fixed size is larger than the content, so centring goes negative: (1000 − 1024) /
    // 2 = −12 and (500 − 768) / 2 = −134.
    struct Case {
        const char *name;
        double aspectWidth, aspectHeight;
        bool windowedResizable;
        zem::internal::Rect viewport;
    } cases[] = {
        {"4:3", 4, 3, true, {167, 0, 666, 500}},
        {"3:1", 3, 1, true, {0, 84, 1000, 333}},
        // Not resizable when windowed: its windowed size (1024 × 768 points) centred.
        {"fixed", 4, 3, false, {-12, -134, 1024, 768}},
    };
    uint64_t frames = layerOf(window)->framesDrawn.load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the window's fields change; its real size stays 1000 × 500. They are set in one
        // main-thread block so that no frame is drawn from a half-changed state.
        onMain([&] {
            graphicsWindow->fullScreen = true;
            graphicsWindow->aspectWidth = c.aspectWidth;
            graphicsWindow->aspectHeight = c.aspectHeight;
            graphicsWindow->styleMaskWhenWindowed = c.windowedResizable ? 13 : (13 & ~ZemGraphicsWindowStyleResizable);
        });
        const int resizes = callbacks.resizes.load();
        // Nearly white, so it can't be mistaken for the black bars. The surface keeps its 1024 ×
        // 768 pixels in each case and is fitted to the viewport when drawn.
        callbacks.push(makeSurface(1024, 768, solidPixels(1024, 768, {250, 250, 250})));
        ASSERT_TRUE(drawUntil(window, callbacks, ++frames));
        double x = 0, y = 0, w = 0, h = 0;
        ZemGraphicsView_getViewport(graphicsWindow, &x, &y, &w, &h);
        EXPECT_EQ((zem::internal::Rect{x, y, w, h}), c.viewport);
        EXPECT_GT(callbacks.resizes.load(), resizes);
        // The callback is told the viewport's width, not the window's: 666, 1000 and 1024 in turn.
        EXPECT_EQ(callbacks.lastWidth.load(), static_cast<unsigned>(c.viewport.width));
        // The fixed viewport covers the whole content and more, so it leaves no bars to look at.
        if (c.windowedResizable) {
            // Inside the viewport the frame, outside it black bars (screen rows go down).
            const Screenshot shot = takeScreenshot(content);
            const int left = static_cast<int>(c.viewport.x), bottom = static_cast<int>(c.viewport.y);
            // Converts to rows counted from the top. For 3:1 that is 500 − 84 − 333 = 83, one less
            // than the bar below because of the rounding; for 4:3 it is 0, and the check of the
            // top bar is skipped.
            const int top = 500 - bottom - static_cast<int>(c.viewport.height);
            EXPECT_EQ(shot.at(left + 10, top + 10), (Rgb{250, 250, 250}));
            if (left > 0) {
                EXPECT_EQ(shot.at(left - 5, 250), (Rgb{0, 0, 0}));
            }
            if (top > 0) {
                EXPECT_EQ(shot.at(500, top - 5), (Rgb{0, 0, 0}));
            }
        }
    }
    // The flag was set by hand, with no real change to full screen, so it is cleared before the
    // close can act on it.
    onMain([&] { graphicsWindow->fullScreen = false; });
    closeAndWait(window);
    ZemRelease(window);
}

TEST_F(GraphicsWindow, renderedLayersNoticeTheWindowsSize)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(window, callbacks));
    ZemRenderedLayers target = ZemRenderedLayers_makeEmpty();
    ZemRenderedLayers latest = ZemRenderedLayers_makeEmpty();
    ZemRetain(target);
    ZemRetain(latest);
    // Only latest gets the window. The target learns of it through the update, which is why its
    // dimensions are asked for after the first one.
    ZemRenderedLayers_setWindow(latest, window);

    bool changed = false;
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_TRUE(changed) << "the first update has no dimensions to compare with";
    uint64_t width = 0, height = 0;
    float scale = 0;
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(target, &width, &height, &scale));
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    EXPECT_EQ(scale, 1.0f);
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed) << "same window, same size";

    ASSERT_TRUE(xdotool("windowsize " + std::to_string(toplevelXid(window)) + " 700 300"));
    // The update is made once, not polled, so the window's own record of its size has to have
    // caught up first.
    ASSERT_TRUE(waitFor([&] {
        int64_t w = 0, h = 0;
        ZemWindowReference_getContentSize(window, &w, &h, nullptr);
        return w == 700 && h == 300;
    }));
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_TRUE(changed) << "after a resize";
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(target, &width, &height, &scale));
    EXPECT_EQ(width, 700u);
    EXPECT_EQ(height, 300u);
    // A change is reported once: the update before this one stored 700 × 300 in the target, so the
    // same size now compares equal.
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed);

    ZemRelease(latest);
    ZemRelease(target);
    closeAndWait(window);
    ZemRelease(window);
}

int main(int argc, char **argv)
{
    // The tests block while the main thread draws and runs their blocks, so they can't simply be
    // run from here with RUN_ALL_TESTS.
    return windowTestMain(argc, argv);
}
