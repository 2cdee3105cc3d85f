// Helpers for tests of graphics windows: recording callbacks for the maker, and the window's
// X identities and layer as tests look at them.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <vector>

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemWindow.h"
#include "library/support/ZemWindowTestSupport.h"
#include "platform/ZemHeap.h"

namespace zemtest {

// What the maker's callbacks saw, and what the draw callback hands out next.
struct Callbacks {
    std::mutex lock;
    std::vector<ZemIoSurface> next;  // handed out in order; an empty list answers none
    std::atomic<int> inits{0}, draws{0}, resizes{0};
    std::atomic<unsigned> lastWidth{0}, lastHeight{0};
    std::atomic<bool> closed{false};
    std::atomic<int> callsAfterClose{0};

    void push(ZemIoSurface surface)
    {
        std::lock_guard<std::mutex> guard(lock);
        next.push_back(surface);
    }
    static void init(void *data, float) { static_cast<Callbacks *>(data)->inits++; }
    static void updateBacking(void *, float) {}
    static void resize(void *data, unsigned width, unsigned height)
    {
        auto *c = static_cast<Callbacks *>(data);
        if (c->closed)
            c->callsAfterClose++;
        c->lastWidth = width;
        c->lastHeight = height;
        c->resizes++;
    }
    static ZemIoSurface draw(void *data)
    {
        auto *c = static_cast<Callbacks *>(data);
        if (c->closed)
            c->callsAfterClose++;
        c->draws++;
        std::lock_guard<std::mutex> guard(c->lock);
        if (c->next.empty())
            return nullptr;
        ZemIoSurface surface = c->next.front();
        c->next.erase(c->next.begin());
        return surface;
    }
};

// A new window, retained for the test (which releases it at the end).
inline ZemWindowOpenGl makeWindow(Callbacks &callbacks)
{
    ZemWindowOpenGl window =
        ZemWindowOpenGl_make(Callbacks::init, Callbacks::updateBacking, Callbacks::resize, Callbacks::draw, &callbacks);
    ZemRetain(window);
    return window;
}

inline unsigned long contentXid(ZemWindowOpenGl window)
{
    unsigned long xid = 0;
    onMain([&] {
        xid =
            ZemNativeWindow_getContentXid(ZemGraphicsWindow_getNativeWindow(static_cast<ZemGraphicsWindow *>(window)));
    });
    return xid;
}

inline unsigned long toplevelXid(ZemWindowOpenGl window)
{
    unsigned long xid = 0;
    onMain([&] {
        xid = ZemNativeWindow_getXid(ZemGraphicsWindow_getNativeWindow(static_cast<ZemGraphicsWindow *>(window)));
    });
    return xid;
}

inline ZemGraphicsLayer *layerOf(ZemWindowOpenGl window)
{
    return zem::internal::graphicsLayerOf(static_cast<ZemGraphicsWindow *>(window));
}

// Closes the window and waits until the close has finished.
inline void closeAndWait(ZemWindowOpenGl window)
{
    std::atomic<bool> finished{false};
    ZemWindowOpenGl_close(
        window, [](void *context) { static_cast<std::atomic<bool> *>(context)->store(true); }, &finished);
    EXPECT_TRUE(waitFor([&] { return finished.load(); }));
}

// Asks for frames until the draw callback has taken every surface pushed, then waits until
// the layer has drawn `count` frames in all. No further frame is asked for, so the last
// surface stays on the screen and in the layer.
inline bool drawUntil(ZemWindowOpenGl window, Callbacks &callbacks, uint64_t count)
{
    const bool taken = waitFor([&] {
        {
            std::lock_guard<std::mutex> guard(callbacks.lock);
            if (callbacks.next.empty())
                return true;
        }
        ZemWindowOpenGl_redraw(window);
        return false;
    });
    return taken && waitFor([&] { return layerOf(window)->framesDrawn.load() >= count; });
}

// Waits until the window draws no more: no draw for 30 turns of the main loop, 10 ms apart.
inline bool drawsStopped(Callbacks &callbacks)
{
    return waitFor([&] {
        const int draws = callbacks.draws.load();
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            onMain([] {});
        }
        return callbacks.draws.load() == draws;
    });
}

// Waits until the window is shown, has drawn its first frame and draws no more frames of
// its own accord (its layout has settled), so that the frames a test asks for are the only
// ones.
inline bool settle(ZemWindowOpenGl window, Callbacks &callbacks)
{
    if (!waitFor([&] { return windowGeometry(toplevelXid(window)).mapped; })) {
        ADD_FAILURE() << "the window was never mapped";
        return false;
    }
    if (!waitFor([&] {
            ZemWindowOpenGl_redraw(window);
            return callbacks.resizes.load() >= 1;
        })) {
        ADD_FAILURE() << "the window never drew its first frame";
        return false;
    }
    if (!drawsStopped(callbacks)) {
        ADD_FAILURE() << "the window never stopped drawing (" << callbacks.draws.load() << " draws)";
        return false;
    }
    return true;
}

inline int firstScreenHeight()
{
    int height = 0;
    onMain([&] { height = ZemNativeWindow_getFirstScreenHeight(); });
    return height;
}

}  // namespace zemtest
