// A fixture for mesh and scene-object tests: captures the log, makes the shared meshes before
// the baseline is taken, and proves in teardown that no heap value or pool buffer leaked.
#pragma once

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemMesh.h"

#include <gtest/gtest.h>

#include "support/ZemCapturedLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemtest {

/// Runs `work` on a worker thread and waits for it at most `seconds` (generous: the bound
/// only keeps a walk that never ends from hanging the suite). Work still running then fails
/// the test program at once, naming `what`: the worker cannot be stopped, so the process
/// ends with status 1.
inline void finishesWithin(const char *what, double seconds, std::function<void()> work)
{
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([state, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    if (!state->done.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return state->finished; })) {
        std::fprintf(stderr, "FAILED: %s did not finish within %g s\n", what, seconds);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }
    guard.unlock();
    worker.join();
}

/// The captured log of a scene test, keeping at most its first 10000 lines: a walk that goes
/// round (the fault some tests look for) may log on every way round, and must spin then, not
/// fill the machine's memory.
struct SceneLog : CapturedLog {
    static void handler(const char *file, unsigned line, const char *function, const char *message, void *context)
    {
        auto *log = static_cast<SceneLog *>(context);
        {
            std::lock_guard<std::mutex> guard(log->lock);
            if (log->lines.size() >= 10000)
                return;
        }
        CapturedLog::handler(file, line, function, message, context);
    }
};

class SceneTest : public ::testing::Test {
protected:
    /// Shared values made once per process (singletons) before the baseline.
    virtual void makeShared()
    {
        ZemMesh_makeQuad();
        ZemMesh_makeQuadWithoutNormals();
        ZemMesh_makeCube();
        ZemMesh_makeEquilateralTriangle();
    }
    void SetUp() override
    {
        makeShared();
        ZemLog_setHandler(&SceneLog::handler, &log);
        heapBaseline = ZemHeap_getLiveCount();
        ZemGlPool_getStatistics(&poolBaseline);
    }
    void TearDown() override
    {
        ZemLog_setHandler(nullptr, nullptr);
        EXPECT_EQ(ZemHeap_getLiveCount(), heapBaseline) << "a heap value leaked";
        ZemGlPoolStatistics now;
        ZemGlPool_getStatistics(&now);
        EXPECT_EQ(now.buffersOutstanding, poolBaseline.buffersOutstanding) << "a GL buffer leaked";
        EXPECT_EQ(now.texturesOutstanding, poolBaseline.texturesOutstanding) << "a texture leaked";
    }
    SceneLog log;
    size_t heapBaseline = 0;
    ZemGlPoolStatistics poolBaseline{};
};

}  // namespace zemtest
