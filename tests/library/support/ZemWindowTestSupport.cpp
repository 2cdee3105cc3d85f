/*
 * Runs a test or benchmark body on a worker thread while the main thread turns the event loop, and
 * provides the probes that body uses on windows. runWithWindowServer starts the private server,
 * points the process at it and only then starts the toolkit; the fixtures find the server through
 * the pointer it sets. Work sent with onMain relies on that loop to run. Windows are read back
 * through Xlib or command line tools, surfaces are filled from B, G, R, A bytes.
 */
#include "library/support/ZemWindowTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemGlContext.h"

namespace zemtest {

namespace {

ZemXServer *server = nullptr;

}  // namespace

ZemXServer *windowTestServer()
{
    return server && server->isRunning() ? server : nullptr;
}

void WindowTest::SetUp()
{
    if (windowTestServer())
        return;
    if (ZemXServer::inCI())
        FAIL() << "no private X server (CI is set)";
    GTEST_SKIP() << "no private X server (Xvfb is not installed)";
}

int runWindowTests(const ZemXServerOptions &options)
{
    return runWithWindowServer(options, [] { return RUN_ALL_TESTS(); });
}

int windowTestMain(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return runWindowTests({.width = 1280, .height = 1024});
}

void FadingWindowTest::SetUp()
{
    // A skip in the base returns only to here, so the fade value is saved even then. TearDown runs
    // after a skip too and would otherwise write the initial 0 into the setting.
    WindowTest::SetUp();
    savedFade = ZemApp_windowFadeSeconds;
}

void FadingWindowTest::TearDown()
{
    ZemApp_windowFadeSeconds = savedFade;
}

int runWithWindowServer(const ZemXServerOptions &options, const std::function<int()> &body)
{
    // Quiet toolkit start-up: no accessibility bus, no settings service.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    static ZemXServer privateServer;
    if (ZemXServer::present()) {
        if (!privateServer.start(options)) {
            fprintf(stderr, "The private X server couldn't start: %s\n", privateServer.error().c_str());
            return 1;
        }
        privateServer.useInThisProcess();
        server = &privateServer;
    } else {
        // Keeps the toolkit and the launched tools off a desktop session's own display. The body
        // still runs, so that each WindowTest reports its skip or failure.
        unsetenv("DISPLAY");
    }
    ZemApp_init(true);
    std::atomic<bool> done{false};
    int status = 1;
    // status needs no lock: it is written before done is set and read after the join. The wake
    // follows the store, so a loop it rouses finds done already true.
    std::thread worker([&] {
        status = body();
        done.store(true);
        ZemEventLoop_wake();
    });
    while (!done.load())
        ZemEventLoop_processEvent(0);
    worker.join();
    // Work the tests left on the main queue (closes in flight) runs before the exit.
    for (int i = 0; i < 20; ++i)
        ZemEventLoop_processEvent(0);
    // Idle pool entries go, so that a leak check sees only what was really lost.
    ZemGlPool_drain();
    // Comes after the drain, so the pool lets its entries go while the server still runs. Also
    // reached when no server was started.
    privateServer.stop();
    return status;
}

void onMain(const std::function<void()> &work)
{
    // Passes the address of the caller's function, not a copy, so this call must not return before
    // the work has run.
    ZemApp_executeOnMainThread(const_cast<std::function<void()> *>(&work),
                               [](void *context) { (*static_cast<const std::function<void()> *>(context))(); });
}

bool waitFor(const std::function<bool()> &condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        // The condition is tried before the clock, so even 0 seconds evaluates it. The last try
        // after the deadline counts a change made during the final sleep.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

Display *connection()
{
    // Opened at the first call, so DISPLAY must be set by then. A failed open is kept too: later
    // calls get null without another try.
    static Display *display = XOpenDisplay(nullptr);
    return display;
}

}  // namespace

Screenshot takeScreenshot(unsigned long xid)
{
    Screenshot shot;
    Display *display = connection();
    if (!display || !xid)
        return shot;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes))
        return shot;
    XImage *image = XGetImage(display, xid, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            // Takes the pixel as 8 bits each of red, green and blue from the high end down:
            // 0x3366cc becomes 51, 102, 204.
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels[static_cast<size_t>(y) * shot.width + x] = {static_cast<uint8_t>((pixel >> 16) & 0xff),
                                                                    static_cast<uint8_t>((pixel >> 8) & 0xff),
                                                                    static_cast<uint8_t>(pixel & 0xff)};
        }
    XDestroyImage(image);
    return shot;
}

WindowGeometry windowGeometry(unsigned long xid)
{
    WindowGeometry geometry;
    const std::string text = runCommand("xwininfo -id " + std::to_string(xid));
    // atoi skips the blanks after the label and stops at the line's end. When xwininfo fails, no
    // label is found and all four numbers are -1.
    auto read = [&](const char *key) {
        size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + strlen(key));
    };
    geometry.x = read("Absolute upper-left X:");
    geometry.y = read("Absolute upper-left Y:");
    geometry.width = read("Width:");
    geometry.height = read("Height:");
    geometry.mapped = text.find("IsViewable") != std::string::npos;
    return geometry;
}

std::string runCommand(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    const int result = pclose(pipe);
    // A command ended by a signal gives -1; one the shell cannot find gives 127.
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

testing::AssertionResult xdotool(const std::string &arguments)
{
    int status = -1;
    runCommand("xdotool " + arguments, &status);
    if (status == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "xdotool " << arguments << " exited with " << status;
}

std::vector<unsigned long> stackingOrder()
{
    std::vector<unsigned long> order;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return order;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Xlib lists the children from bottom to top, so of two windows the one with the larger
    // indexIn lies higher.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                order.push_back(children[i]);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return order;
}

long indexIn(const std::vector<unsigned long> &order, unsigned long xid)
{
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == xid)
            return static_cast<long>(i);
    return -1;
}

double opacityOf(unsigned long xid)
{
    int status = -1;
    const std::string text = runCommand("xprop -id " + std::to_string(xid) + " _NET_WM_WINDOW_OPACITY", &status);
    if (status != 0)
        return -1;
    unsigned long value = 0;
    // xprop exits with 0 but prints no number when the property is absent, so the scan fails and
    // the window counts as opaque. Otherwise the 32-bit range maps to 0 to 1: 1073741823 gives
    // about 0.25.
    if (sscanf(text.c_str(), "_NET_WM_WINDOW_OPACITY(CARDINAL) = %lu", &value) != 1)
        return 1;
    return static_cast<double>(value) / 4294967295.0;
}

std::vector<double> opacityUntilOpaque(unsigned long xid, std::chrono::steady_clock::time_point start)
{
    std::vector<double> seen;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        // Each sample launches xprop, so samples lie further apart than the sleep alone. A full
        // opacity is stored before the loop ends, so a completed fade finishes with it.
        const double opacity = opacityOf(xid);
        if (opacity >= 0)
            seen.push_back(opacity);
        if (opacity >= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

ZemIoSurface makeSurface(int width, int height, const std::vector<uint8_t> &pixels)
{
    // The callback cannot capture, so this struct carries the arguments in and the surface out. It
    // lives on the stack, so the call has to finish before makeSurface returns.
    struct Make {
        int width, height;
        const std::vector<uint8_t> *pixels;
        ZemIoSurface surface;
    } make{width, height, &pixels, nullptr};
    ZemGlContext_perform(&make, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &m = *static_cast<Make *>(context);
        unsigned int texture = 0;
        m.surface = ZemIoSurfacePool_use(cgl_ctx, static_cast<unsigned short>(m.width),
                                         static_cast<unsigned short>(m.height), &texture);
        if (!m.surface)
            return;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // OpenGL reads width * height * 4 bytes without knowing the vector's size, so the caller
        // must supply that many.
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, m.width, m.height, GL_BGRA, GL_UNSIGNED_BYTE,
                        m.pixels->data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glFlush();
    });
    return make.surface;
}

std::vector<uint8_t> solidPixels(int width, int height, Rgb colour)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour.b;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.r;
        pixels[i + 3] = 255;
    }
    return pixels;
}

std::vector<uint8_t> gradientPixels(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>((x + y) & 0xff);
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            // Dividing by width - 1 lets the last column reach 255: with width 5, x 1 gives 63 and
            // x 4 gives 255. A width of 1 divides by 1, not 0.
            p[2] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[3] = 255;
        }
    return pixels;
}

Rgb pixelOf(const std::vector<uint8_t> &pixels, int width, int x, int yFromBottom)
{
    // Row 2, x 1 of an image 4 pixels wide starts at byte (2 * 4 + 1) * 4 = 36.
    const uint8_t *p = &pixels[(static_cast<size_t>(yFromBottom) * width + x) * 4];
    return {p[2], p[1], p[0]};
}

size_t surfacesOutstanding()
{
    ZemGlPoolStatistics statistics{};
    ZemGlPool_getStatistics(&statistics);
    return statistics.surfacesOutstanding;
}

}  // namespace zemtest
