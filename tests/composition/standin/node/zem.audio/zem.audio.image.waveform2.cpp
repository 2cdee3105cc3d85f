/*
 * Makes blank images whose width depends on two successive audio buffers. The instance keeps only
 * the sample count of the last buffer used, which each event reads for the width and then
 * replaces. The code is built only when both type headers are present.
 */
#if __has_include("type/ZemAudioSamples.h") && __has_include("type/ZemColor.h")
#include "node/zem.audio/zem.audio.image.waveform2.h"

#include <cstdlib>

#include "node/ZemStandIn_internal.h"
#include "platform/ZemHeap.h"

namespace {
struct Instance {
    uint64_t previousCount;
};
}  // namespace

extern "C" void *zem_audio_image_waveform2__nodeInstanceInit(void)
{
    auto *instance = static_cast<Instance *>(std::calloc(1, sizeof(Instance)));
    instance->previousCount = 512;
    ZemRegisterF(instance, std::free, "node/zem.audio/zem.audio.image.waveform2", __LINE__, "nodeInstanceInit",
                 "instance");
    return instance;
}

extern "C" void zem_audio_image_waveform2__nodeInstanceEvent(void **holder, ZemAudioSamples samples, ZemColor fillColor,
                                                             ZemColor lineColor, ZemInteger height,
                                                             ZemReal syncAmplitude, ZemReal syncCenter,
                                                             ZemBoolean attenuateEnds, ZemImage *image)
{
    auto *instance = static_cast<Instance *>(*holder);
    // An empty buffer leaves both *image and previousCount as they were, so the next real buffer
    // is compared with the last real one.
    if (!samples.samples || samples.sampleCount <= 0)
        return;
    uint64_t count = (uint64_t)samples.sampleCount;
    // With 512 remembered at first, buffers of 1024, 1024 and 256 samples give widths 512, 1024
    // and 256.
    uint64_t width = count < instance->previousCount ? count : instance->previousCount;
    *image = zemStandIn_makeImage(width, height < 3 ? 3 : (uint64_t)height);
    instance->previousCount = count;
}

extern "C" void zem_audio_image_waveform2__nodeInstanceFini(void **holder) {}
#endif
