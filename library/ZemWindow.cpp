// The window facades: each call hops to the main thread where the window toolkit needs it,
// carries the caller's composition state across when a window is made, and gives windows
// their entrance and exit (ordered below the splash window, faded in and out).
#include "library/ZemWindow.h"

#include <cstdlib>
#include <memory>
#include <cstring>

#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemCompositionState.h"
#include "platform/ZemHeap.h"
#include "platform/ZemWindowRegistry.h"

// Puts graphics windows behind untyped handles whose lifetime the heap counts. Making a window,
// setting properties, closing and setting the close-requested function block until their
// main-thread step has run, while the aspect-ratio calls queue their work and return, holding a
// reference until it is done. Trigger and redraw calls go straight through on the caller's thread.
// Closing and destroying are separate: a close ends by dropping its own reference, and the
// destructor registered at making takes the window out of the registry and frees it.
const char *ZemWindow__moduleDetails = "{\"title\":\"ZemWindow\",\"dependencies\":[\"ZemGraphicsWindow\"]}";

namespace {

// Runs `work` on the main thread and waits; on the main thread itself it runs at once
// (waiting for the main queue there would wait for itself).
template <typename F>
void onMainThreadWaiting(F &&work)
{
    // The address of `work` may be passed because the call returns only after the work has run.
    // Callers pass a temporary lambda: with an lvalue, F would be a reference type and the cast to
    // F* would not compile.
    ZemDispatch_sync(ZemDispatchQueue_getMain(), &work, [](void *context) { (*static_cast<F *>(context))(); });
}

// Answers a malloc'd copy, so the text does not depend on the window's own title staying
// unchanged.
char *copyTitle(void *window)
{
    return strdup(ZemGraphicsWindow_getTitle(static_cast<ZemGraphicsWindow *>(window)));
}

// Lives on the heap because the fade may end after `ZemWindowOpenGl_close` has returned;
// `finishClosing` frees it.
struct Closing {
    ZemGraphicsWindow *window;
    ZemWindowCloseCompletion completion;
    void *context;
};

void finishClosing(void *data)
{
    // Takes ownership, so this must run exactly once per Closing; a second run would free it and
    // release the window twice.
    std::unique_ptr<Closing> closing(static_cast<Closing *>(data));
    ZemGraphicsWindow_close(closing->window);
    ZemRelease(closing->window);  // balances the close's retain; may free the window
    // Runs after the release, so a completion may use the window only if someone else still holds
    // a reference.
    if (closing->completion)
        closing->completion(closing->context);
}

}  // namespace

extern "C" {

ZemWindowOpenGl ZemWindowOpenGl_make(ZemGraphicsWindowInitCallback initCallback,
                                     ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                     ZemGraphicsWindowResizeCallback resizeCallback,
                                     ZemGraphicsWindowDrawCallback drawCallback, void *userData)
{
    // Copied before the hop, because thread-local storage read on the main thread would not be the
    // caller's.
    ZemCompositionState *state = zemCopyCompositionStateFromThreadLocalStorage();
    ZemGraphicsWindow *window = nullptr;
    onMainThreadWaiting([&] {
        if (state)
            zemAddCompositionStateToThreadLocalStorage(state);
        ZemApp_init(true);
        window = ZemGraphicsWindow_make(initCallback, updateBackingCallback, resizeCallback, drawCallback, userData);
        if (window) {
            // 0 stands for a window made without a composition state.
            ZemGraphicsWindow_setCompositionUid(window, state ? zemGetCompositionUniqueIdentifier(state) : 0);
            ZemNativeWindow *native = ZemGraphicsWindow_getNativeWindow(window);
            // Must precede the show, or the window would appear before its fade-in starts.
            ZemNativeWindow_setOpacity(native, 0);
            ZemNativeWindow_show(native);
            auto *splash = static_cast<ZemNativeWindow *>(ZemApp_splashWindow);
            if (splash)
                ZemNativeWindow_orderBelow(native, splash);
            else
                ZemNativeWindow_orderFront(native);
            ZemNativeWindow_makeKey(native);
            ZemNativeWindow_fade(native, 1, ZemApp_windowFadeSeconds, nullptr, nullptr);
        }
        if (state)
            zemRemoveCompositionStateFromThreadLocalStorage();
    });
    // The block above has finished and taken the state out of thread-local storage, so no pointer
    // to it stays there; freeing null does nothing.
    free(state);
    if (window) {
        ZemRegisterF(window, ZemWindowOpenGl_destroy, __FILE__, __LINE__, "ZemWindowOpenGl_make", "window");
        const ZemWindowRegistryFunctions functions{copyTitle};
        ZemWindowRegistry_add(window, &functions);
    }
    return window;
}

void ZemWindowOpenGl_enableTriggers(ZemWindowOpenGl window, ZemGraphicsWindowUpdatedTrigger updatedWindow)
{
    ZemGraphicsWindow_enableUpdatedWindowTrigger(static_cast<ZemGraphicsWindow *>(window), updatedWindow);
}

void ZemWindowOpenGl_enableTriggers_deprecated(ZemWindowOpenGl window, ZemGraphicsWindowShowedTrigger showedWindow,
                                               ZemGraphicsWindowRequestedFrameTrigger requestedFrame)
{
    ZemGraphicsWindow_enableShowedWindowTrigger(static_cast<ZemGraphicsWindow *>(window), showedWindow, requestedFrame);
}

void ZemWindowOpenGl_disableTriggers(ZemWindowOpenGl window)
{
    ZemGraphicsWindow_disableTriggers(static_cast<ZemGraphicsWindow *>(window));
}

void ZemWindowOpenGl_redraw(ZemWindowOpenGl window)
{
    ZemGraphicsWindow_draw(static_cast<ZemGraphicsWindow *>(window));
}

void ZemWindowOpenGl_setProperties(ZemWindowOpenGl window, struct ZemList_ZemWindowProperty_struct *properties)
{
    if (!window || !properties)
        return;
    // Waiting lets the borrowed list be used without a copy.
    onMainThreadWaiting(
        [&] { ZemGraphicsWindow_setProperties(static_cast<ZemGraphicsWindow *>(window), properties); });
}

void ZemWindowOpenGl_setAspectRatio(ZemWindowOpenGl window, uint32_t width, uint32_t height)
{
    if (!window)
        return;
    struct Request {
        ZemGraphicsWindow *window;
        uint32_t width, height;
    };
    // The caller may release its handle before the queued block runs; the block's release balances
    // this retain.
    ZemRetain(window);
    ZemDispatch_async(ZemDispatchQueue_getMain(), new Request{static_cast<ZemGraphicsWindow *>(window), width, height},
                      [](void *context) {
                          std::unique_ptr<Request> request(static_cast<Request *>(context));
                          ZemGraphicsWindow_setAspectRatio(request->window, request->width, request->height);
                          ZemRelease(request->window);
                      });
}

void ZemWindowOpenGl_unlockAspectRatio(ZemWindowOpenGl window)
{
    if (!window)
        return;
    ZemRetain(window);
    // The window pointer is all the block needs, so it serves as the context itself, with no
    // request to allocate.
    ZemDispatch_async(ZemDispatchQueue_getMain(), window, [](void *context) {
        ZemGraphicsWindow_unlockAspectRatio(static_cast<ZemGraphicsWindow *>(context));
        ZemRelease(context);
    });
}

void ZemWindowOpenGl_close(ZemWindowOpenGl window, ZemWindowCloseCompletion completion, void *context)
{
    if (!window)
        return;
    auto *graphicsWindow = static_cast<ZemGraphicsWindow *>(window);
    ZemRetain(window);
    // No frame request reaches a window that is fading out to close.
    ZemGraphicsWindow_disableTriggers(graphicsWindow);
    auto *closing = new Closing{graphicsWindow, completion, context};
    onMainThreadWaiting([&] {
        ZemNativeWindow *native = ZemGraphicsWindow_getNativeWindow(graphicsWindow);
        // Exactly one branch hands `closing` on. In the direct one, the completion has already run
        // when the close returns, so a caller must not hold a lock that the completion takes.
        if (ZemGraphicsWindow_isFullScreen(graphicsWindow) || !native)
            finishClosing(closing);
        else
            ZemNativeWindow_fade(native, 0, ZemApp_windowFadeSeconds, finishClosing, closing);
    });
}

void ZemWindowOpenGl_setCloseRequestedFunction(ZemWindowOpenGl window, void (*requested)(void *context),
                                               void *context)
{
    if (!window)
        return;
    onMainThreadWaiting([&] {
        ZemGraphicsWindow_setCloseRequestedFunction(static_cast<ZemGraphicsWindow *>(window), requested, context);
    });
}

// Can run inside `finishClosing`, when the close held the last reference.
void ZemWindowOpenGl_destroy(ZemWindowOpenGl window)
{
    if (!window)
        return;
    // References read from outside stop naming the window before it goes.
    ZemWindowRegistry_remove(window);
    ZemApp_executeOnMainThread(
        window, [](void *context) { ZemGraphicsWindow_free(static_cast<ZemGraphicsWindow *>(context)); });
}

}  // extern "C"
