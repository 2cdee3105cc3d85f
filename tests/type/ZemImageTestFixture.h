// A fixture for image tests: captures the log, and proves in teardown that no heap value,
// texture or surface leaked.
#pragma once

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemImage.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "support/ZemCapturedLog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zemtest {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZemLog_setHandler(&CapturedLog::handler, &log);
        heapBaseline = ZemHeap_getLiveCount();
        ZemGlPool_getStatistics(&poolBaseline);
    }
    void TearDown() override
    {
        ZemLog_setHandler(nullptr, nullptr);
        EXPECT_EQ(ZemHeap_getLiveCount(), heapBaseline) << "a heap value leaked";
        ZemGlPoolStatistics now;
        ZemGlPool_getStatistics(&now);
        EXPECT_EQ(now.texturesOutstanding, poolBaseline.texturesOutstanding) << "a texture leaked";
        EXPECT_EQ(now.texturesReferenced, poolBaseline.texturesReferenced) << "a texture reference leaked";
        EXPECT_EQ(now.surfacesOutstanding, poolBaseline.surfacesOutstanding) << "a surface leaked";
    }

    /// A new malloc'd copy of `bytes`, for makers that take ownership.
    static void *copyOf(const std::vector<unsigned char> &bytes)
    {
        void *p = malloc(bytes.size());
        memcpy(p, bytes.data(), bytes.size());
        return p;
    }

    /// Bytes 0, 1, 2, ... of that length (mod 251, so rows don't repeat in step).
    static std::vector<unsigned char> pattern(size_t size, unsigned seed = 0)
    {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
        return bytes;
    }

    CapturedLog log;
    size_t heapBaseline = 0;
    ZemGlPoolStatistics poolBaseline{};
};

/// Retains on construction, releases on destruction.
struct Held {
    explicit Held(ZemImage i) : image(i) { ZemImage_retain(image); }
    ~Held() { ZemImage_release(image); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ZemImage image;
    ZemImage operator->() const { return image; }
    operator ZemImage() const { return image; }
};

}  // namespace zemtest
