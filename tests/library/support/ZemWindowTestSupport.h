// Helpers for tests of windows on a private X server: a test main that runs the tests on a
// worker thread while the main thread pumps the event loop, screenshots and properties read
// over an X connection of the test's own, surfaces of known pixels, and waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ZemGlPool.h"
#include "support/ZemXServerFixture.h"

namespace zemtest {

/// The whole test program of window tests: starts a private X server with `options` and
/// points the process at it, starts the window toolkit on this (main) thread, then runs
/// `RUN_ALL_TESTS` on a worker thread while this thread runs the event loop. Answers the
/// tests' status. Call from `main` after `testing::InitGoogleTest`. Without Xvfb the tests
/// skip (`WindowTest`), or fail when CI is set.
int runWindowTests(const ZemXServerOptions &options);

/// The `main` of a window test program: initialises GoogleTest and runs the tests on a
/// private 1280×1024 server (`runWindowTests`).
int windowTestMain(int argc, char **argv);

/// Like `runWindowTests`, but runs `body` on the worker thread instead of the tests (for
/// benchmarks); answers its result, or 1 when the server cannot start.
int runWithWindowServer(const ZemXServerOptions &options, const std::function<int()> &body);

/// The server of `runWindowTests`, or null when none runs.
ZemXServer *windowTestServer();

/// A test that needs the server of `runWindowTests`: skips without one (fails under CI).
class WindowTest : public testing::Test {
protected:
    void SetUp() override;
};

/// A `WindowTest` that may change `ZemApp_windowFadeSeconds`: the value is put back after
/// each test.
class FadingWindowTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    double savedFade = 0;
};

/// Runs `work` on the main thread and waits for it.
void onMain(const std::function<void()> &work);

/// Polls `condition` every 10 ms until it holds or `seconds` pass; answers the last result.
/// The bound is only a safety net, so it is generous: on a machine loaded with other test
/// programs and busy loops, a window manager has been seen to take over 20 s to settle a
/// window.
bool waitFor(const std::function<bool()> &condition, double seconds = 90);

/// An 8-bit colour as the screen shows it.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

/// The pixels of an X window, rows top first (empty when it cannot be read).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Screenshot takeScreenshot(unsigned long xid);

/// The geometry of an X window as xwininfo reports it (absolute position and size).
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};
WindowGeometry windowGeometry(unsigned long xid);

/// Runs a command line and answers its standard output ("" on failure); `status` gets the
/// exit status when given.
std::string runCommand(const std::string &command, int *status = nullptr);

/// Runs `xdotool arguments` on the private server; fails with the command line when xdotool
/// exits with an error. Use as `ASSERT_TRUE(xdotool("key Return"))`.
testing::AssertionResult xdotool(const std::string &arguments);

/// The shown top-level windows of the root, bottom first (the toolkit keeps unmapped helper
/// windows there too), and where `xid` stands in such an order (-1 when absent).
std::vector<unsigned long> stackingOrder();
long indexIn(const std::vector<unsigned long> &order, unsigned long xid);

/// _NET_WM_WINDOW_OPACITY as a fraction: 1 when absent (the toolkit removes it at full
/// opacity), -1 when the window cannot be read.
double opacityOf(unsigned long xid);
/// The window's opacity sampled every 20 ms until it is full (or 20 s have passed since
/// `start`); unreadable samples are left out.
std::vector<double> opacityUntilOpaque(unsigned long xid, std::chrono::steady_clock::time_point start);

/// A pool surface whose texture holds `pixels` (B, G, R, A bytes, row 0 at the bottom).
ZemIoSurface makeSurface(int width, int height, const std::vector<uint8_t> &pixels);
/// Pixels of one colour, and a gradient: red rises with x, green with y (from the bottom),
/// blue is x + y modulo 256.
std::vector<uint8_t> solidPixels(int width, int height, Rgb colour);
std::vector<uint8_t> gradientPixels(int width, int height);
/// The colour the screen shows for pixel (x, row from the bottom) of `pixels`.
Rgb pixelOf(const std::vector<uint8_t> &pixels, int width, int x, int yFromBottom);

/// Surfaces outstanding in the pool now.
size_t surfacesOutstanding();

}  // namespace zemtest
