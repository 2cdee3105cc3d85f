// Test stand-ins of the stateful node classes: images made without GL.
#include "node/ZemStandIn_internal.h"

#include <atomic>

namespace {
// Every image takes the next value as its texture name, so images made one after another get
// different names.
std::atomic<unsigned int> nextTexture{0x7000000};
std::atomic<int64_t> liveImages{0};
void imageFreed(ZemImage) { liveImages.fetch_sub(1); }
}  // namespace

extern "C" ZemImage zemStandIn_makeImage(uint64_t pixelsWide, uint64_t pixelsHigh)
{
    if (!pixelsWide || !pixelsHigh)
        return nullptr;
    ZemImage image = ZemImage_makeClientOwned(nextTexture.fetch_add(1), 0x1908 /* GL_RGBA */, pixelsWide, pixelsHigh,
                                              imageFreed, nullptr);
    // Only an image really made is counted; imageFreed, handed over as its free callback, takes it
    // off the count again.
    if (image)
        liveImages.fetch_add(1);
    return image;
}

extern "C" int64_t zemStandIn_liveImages(void) { return liveImages.load(); }
