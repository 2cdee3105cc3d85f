// Application services and the event loop.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <csignal>
#include <unistd.h>

#include "platform/ZemApp.h"
#include "platform/ZemEventLoop.h"

TEST(ZemApp, RecordsTheMainThreadBeforeMain)
{
    // GoogleTest runs the tests on the main thread.
    EXPECT_TRUE(pthread_equal(ZemApp_mainThread, pthread_self()));
    EXPECT_TRUE(ZemDispatch_isMainThread());
}

TEST(ZemApp, WorkForTheMainThreadRunsThereAndTheCallerWaitsForIt)
{
    struct Work {
        std::atomic<bool> done{false};
        bool onMainThread = false;
        int value = 0;
    } work;
    std::thread caller([&] {
        ZemApp_executeOnMainThread(&work, [](void *context) {
            auto *w = static_cast<Work *>(context);
            w->onMainThread = pthread_equal(pthread_self(), ZemApp_mainThread);
            w->value = 42;
        });
        // The work item has run when the call returns: its results are visible here.
        EXPECT_EQ(work.value, 42);
        work.done = true;
    });
    for (int i = 0; i < 600 && !work.done; ++i)  // the main loop, with a generous limit
        ZemEventLoop_processEvent(0);
    caller.join();
    EXPECT_TRUE(work.done);
    EXPECT_TRUE(work.onMainThread);

    // On the main thread the work item runs at once.
    int value = 0;
    ZemApp_executeOnMainThread(&value, [](void *context) { *static_cast<int *>(context) = 7; });
    EXPECT_EQ(value, 7);
    ZemApp_executeOnMainThread(nullptr, nullptr);  // nothing to run: ignored
}

TEST(ZemApp, NameMenusAndWindowDefaults)
{
    char *name = ZemApp_getName();
    EXPECT_STREQ(name, "test_platform_ZemApp_test");
    free(name);

    int first = 1, second = 2;
    EXPECT_EQ(ZemApp_setMenuItems(&first), nullptr);
    EXPECT_EQ(ZemApp_setMenuItems(&second), &first);  // the one installed before comes back
    ZemApp_setMenu(&first);
    EXPECT_EQ(ZemApp_setMenuItems(nullptr), &first);

    EXPECT_EQ(ZemApp_splashWindow, nullptr);
    EXPECT_EQ(ZemGraphicsWindowDefaultWidth, 1024);
    EXPECT_GT(ZemApp_windowFadeSeconds, 0.0);
    EXPECT_EQ(ZemEventLoop_getDispatchInteractiveAttribute(), ZemDispatchQueueAttribute_Interactive);
    ZemApp_init(true);
    ZemApp_init(false);  // repeated calls are harmless
}

TEST(ZemApp, WithoutARuntimeTheWorkingDirectoryIsTheCurrentOne)
{
    char *directory = ZemGetWorkingDirectory();
    char *current = getcwd(nullptr, 0);
    EXPECT_STREQ(directory, current);
    free(directory);
    free(current);
    ZemAddCompositionFiniCallback([] {});  // nothing to register it with: ignored
}

TEST(ZemEventLoop, AStopSignalIsNoticedAndDoesNotEndTheProcess)
{
    ZemEventLoop_installSignalHandlers();
    ZemEventLoop_installSignalHandlers();  // repeated calls are harmless
    int fd = ZemEventLoop_getStopSignalFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ZemEventLoop_wasStopSignalled());
    raise(SIGTERM);
    EXPECT_TRUE(ZemEventLoop_wasStopSignalled());
    char byte = 0;
    EXPECT_EQ(read(fd, &byte, 1), 1);  // the runtime's control thread would read this
    raise(SIGPIPE);                    // ignored
}
