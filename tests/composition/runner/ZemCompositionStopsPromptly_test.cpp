// The real composition told to stop while it makes large frames back to back: when its
// runner is killed, and when it gets SIGTERM, the process is gone within a second, however
// long a frame takes. On a loaded machine (the whole suite in parallel) the process may not
// be scheduled for a while: each case counts its best of three tries.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/support/ZemProcessTest.h"

namespace {

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kBound = 3;  // the sanitizers slow the process's own ending down
#else
constexpr double kBound = 1;
#endif

std::string readLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Waits up to `seconds` for `pid` (not necessarily our child) to end: true once it is gone
// or a zombie.
bool waitUntilGone(pid_t pid, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::string stat = zemtest::readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z'))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(CompositionStopsPromptly, WhenTheRunnerDiesOrASignalComesDuringLargeFrames)
{
    ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned composition comes to us
    for (bool killRunner : {true, false})
        for (int attempt = 0, done = 0; attempt < 3 && !done; ++attempt) {
            SCOPED_TRACE(killRunner ? "the runner killed" : "SIGTERM to the composition");
            zemtest::TemporaryFolder folder;
            std::vector<std::string> arguments = {zemtest::runnerTool(),
                                                  "--timeout",
                                                  "300",
                                                  kExecutable,
                                                  "set",
                                                  "width",
                                                  "8192",
                                                  "set",
                                                  "height",
                                                  "8192",
                                                  "pid"};
            for (int i = 0; i < 400; ++i)
                arguments.insert(arguments.end(), {"fire", "time"});
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            pid_t tool = zemtest::spawnProcess(arguments, -1, {"TMPDIR=" + folder.path()}, fds[1]);
            close(fds[1]);
            ASSERT_GT(tool, 0);
            std::string line = readLine(fds[0]);
            pid_t composition = atoi(line.c_str());
            ASSERT_GT(composition, 0) << "the tool printed '" << line << "'";
            // Let frames be fired and made for a while.
            std::this_thread::sleep_for(std::chrono::seconds(3));

            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(kill(killRunner ? tool : composition, killRunner ? SIGKILL : SIGTERM), 0);
            EXPECT_TRUE(waitUntilGone(composition, 60));
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("the composition was gone %.3f s after %s (try %d)\n", seconds,
                        killRunner ? "the runner was killed" : "SIGTERM", attempt + 1);
            done = seconds < kBound;
            if (attempt == 2) {
                EXPECT_LT(seconds, kBound) << "in each of three tries";
            }
            if (killRunner) {
                EXPECT_EQ(zemtest::waitForChild(composition, 60), 0);  // orphaned: ours to collect
            } else {
                kill(tool, SIGKILL);
            }
            zemtest::waitForChild(tool, 60);
            zemtest::waitForChild(composition, 5);
            close(fds[0]);
        }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
