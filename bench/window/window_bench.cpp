// Frames per second of a graphics window showing 1280x720 pool surfaces on a private X
// server (Mesa's software rasteriser, presented over the X connection), beside the part of
// each frame that moves the surface into the window's context: reading the pool texture
// into the surface's shared memory and uploading it into a texture of the window's context.
//
//   build/release/window_bench [--benchmark_...]
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>

#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemSurface.h"
#include "platform/ZemToolkit.h"
#include "platform/ZemWindowGlContext.h"

using namespace zemtest;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Every frame draws a fresh pool surface (the pool hands back the idle one of that size).
ZemIoSurface drawFresh(void *)
{
    ZemIoSurface surface = nullptr;
    ZemGlContext_perform(&surface, [](ZemGlContextObj cgl_ctx, void *context) {
        unsigned int texture = 0;
        *static_cast<ZemIoSurface *>(context) = ZemIoSurfacePool_use(cgl_ctx, kWidth, kHeight, &texture);
    });
    return surface;
}

void BM_WindowFrames1280x720(benchmark::State &state)
{
    Callbacks unused;
    ZemWindowOpenGl window =
        ZemWindowOpenGl_make(Callbacks::init, Callbacks::updateBacking, Callbacks::resize, drawFresh, &unused);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    ZemRetain(window);
    // One pool surface with known pixels, so that the pool's surface has been written once.
    ZemIoSurfacePool_disuse(makeSurface(kWidth, kHeight, gradientPixels(kWidth, kHeight)), false);
    ZemGraphicsLayer *layer = layerOf(window);
    waitFor([&] { return windowGeometry(toplevelXid(window)).mapped; });
    for (auto _ : state) {
        const uint64_t before = layer->framesDrawn.load();
        ZemWindowOpenGl_redraw(window);
        while (layer->framesDrawn.load() == before) {
            std::this_thread::yield();
            ZemWindowOpenGl_redraw(window);
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    closeAndWait(window);
    ZemRelease(window);
}
BENCHMARK(BM_WindowFrames1280x720)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The same surface's way into a window's context alone: no draw, no presenting.
void BM_SurfaceUploadOnly1280x720(benchmark::State &state)
{
    ZemNativeWindow *native = nullptr;
    unsigned long xid = 0;
    onMain([&] {
        native = ZemNativeWindow_create(0, 0, 64, 64);
        xid = ZemNativeWindow_getContentXid(native);
    });
    ZemWindowGlContext *context = ZemWindowGlContext_create(ZemToolkit_getDisplayName(), xid, nullptr);
    ZemIoSurface surface = makeSurface(kWidth, kHeight, gradientPixels(kWidth, kHeight));
    if (!context || !surface) {
        state.SkipWithError("no window context or surface");
        return;
    }
    for (auto _ : state) {
        ZemGlContext_perform(surface, [](ZemGlContextObj, void *data) {
            auto s = static_cast<ZemIoSurface>(data);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, ZemIoSurfacePool_getTexture(s));
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                          ZemSurface_getBaseAddress(ZemIoSurfacePool_getIOSurfaceRef(s)));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        });
        ZemWindowGlContext_makeCurrent(context);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     ZemSurface_getBaseAddress(ZemIoSurfacePool_getIOSurfaceRef(surface)));
        glFinish();
        glDeleteTextures(1, &texture);
        ZemWindowGlContext_clearCurrent(context);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ZemIoSurfacePool_disuse(surface, false);
    ZemWindowGlContext_destroy(context);
    onMain([&] { ZemNativeWindow_destroy(native); });
}
BENCHMARK(BM_SurfaceUploadOnly1280x720)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    return runWithWindowServer({.width = 1920, .height = 1080}, [] {
        if (!windowTestServer()) {
            fprintf(stderr, "window_bench: no private X server (Xvfb is not installed)\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
