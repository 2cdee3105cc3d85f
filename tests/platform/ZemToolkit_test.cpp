// The window toolkit on a machine without a display: the start fails once, quietly after
// the first log line, window makers answer null and the event loop goes on as before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "library/ZemWindow.h"
#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"
#include "support/ZemCapturedLog.h"

namespace {

zemtest::CapturedLog capturedLog;

int countLines(const std::string &text)
{
    std::lock_guard<std::mutex> guard(capturedLog.lock);
    int count = 0;
    for (const std::string &line : capturedLog.lines)
        count += line.find(text) != std::string::npos;
    return count;
}

}  // namespace

TEST(ZemToolkit, withoutADisplayNothingStartsAndMakersAnswerNull)
{
    // main() tried to start the toolkit twice on the main thread.
    EXPECT_FALSE(ZemToolkit_isStarted());
    EXPECT_EQ(ZemToolkit_getDisplayName(), nullptr);
    EXPECT_EQ(countLines("windows are not available"), 1);

    // A maker on a worker thread hops to the main thread, which still drains its queue.
    auto initCallback = [](void *, float) {};
    ZemWindowOpenGl window = ZemWindowOpenGl_make(initCallback, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(countLines("windows are not available"), 1);
    // Nothing else is refused: the facades accept null.
    ZemWindowOpenGl_redraw(nullptr);
    ZemWindowOpenGl_close(nullptr, nullptr, nullptr);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    unsetenv("DISPLAY");
    ZemLog_setHandler(zemtest::CapturedLog::handler, &capturedLog);
    ZemApp_init(true);
    ZemApp_init(true);
    std::atomic<bool> done{false};
    int status = 1;
    std::thread worker([&] {
        status = RUN_ALL_TESTS();
        done = true;
        ZemEventLoop_wake();
    });
    while (!done)
        ZemEventLoop_processEvent(0);
    worker.join();
    return status;
}
