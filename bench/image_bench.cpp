// Image upload and read-back on the shared context, each beside the bare GL call it wraps
// (measured in the same run, so the ratio is what to compare across machines).
#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemSurface.h"
#include "runner/ZemRunnerImage.h"
#include "type/ZemImage.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 % 251);
    return bytes;
}

// A retained 1920 x 1080 BGRA image of one grey.
ZemImage frame()
{
    void *pixels = malloc(1920 * 1080 * 4);
    memset(pixels, 0x40, 1920 * 1080 * 4);
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, 1920, 1080, ZemImageColorDepth_8bpc, free);
    ZemImage_retain(image);
    return image;
}

// The waveform's path: a 512 x 1024 BGRA buffer handed over to a new image, then released.
void BM_MakeFromBuffer_512x1024_BGRA(benchmark::State &state)
{
    const std::vector<unsigned char> source = pattern(512 * 1024 * 4);
    for (auto _ : state) {
        state.PauseTiming();
        void *pixels = malloc(source.size());
        memcpy(pixels, source.data(), source.size());
        state.ResumeTiming();
        ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, 512, 1024, ZemImageColorDepth_8bpc, free);
        ZemImage_retain(image);
        zem::glPerform([](ZemGlContextObj) { glFinish(); });
        ZemImage_release(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_MakeFromBuffer_512x1024_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_TexSubImage_512x1024_BGRA(benchmark::State &state)
{
    const std::vector<unsigned char> source = pattern(512 * 1024 * 4);
    GLuint texture = 0;
    zem::glPerform([&](ZemGlContextObj) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 1024, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    for (auto _ : state)
        zem::glPerform([&](ZemGlContextObj) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 1024, GL_BGRA, GL_UNSIGNED_BYTE, source.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            glFinish();
        });
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &texture); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Reference_TexSubImage_512x1024_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read-back of a rendered-size frame: a record without a CPU copy asked for BGRA bytes.
void BM_GetBuffer_1920x1080_BGRA(benchmark::State &state)
{
    ZemImage image = frame();
    for (auto _ : state) {
        ZemImage reader = ZemImage_make(image->glTextureName, image->glInternalFormat, 1920, 1080);
        ZemImage_retain(reader);
        benchmark::DoNotOptimize(ZemImage_getBuffer(reader, GL_BGRA));
        ZemImage_release(reader);
    }
    ZemImage_release(image);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_GetBuffer_1920x1080_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_GetTexImage_1920x1080_BGRA(benchmark::State &state)
{
    std::vector<unsigned char> out(1920 * 1080 * 4);
    GLuint texture = 0;
    zem::glPerform([&](ZemGlContextObj) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1920, 1080, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    });
    for (auto _ : state)
        zem::glPerform([&](ZemGlContextObj) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        });
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &texture); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_Reference_GetTexImage_1920x1080_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

// Publishing a frame for another process, and reading it back as that process would.
void BM_InterprocessRoundTrip_1920x1080(benchmark::State &state)
{
    ZemImage image = frame();
    for (auto _ : state) {
        json_object *js = ZemImage_getInterprocessJson(image);
        ZemImage back = ZemImage_makeFromJson(js);
        ZemImage_retain(back);
        ZemImage_release(back);
        json_object_put(js);
    }
    ZemImage_release(image);
}
BENCHMARK(BM_InterprocessRoundTrip_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// A retained float image (the composition's output format) of that size, a gradient.
ZemImage floatFrame(int width, int height)
{
    const size_t count = static_cast<size_t>(width) * height * 4;
    auto *pixels = static_cast<float *>(malloc(count * sizeof(float)));
    for (size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<float>(i % 1021) / 1020.0f;
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, static_cast<uint64_t>(width),
                                             static_cast<uint64_t>(height), ZemImageColorDepth_32bpc, free);
    ZemImage_retain(image);
    zem::glPerform([](ZemGlContextObj) { glFinish(); });
    return image;
}

// The read path of a runner asking for a frame: the float frame published in a shared
// surface (converted to 8 bits), then, with range(2) set, copied out by the reader as RGBA
// top row first; without it the reader only looks the surface up and signals it.
void BM_SharedFloatFrame(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool copy = state.range(2) != 0;
    ZemImage image = floatFrame(width, height);
    unsigned char *rgba = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        char *json = ZemImage_getInterprocessString(image);
        if (copy) {
            uint64_t w = 0, h = 0;
            if (!ZemRunnerImage_readInterprocessJsonInto(json, &rgba, &capacity, &w, &h))
                state.SkipWithError("the frame could not be read");
        } else {
            json_object *js = json_tokener_parse(json);
            json_object *id = nullptr;
            ZemSurfaceRef surface = js && json_object_object_get_ex(js, "ioSurface", &id)
                                        ? ZemSurface_lookup(static_cast<ZemSurfaceId>(json_object_get_int64(id)))
                                        : nullptr;
            if (!surface)
                state.SkipWithError("the frame could not be looked up");
            ZemSurface_signal(surface);
            ZemSurface_release(surface);
            json_object_put(js);
        }
        free(json);
    }
    free(rgba);
    ZemImage_release(image);
}
BENCHMARK(BM_SharedFloatFrame)
    ->ArgNames({"w", "h", "copy"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reader's copy alone: one published frame read again and again (bottom-up BGRA to
// top-down RGBA).
void BM_ReaderCopy(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    ZemImage image = floatFrame(width, height);
    char *json = ZemImage_getInterprocessString(image);
    unsigned char *rgba = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        uint64_t w = 0, h = 0;
        if (!ZemRunnerImage_readInterprocessJsonInto(json, &rgba, &capacity, &w, &h))
            state.SkipWithError("the frame could not be read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
    free(rgba);
    free(json);
    ZemImage_release(image);
}
BENCHMARK(BM_ReaderCopy)->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
