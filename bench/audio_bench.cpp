// The audio callback path per 512-frame buffer, on a record without a stream: copying the
// input channels into a new list and firing it, and mixing queued output. Then the waveform
// image of one buffer (512 x 1024), drawn alone and made by the node (drawn into a kept
// buffer and handed to an image).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "node/zem.audio/zem.audio.image.waveform2.h"
#include "platform/ZemHeap.h"

namespace {

constexpr unsigned frames = 512;

int64_t received = 0;
void onChannels(const ZemList_ZemAudioSamples list)
{
    received += static_cast<int64_t>(ZemListGetCount_ZemAudioSamples(list));
}

std::vector<double> sine(unsigned channels)
{
    std::vector<double> buffer(channels * frames);
    for (unsigned i = 0; i < buffer.size(); ++i)
        buffer[i] = 0.5 * std::sin(2 * M_PI * 440.0 * (i % frames) / 48000.0);
    return buffer;
}

// Copy 2 input channels into 2 new sample arrays in a new list, fire one trigger, release.
void BM_InputTwoChannelsToTrigger(benchmark::State &state)
{
    ZemAudio_internal *r = ZemAudio_makeDetached(2, 0, "Bench", 48000);
    ZemRetain(r);
    ZemAudioIn_addTrigger(r, onChannels);
    std::vector<double> input = sine(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemAudio_receivedEvent(nullptr, input.data(), frames, 0, 0, r));
    ZemAudioIn_removeTrigger(r, onChannels);
    ZemRelease(r);
    state.SetItemsProcessed(state.iterations());
    state.counters["buffers/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputTwoChannelsToTrigger);

// The same callback with no input trigger: nothing is made (the floor of the path).
void BM_InputWithoutTrigger(benchmark::State &state)
{
    ZemAudio_internal *r = ZemAudio_makeDetached(2, 0, "Bench", 48000);
    ZemRetain(r);
    std::vector<double> input = sine(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemAudio_receivedEvent(nullptr, input.data(), frames, 0, 0, r));
    ZemRelease(r);
}
BENCHMARK(BM_InputWithoutTrigger);

// Reference: the bare work of the path, two block copies into two fresh arrays.
void BM_ReferenceTwoMallocCopies(benchmark::State &state)
{
    std::vector<double> input = sine(2);
    for (auto _ : state) {
        for (unsigned c = 0; c < 2; ++c) {
            double *copy = static_cast<double *>(malloc(frames * sizeof(double)));
            memcpy(copy, input.data() + c * frames, frames * sizeof(double));
            benchmark::DoNotOptimize(copy);
            free(copy);
        }
    }
}
BENCHMARK(BM_ReferenceTwoMallocCopies);

// Output: `senders` senders playing steadily on a stereo device; each buffer, every sender
// makes and sends one list of two channels, then the callback mixes them.
void BM_MixSenders(benchmark::State &state)
{
    const int senders = static_cast<int>(state.range(0));
    ZemAudio_internal *r = ZemAudio_makeDetached(0, 2, "Bench", 48000);
    ZemRetain(r);
    std::vector<int> ids(senders);
    std::vector<double> out(2 * frames);
    auto send = [&] {
        for (int s = 0; s < senders; ++s) {
            ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
            for (int c = 0; c < 2; ++c) {
                ZemAudioSamples samples = ZemAudioSamples_alloc(frames);
                samples.samplesPerSecond = 48000;
                for (unsigned i = 0; i < frames; ++i)
                    samples.samples[i] = 0.1;
                ZemListAppendValue_ZemAudioSamples(list, samples);
            }
            ZemAudioOut_sendChannels(r, list, &ids[s]);
        }
    };
    for (int k = 0; k < 8; ++k)
        send();
    ZemAudio_receivedEvent(out.data(), nullptr, frames, 0, 0, r);
    for (auto _ : state) {
        send();
        ZemAudio_receivedEvent(out.data(), nullptr, frames, 0, 0, r);
    }
    ZemRelease(r);
}
BENCHMARK(BM_MixSenders)->Arg(1)->Arg(2)->Arg(8);

// The test tone's two sines (440 and 880 Hz, half level), one buffer starting `offset` frames in.
ZemAudioSamples toneBuffer(unsigned offset)
{
    ZemAudioSamples samples = ZemAudioSamples_alloc(frames);
    for (unsigned i = 0; i < frames; ++i) {
        const double t = (offset + i) / 48000.0;
        samples.samples[i] = 0.5 * (std::sin(2 * M_PI * 440.0 * t) + std::sin(2 * M_PI * 880.0 * t)) / 2;
    }
    return samples;
}

const ZemColor kFill = {0.986f, 0.007f, 0.027f, 1};
const ZemColor kLine = {0, 0, 0, 1};

void BM_WaveformDraw(benchmark::State &state)
{
    ZemAudioSamples previous = toneBuffer(0), current = toneBuffer(frames);
    int64_t w = 0, h = 0;
    for (auto _ : state) {
        unsigned char *pixels = zem_audio_image_waveform2_draw(previous.samples, frames, current.samples, frames,
                                                               kFill, kLine, 1024, 0.054, 0.1, true, 0, &w, &h);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
    ZemAudioSamples_retain(previous);
    ZemAudioSamples_release(previous);
    ZemAudioSamples_retain(current);
    ZemAudioSamples_release(current);
}
BENCHMARK(BM_WaveformDraw)->Unit(benchmark::kMicrosecond);

// As the composition's node: a new buffer every other event, the image made (and uploaded).
void BM_WaveformNode(benchmark::State &state)
{
    void *instance = zem_audio_image_waveform2__nodeInstanceInit();
    ZemRetain(instance);
    ZemAudioSamples buffers[2] = {toneBuffer(0), toneBuffer(frames)};
    for (ZemAudioSamples &b : buffers)
        ZemAudioSamples_retain(b);
    unsigned n = 0;
    for (auto _ : state) {
        ZemImage image = nullptr;
        zem_audio_image_waveform2__nodeInstanceEvent(&instance, buffers[(n++ / 2) % 2], kFill, kLine, 1024, 0.054,
                                                     0.1, true, &image);
        ZemRetain(image);
        ZemRelease(image);
    }
    zem_audio_image_waveform2__nodeInstanceFini(&instance);
    ZemRelease(instance);
    for (ZemAudioSamples &b : buffers)
        ZemAudioSamples_release(b);
}
BENCHMARK(BM_WaveformNode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
