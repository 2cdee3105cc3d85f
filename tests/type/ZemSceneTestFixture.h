// A fixture for mesh and scene-object tests: captures the log, makes the shared meshes before
// the baseline is taken, and proves in teardown that no heap value or pool buffer leaked.
#pragma once

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemMesh.h"

#include <gtest/gtest.h>

#include "support/ZemCapturedLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace zemtest {

using SceneLog = CapturedLog;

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
