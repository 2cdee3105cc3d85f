// The player's window: frames handed over by the job become surfaces of the surface pool,
// which the window's layer takes in its draw callback (the latest one each time it draws).
#include "runner/tools/play_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemWindow.h"
#include "platform/ZemApp.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"
#include "type/ZemWindowProperty.h"
#include "type/list/ZemList_ZemWindowProperty.h"

namespace zem::play {

struct Window::State {
    ZemWindowOpenGl window = nullptr;
    std::mutex lock;
    ZemIoSurface next = nullptr;  // the latest frame, not taken by the layer yet
    std::atomic<bool> closeRequested{false};
    std::vector<uint8_t> pixels;  // the frame being handed over, as the surface holds it (job's thread)
};

namespace {

void noBacking(void *, float) {}
void noResize(void *, unsigned int, unsigned int) {}

// The layer's draw callback (its draw queue): the latest frame, or none when no new one came
// (the layer then keeps showing the last).
ZemIoSurface takeNext(void *data)
{
    auto *state = static_cast<Window::State *>(data);
    std::lock_guard<std::mutex> guard(state->lock);
    ZemIoSurface surface = state->next;
    state->next = nullptr;
    return surface;
}

void onCloseRequested(void *data)
{
    static_cast<Window::State *>(data)->closeRequested.store(true);
    ZemEventLoop_wake();
}

void onClosed(void *data)
{
    static_cast<std::atomic<bool> *>(data)->store(true);
    ZemEventLoop_wake();
}

// The content's size in pixels, fixed: the frames have the composition's size, and full
// screen shows them at that size, centred.
void setFixedSize(ZemWindowOpenGl window, long width, long height)
{
    const std::string size = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                             ",\"unit\":\"pixels\"}";
    ZemList_ZemWindowProperty properties = ZemListCreate_ZemWindowProperty();
    ZemRetain(properties);
    ZemListAppendValue_ZemWindowProperty(properties, ZemWindowProperty_makeFromString(size.c_str()));
    ZemListAppendValue_ZemWindowProperty(properties, ZemWindowProperty_makeFromString("{\"resizable\":false}"));
    ZemWindowOpenGl_setProperties(window, properties);
    ZemRelease(properties);
}

}  // namespace

void Window::show(const unsigned char *rgba, uint64_t width, uint64_t height)
{
    if (!rgba || width == 0 || height == 0 || width > 65535 || height > 65535 || closeRequested())
        return;
    // Surfaces hold B, G, R, A with the bottom row first.
    state_.pixels.resize(width * height * 4);
    for (uint64_t y = 0; y < height; ++y) {
        const unsigned char *from = rgba + (height - 1 - y) * width * 4;
        uint8_t *to = state_.pixels.data() + y * width * 4;
        for (uint64_t x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    ZemIoSurface surface = nullptr;
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        unsigned int texture = 0;
        surface = ZemIoSurfacePool_use(cgl_ctx, static_cast<unsigned short>(width), static_cast<unsigned short>(height),
                                       &texture);
        if (!surface)
            return;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                        GL_BGRA, GL_UNSIGNED_BYTE, state_.pixels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glFlush();
    });
    if (!surface)
        return;
    ZemIoSurface skipped = nullptr;
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        skipped = state_.next;
        state_.next = surface;
    }
    if (skipped)
        ZemIoSurfacePool_disuse(skipped, false);
    ZemWindowOpenGl_redraw(state_.window);
}

bool Window::closeRequested() const
{
    return state_.closeRequested.load();
}

int runWithWindow(long width, long height, const std::function<int(Window &)> &job)
{
    ZemApp_init(true);
    if (!ZemToolkit_isStarted()) {
        const char *display = getenv("DISPLAY");
        if (display && *display)
            fprintf(stderr, "quellora-play: --window needs an X display, and none answers at DISPLAY=%s\n", display);
        else
            fprintf(stderr, "quellora-play: --window needs an X display, and DISPLAY is not set\n");
        return 2;
    }
    Window::State state;
    state.window = ZemWindowOpenGl_make(noBacking, noBacking, noResize, takeNext, &state);
    if (!state.window) {
        fprintf(stderr, "quellora-play: the window could not be made\n");
        return 2;
    }
    ZemRetain(state.window);
    ZemWindowOpenGl_setCloseRequestedFunction(state.window, onCloseRequested, &state);
    setFixedSize(state.window, width, height);

    Window window(state);
    std::atomic<bool> done{false}, closed{false};
    int status = 1;
    std::thread worker([&] {
        status = job(window);
        done.store(true);
        ZemEventLoop_wake();
    });
    // The window goes as soon as it is asked to close (the job ends at its next frame), or
    // when the job has ended by itself.
    bool closing = false;
    while (!done.load() || !closed.load()) {
        if (!closing && (state.closeRequested.load() || done.load())) {
            closing = true;
            ZemWindowOpenGl_close(state.window, onClosed, &closed);
        }
        ZemEventLoop_processEvent(0);
    }
    worker.join();
    ZemRelease(state.window);
    if (state.next)
        ZemIoSurfacePool_disuse(state.next, false);
    state.next = nullptr;
    // Work still queued for the main thread (the window's teardown) runs before the exit.
    for (int i = 0; i < 5; ++i)
        ZemEventLoop_processEvent(0);
    return status;
}

}  // namespace zem::play
