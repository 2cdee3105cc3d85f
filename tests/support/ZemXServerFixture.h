/**
 * A private X server for tests: one Xvfb per `ZemXServer`, on a display number the server
 * picks itself (`-displayfd`), so that parallel test programs never meet.
 *
 * `start` runs `Xvfb -displayfd FD -screen 0 WxHx24 -nolisten tcp -noreset` plus the extra
 * arguments given (more screens, `+extension RANDR`, ...) and waits until the server has
 * written its display number, which it does once it accepts connections. The server is
 * stopped by its pid on `stop` or destruction, and dies with the test process even when
 * that process crashes (parent-death signal). The fork is made by a thread of the fixture
 * that lives until `stop`, so `start` and `stop` may be called from any thread (a test
 * whose body runs on a worker thread while the main thread pumps an event loop), and a
 * worker thread ending does not take the server with it.
 *
 * In a test:
 *
 *     ZemXServer x;
 *     ZEM_START_X_SERVER(x, {.width = 800, .height = 600});   // skips, or FAILS under CI
 *     x.useInThisProcess();                                    // DISPLAY=:N
 *     x.run({"xrandr", "--fb", "1024x768"});
 *
 * For a whole test program, one server shared by every test:
 *
 *     static auto *xenv = testing::AddGlobalTestEnvironment(new ZemXServerEnvironment({}));
 *     ... ZemXServerEnvironment::server()->displayName() ...
 *
 * The environment sets DISPLAY for the process; without Xvfb it skips every test, or fails
 * when the environment variable CI is set.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ZemXServerOptions {
    int width = 1024;
    int height = 768;
    int depth = 24;
    /// Appended to the command line after the first screen, e.g. {"-screen", "1", "640x480x24"}.
    std::vector<std::string> extraArguments;
    /// How long to wait for the server to come up, in seconds.
    double startTimeout = 30;
};

class ZemXServer {
public:
    ZemXServer() = default;
    ~ZemXServer() { stop(); }
    ZemXServer(const ZemXServer &) = delete;
    ZemXServer &operator=(const ZemXServer &) = delete;

    /// Whether the Xvfb program is installed.
    static bool present();
    /// Whether the environment variable CI is set (missing servers fail instead of skipping).
    static bool inCI();

    /// Starts the server and waits for it. False (with `error()` saying why) when it cannot;
    /// nothing is left running then. A running server is stopped first.
    bool start(const ZemXServerOptions &options = {});
    /// Stops the server by its pid (SIGTERM, then SIGKILL after 5 s). Safe to call twice.
    void stop();

    bool isRunning() const;
    /// ":N", or "" when not running.
    std::string displayName() const;
    int displayNumber() const;
    pid_t pid() const;
    std::string error() const;

    /// Sets DISPLAY of this process to the server.
    void useInThisProcess() const;

    /// Runs a program (xrandr, xdotool, xdpyinfo, ...) with DISPLAY set to the server and
    /// answers its exit status (-1 when it cannot run or takes longer than `seconds`); its
    /// standard output in `output`, its standard error in `errors`, when given.
    int run(const std::vector<std::string> &arguments, std::string *output = nullptr, std::string *errors = nullptr,
            double seconds = 30) const;

private:
    void keeper(std::vector<std::string> arguments, std::string logPath, int readFd, int writeFd);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::thread keeperThread;
    bool stopRequested = false;
    bool started = false;  // the keeper has reported (pid or failure)
    pid_t serverPid = -1;
    int display = -1;
    std::string errorText;
};

/// Starts `server` with `options` inside a test body or fixture SetUp: skips the test when
/// Xvfb is not installed (fails under CI), fails when it cannot start.
#define ZEM_START_X_SERVER(server, ...)                                                                                \
    do {                                                                                                               \
        if (!ZemXServer::present()) {                                                                                  \
            if (ZemXServer::inCI())                                                                                    \
                FAIL() << "Xvfb is not installed (CI is set)";                                                         \
            GTEST_SKIP() << "Xvfb is not installed";                                                                   \
        }                                                                                                              \
        ASSERT_TRUE((server).start(ZemXServerOptions __VA_ARGS__)) << (server).error();                                \
    } while (0)

/// One server for a whole test program (see the comment at the top).
class ZemXServerEnvironment : public testing::Environment {
public:
    explicit ZemXServerEnvironment(ZemXServerOptions options) : options(std::move(options)) {}
    void SetUp() override;
    void TearDown() override;
    /// The running server, or null before SetUp / when it could not start.
    static ZemXServer *server();

private:
    ZemXServerOptions options;
};

/// Runs `body` on a worker thread while the calling thread calls `pump` repeatedly (each
/// call should do a bounded amount of work, e.g. one non-blocking iteration of an event
/// loop) until the body has returned. Answers false if the body did not finish within
/// `seconds` (the worker is then left to finish and joined before returning).
bool ZemXTest_runBodyOnWorker(const std::function<void()> &body, const std::function<void()> &pump,
                              double seconds = 120);

/// Polls `done` every 10 ms until it answers true (then true) or `seconds` pass (false).
bool ZemXTest_waitFor(const std::function<bool()> &done, double seconds = 20);
