// The private X server fixture: display names, extra arguments, stopping by pid, and use
// from a worker thread.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/ZemXServerFixture.h"

namespace {

// One server for the whole program as well, to show the environment form.
testing::Environment *const xEnvironment =
    testing::AddGlobalTestEnvironment(new ZemXServerEnvironment({.width = 800, .height = 600}));

// Tells whether a process with this pid still exists. An exited child that nobody has waited for
// still counts as existing, so a false answer after stop() also means the server was reaped.
bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only checks the target. The guard comes first because kill()
    // takes 0 and negative numbers as process groups, which would answer for other processes.
    return pid > 0 && kill(pid, 0) == 0;
}

TEST(ZemXServerFixture, TwoServersGetTheirOwnDisplaysAndStopByPid)
{
    ZemXServer a, b;
    ZEM_START_X_SERVER(a, {.width = 640, .height = 480});
    // Empty options give the default screen, which the second xdpyinfo below reads as 1024x768.
    ZEM_START_X_SERVER(b, {});
    EXPECT_NE(a.displayName(), b.displayName());
    EXPECT_EQ(a.displayName(), ":" + std::to_string(a.displayNumber()));

    std::string out;
    ASSERT_EQ(a.run({"xdpyinfo"}, &out), 0);
    EXPECT_NE(out.find("dimensions:    640x480 pixels"), std::string::npos) << out;
    ASSERT_EQ(b.run({"xdpyinfo"}, &out), 0);
    EXPECT_NE(out.find("dimensions:    1024x768 pixels"), std::string::npos) << out;

    // The pid is kept in a local because it is needed after stop(), when the object no longer
    // describes a running server.
    pid_t pid = a.pid();
    EXPECT_TRUE(alive(pid));
    a.stop();
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(a.isRunning());
    EXPECT_EQ(a.displayName(), "");
    EXPECT_EQ(a.run({"xdpyinfo"}), -1);
    a.stop();  // twice is harmless
    EXPECT_EQ(b.run({"xdpyinfo"}), 0);
}

TEST(ZemXServerFixture, ExtraArgumentsAddScreens)
{
    ZemXServer x;
    ZEM_START_X_SERVER(x, {.extraArguments = {"-screen", "1", "320x200x24", "+extension", "RANDR"}});
    std::string out;
    ASSERT_EQ(x.run({"xdpyinfo"}, &out), 0);
    EXPECT_NE(out.find("number of screens:    2"), std::string::npos) << out;
    EXPECT_NE(out.find("320x200 pixels"), std::string::npos) << out;
    ASSERT_EQ(x.run({"xrandr", "--query"}, &out), 0);
    EXPECT_NE(out.find("Screen 0"), std::string::npos) << out;
}

TEST(ZemXServerFixture, BadArgumentsReportTheServersWords)
{
    // Without Xvfb start() would fail for another reason, so the test is skipped rather than
    // passed on the wrong error.
    if (!ZemXServer::present())
        GTEST_SKIP() << "Xvfb is not installed";
    ZemXServer x;
    EXPECT_FALSE(x.start({.extraArguments = {"-no-such-option"}}));
    EXPECT_NE(x.error().find("exited"), std::string::npos) << x.error();
    EXPECT_FALSE(x.isRunning());
}

TEST(ZemXServerFixture, StartedOnAWorkerThatEndsTheServerLives)
{
    if (!ZemXServer::present()) {
        if (ZemXServer::inCI())
            FAIL() << "Xvfb is not installed (CI is set)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ZemXServer x;
    bool started = false;
    // The join ends the thread before anything is read, so the plain bool and x need no lock.
    // Linux ties a parent-death signal to the thread that made the child, and a server bound to
    // its starter that way would die here.
    std::thread([&] { started = x.start(); }).join();
    ASSERT_TRUE(started) << x.error();
    // The worker is gone; the server is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(alive(x.pid()));
    EXPECT_EQ(x.run({"xdpyinfo"}), 0);

    // The first callable is the body and the second is called while the body runs elsewhere; the
    // counter shows that it was called at least once.
    int pumped = 0;
    bool bodyRan = false;
    EXPECT_TRUE(ZemXTest_runBodyOnWorker([&] { bodyRan = x.run({"xdpyinfo"}) == 0; }, [&] { ++pumped; }));
    EXPECT_TRUE(bodyRan);
    EXPECT_GT(pumped, 0);
}

TEST(ZemXServerFixture, TheEnvironmentSetsDisplay)
{
    ZemXServer *x = ZemXServerEnvironment::server();
    ASSERT_NE(x, nullptr);
    const char *display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(x->displayName(), display);
    std::string out;
    ASSERT_EQ(x->run({"xdpyinfo"}, &out), 0);
    EXPECT_NE(out.find("dimensions:    800x600 pixels"), std::string::npos) << out;
}

}  // namespace
