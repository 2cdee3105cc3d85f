/*
 * Answers size, position, focus, full-screen and screen queries about a graphics window from an
 * untyped reference, which is cast straight back to the window's address. Size, position and
 * screen are read by a lambda run on the main thread, which writes into locals of the waiting
 * getter; the getter then returns them or copies them out. The aspect ratio is built on the size
 * getter, while focus and full screen are asked directly on the calling thread.
 */
#include "library/ZemWindowReferenceGetters.h"

#include <cmath>

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemScreenCommon.h"
#include "platform/ZemApp.h"
#include "platform/ZemWindowGeometry.h"

namespace {

// Passes the address of the caller's closure and copies nothing, so it relies on the call
// returning only after the work has run; the lambdas capture locals by reference.
template <typename F>
void onMainThread(F &&work)
{
    ZemApp_executeOnMainThread(&work, [](void *context) { (*static_cast<F *>(context))(); });
}

}  // namespace

extern "C" {

void ZemWindowReference_getContentSize(ZemWindowReference reference, int64_t *pixelsWide, int64_t *pixelsHigh,
                                       float *backingScaleFactor)
{
    // These zeros are the answer for a null reference, which skips the hop altogether.
    int64_t width = 0, height = 0;
    float scale = 0;
    if (auto *window = static_cast<ZemGraphicsWindow *>(reference)) {
        onMainThread([&] {
            const double backing = window->currentBackingScaleFactor();
            // The product is cut, not rounded: 100.3 points at scale 2 give 200.6, reported as 200
            // pixels.
            width = static_cast<int64_t>(std::trunc(window->contentRectCached.width * backing));
            height = static_cast<int64_t>(std::trunc(window->contentRectCached.height * backing));
            // The size uses the scale asked for just now, but this is the cached one, so the two
            // can disagree until the cache catches up.
            scale = window->backingScaleFactorCached;
        });
    }
    if (pixelsWide)
        *pixelsWide = width;
    if (pixelsHigh)
        *pixelsHigh = height;
    if (backingScaleFactor)
        *backingScaleFactor = scale;
}

double ZemWindowReference_getAspectRatio(ZemWindowReference window)
{
    int64_t width = 0, height = 0;
    ZemWindowReference_getContentSize(window, &width, &height, nullptr);
    return height ? static_cast<double>(width) / static_cast<double>(height) : 0;
}

ZemPoint2d ZemWindowReference_getPosition(ZemWindowReference reference)
{
    ZemPoint2d position{};
    auto *window = static_cast<ZemGraphicsWindow *>(reference);
    onMainThread([&] {
        const double firstScreenHeight = ZemWindowGeometry_getFirstScreenHeight(ZemWindowGeometry_getSpace());
        const zem::internal::Rect content =
            window && !window->isClosed ? window->currentContentRect() : zem::internal::Rect{};
        position.x = static_cast<float>(content.x);
        // Window coordinates grow upwards from the bottom, so the top edge is y + height: with a
        // first screen 900 high, y 200 and height 300, the result is 900 - 200 - 300 = 400. A
        // closed window is treated like a null one.
        position.y = static_cast<float>(firstScreenHeight - content.y - content.height);
    });
    return position;
}

bool ZemWindowReference_isFocused(ZemWindowReference window)
{
    return zem::internal::mainGraphicsWindow() == window;
}

bool ZemWindowReference_isFullscreen(ZemWindowReference window)
{
    return ZemGraphicsWindow_isFullScreen(static_cast<ZemGraphicsWindow *>(window));
}

ZemScreen ZemWindowReference_getScreen(ZemWindowReference reference)
{
    auto *window = static_cast<ZemGraphicsWindow *>(reference);
    if (!window)
        return ZemScreen{};
    unsigned long output = 0;
    onMainThread([&] {
        if (!window->isClosed)
            output = ZemNativeWindow_getScreenOutput(window->native);
    });
    // Output 0 means the window is closed or no output was found for it; both fall back to the
    // primary screen, unlike a null reference, which returned earlier.
    return output ? ZemScreen_makeFromDisplayId(static_cast<ZemInteger>(output)) : ZemScreen_getPrimary();
}

}  // extern "C"
