// The graphics window: a top-level window of the window toolkit whose content view shows
// the frames of its layer.
//
// Geometry inside is in points with the origin at the lower left and y growing upwards from
// the bottom of the first screen; the toolkit's root coordinates (y down from the top) are
// converted at the edge: top = H − (y + height), with H the first screen's height.
#include <cstdlib>
#include <cstring>

#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"

extern "C" const char *ZemGraphicsWindow__moduleDetails;
const char *ZemGraphicsWindow__moduleDetails =
    "{\"title\":\"ZemGraphicsWindow\",\"dependencies\":[\"ZemGraphicsLayer\",\"ZemGraphicsView\","
    "\"ZemGraphicsWindowDelegate\",\"ZemRenderedLayers\",\"ZemScreenCommon\",\"ZemWindowProperty\","
    "\"ZemWindowRecorder\",\"ZemWindowReference\",\"ZemList_ZemWindowProperty\"]}";

namespace {

using zem::internal::Rect;

constexpr int defaultHeight = 768;
constexpr int minimumSize = 5;
constexpr uint64_t windowedStyle =
    ZemGraphicsWindowStyleTitled | ZemGraphicsWindowStyleMiniaturizable | ZemGraphicsWindowStyleResizable;

void onContentChanged(void *context)
{
    auto *window = static_cast<ZemGraphicsWindow *>(context);
    // The layer redraws when its bounds change or its content is exposed.
    if (window->layer && !window->isClosed)
        window->layer->display();
}

bool onMainThread(const char *function)
{
    if (ZemDispatch_isMainThread())
        return true;
    ZemLog(__FILE__, __LINE__, function, "Error: called off the main thread; ignored.");
    return false;
}

}  // namespace

Rect ZemGraphicsWindow::currentContentRect() const
{
    int x = 0, y = 0, width = 0, height = 0;
    ZemNativeWindow_getContentRect(native, &x, &y, &width, &height);
    const int firstScreenHeight = ZemNativeWindow_getFirstScreenHeight();
    return {static_cast<double>(x), static_cast<double>(firstScreenHeight - (y + height)), static_cast<double>(width),
            static_cast<double>(height)};
}

float ZemGraphicsWindow::currentBackingScaleFactor() const
{
    return static_cast<float>(ZemNativeWindow_getScaleFactor(native));
}

namespace zem::internal {

ZemGraphicsLayer *graphicsLayerOf(ZemGraphicsWindow *window)
{
    return window ? window->layer.get() : nullptr;
}

}  // namespace zem::internal

extern "C" {

ZemGraphicsWindow *ZemGraphicsWindow_make(ZemGraphicsWindowInitCallback initCallback,
                                          ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                          ZemGraphicsWindowResizeCallback resizeCallback,
                                          ZemGraphicsWindowDrawCallback drawCallback, void *userData)
{
    if (!onMainThread(__func__) || !ZemToolkit_isStarted())
        return nullptr;

    // The content starts at the main screen's origin (its lower-left corner).
    const int width = ZemGraphicsWindowDefaultWidth > 0 ? ZemGraphicsWindowDefaultWidth : 1024;
    const int firstScreenHeight = ZemNativeWindow_getFirstScreenHeight();
    const Rect content{0, 0, static_cast<double>(width), static_cast<double>(defaultHeight)};
    ZemNativeWindow *native = ZemNativeWindow_create(static_cast<int>(content.x),
                                                     firstScreenHeight - static_cast<int>(content.y + content.height),
                                                     width, defaultHeight);
    if (!native)
        return nullptr;

    auto *window = new ZemGraphicsWindow();
    window->native = native;
    window->contentRectWhenWindowed = content;
    window->styleMaskWhenWindowed = windowedStyle;
    ZemNativeWindow_setStyle(native, false, true);
    window->cursor = 1;
    ZemNativeWindow_setMinimumContentSize(native, minimumSize, minimumSize);
    window->userResizedWindow = false;
    window->programmaticallyResizingWindow = false;
    window->constrainToScreen = true;

    char *name = ZemApp_getName();
    ZemGraphicsWindow_setTitle(window, name);
    free(name);

    window->backingScaleFactorCached = window->currentBackingScaleFactor();
    window->view = std::make_unique<ZemGraphicsView>(window);
    window->layer = std::make_shared<ZemGraphicsLayer>(window, initCallback, updateBackingCallback,
                                                       window->backingScaleFactorCached, resizeCallback, drawCallback,
                                                       userData);
    window->layer->view = window->view.get();
    window->view->layer = window->layer;
    window->contentRectCached = content;
    window->view->resetCursorRects();
    ZemNativeWindow_setContentChangedFunction(native, onContentChanged, window);
    return window;
}

void ZemGraphicsWindow_close(ZemGraphicsWindow *window)
{
    if (!window || !onMainThread(__func__) || window->isClosed)
        return;
    window->isClosed = true;
    ZemNativeWindow_setContentChangedFunction(window->native, nullptr, nullptr);
    if (window->layer)
        window->layer->close();
    if (window->oldMenu) {
        ZemApp_setMenu(window->oldMenu);
        window->oldMenu = nullptr;
    }
    ZemNativeWindow_destroy(window->native);
    window->native = nullptr;
}

void ZemGraphicsWindow_free(ZemGraphicsWindow *window)
{
    if (!window || !onMainThread(__func__))
        return;
    ZemGraphicsWindow_close(window);
    if (window->view)
        window->view->layer.reset();
    window->layer.reset();  // a redisplay still queued holds only a weak reference
    window->view.reset();
    delete window;
}

void ZemGraphicsWindow_draw(ZemGraphicsWindow *window)
{
    // The layer is the window's for its whole life, so no hop to the main thread is needed
    // to find it; the layer itself posts the redisplay there.
    if (window && window->layer)
        window->layer->draw();
}

void ZemGraphicsWindow_setTitle(ZemGraphicsWindow *window, const char *title)
{
    if (!window || !onMainThread(__func__))
        return;
    window->titleBackup = title ? title : "";
    ZemNativeWindow_setTitle(window->native, window->titleBackup.c_str());
}

const char *ZemGraphicsWindow_getTitle(ZemGraphicsWindow *window)
{
    return window ? window->titleBackup.c_str() : "";
}

void ZemGraphicsWindow_setCompositionUid(ZemGraphicsWindow *window, uint64_t compositionUid)
{
    if (window)
        window->compositionUid = compositionUid;
}

uint64_t ZemGraphicsWindow_getCompositionUid(ZemGraphicsWindow *window)
{
    return window ? window->compositionUid : 0;
}

bool ZemGraphicsWindow_isFullScreen(ZemGraphicsWindow *window)
{
    return window && window->fullScreen;
}

bool ZemGraphicsWindow_isClosed(ZemGraphicsWindow *window)
{
    return !window || window->isClosed;
}

void ZemGraphicsWindow_getContentRectCached(ZemGraphicsWindow *window, double *x, double *y, double *width,
                                            double *height)
{
    const Rect r = window ? window->contentRectCached : Rect{};
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (width)
        *width = r.width;
    if (height)
        *height = r.height;
}

float ZemGraphicsWindow_getBackingScaleFactorCached(ZemGraphicsWindow *window)
{
    return window ? window->backingScaleFactorCached : 0;
}

void ZemGraphicsWindow_setCursor(ZemGraphicsWindow *window, int cursor)
{
    if (!window || !onMainThread(__func__))
        return;
    window->cursor = cursor;
    if (window->view && !window->isClosed)
        window->view->resetCursorRects();
}

int ZemGraphicsWindow_getCursor(ZemGraphicsWindow *window)
{
    return window ? window->cursor : 0;
}

struct ZemNativeWindowImpl *ZemGraphicsWindow_getNativeWindow(ZemGraphicsWindow *window)
{
    return window ? window->native : nullptr;
}

}  // extern "C"
