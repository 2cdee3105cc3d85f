// The console window facades: each call hops to the main thread, where the window toolkit
// runs, and gives console windows the same entrance and exit as graphics windows.
#include "library/ZemWindowText.h"

#include <cstdlib>
#include <cstring>

#include "platform/ZemApp.h"
#include "platform/ZemCompositionState.h"
#include "platform/ZemConsoleView.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindow.h"

namespace {

// Runs `work` on the main thread and waits; on the main thread itself it runs at once.
template <typename F>
void onMainThreadWaiting(F &&work)
{
    ZemDispatch_sync(ZemDispatchQueue_getMain(), &work, [](void *context) { (*static_cast<F *>(context))(); });
}

// The handle is the window's own address, so the cast is the whole conversion; it does not check
// that the window is still alive.
ZemWindowTextInternal *internalOf(ZemWindowText window)
{
    return static_cast<ZemWindowTextInternal *>(window);
}

// The last step of a close, called directly or when the fade ends. The window is taken off the
// screen before the release, since nothing may touch it afterwards.
void finishClosing(void *data)
{
    auto *window = internalOf(data);
    ZemWindowTextInternal_close(window);
    ZemRelease(window);  // balances the close's retain; may free the window
}

// One line on its way to the main thread. It owns the copied text but holds no reference to the
// window, which is why the receiver checks the registration first.
struct Append {
    ZemWindowTextInternal *window;
    char *text;
};

}  // namespace

extern "C" {

ZemWindowText ZemWindowText_make(void)
{
    // The composition state belongs to the calling thread, so a copy is installed on the main
    // thread while the window is made, then removed there and freed here.
    ZemCompositionState *state = zemCopyCompositionStateFromThreadLocalStorage();
    ZemWindowTextInternal *window = nullptr;
    onMainThreadWaiting([&] {
        if (state)
            zemAddCompositionStateToThreadLocalStorage(state);
        ZemApp_init(true);
        window = ZemWindowTextInternal_make();
        if (window) {
            ZemConsoleView *view = ZemWindowTextInternal_getView(window);
            // Made transparent before it is shown, so that it doesn't appear at full strength
            // before the fade in starts.
            ZemConsoleView_setOpacity(view, 0);
            ZemConsoleView_show(view);
            auto *splash = static_cast<ZemNativeWindow *>(ZemApp_splashWindow);
            if (splash)
                ZemConsoleView_orderBelowXid(view, ZemNativeWindow_getXid(splash));
            else
                ZemConsoleView_orderFront(view);
            ZemConsoleView_makeKey(view);
            ZemConsoleView_fade(view, 1, ZemApp_windowFadeSeconds, nullptr, nullptr);
        }
        if (state)
            zemRemoveCompositionStateFromThreadLocalStorage();
    });
    free(state);
    // Registering ties the window to its destructor, so the last release frees it; a failed make
    // registers nothing and returns null.
    if (window)
        ZemRegisterF(window, ZemWindowText_destroy, __FILE__, __LINE__, "ZemWindowText_make", "window");
    return window;
}

void ZemWindowText_enableTriggers(ZemWindowText window, ZemWindowTextTypedTrigger typedLine,
                                  ZemWindowTextTypedTrigger typedWord, ZemWindowTextTypedTrigger typedCharacter)
{
    if (!window)
        return;
    onMainThreadWaiting(
        [&] { ZemWindowTextInternal_enableTriggers(internalOf(window), typedLine, typedWord, typedCharacter); });
}

void ZemWindowText_disableTriggers(ZemWindowText window)
{
    if (!window)
        return;
    onMainThreadWaiting([&] { ZemWindowTextInternal_disableTriggers(internalOf(window)); });
}

void ZemWindowText_appendLine(ZemWindowText window, ZemText text)
{
    if (!window)
        return;
    // The caller's text may be gone by the time the queued block runs. If the copy fails, the line
    // is dropped.
    char *copy = strdup(text ? text : "");
    if (!copy)
        return;
    ZemDispatch_async(ZemDispatchQueue_getMain(), new Append{internalOf(window), copy}, [](void *context) {
        auto *append = static_cast<Append *>(context);
        // A window freed on the main thread meanwhile is no longer registered.
        if (ZemHeap_isRegistered(append->window))
            ZemWindowTextInternal_appendLine(append->window, append->text);
        free(append->text);
        delete append;
    });
}

void ZemWindowText_clear(ZemWindowText window)
{
    if (!window)
        return;
    ZemApp_executeOnMainThread(window, [](void *context) { ZemWindowTextInternal_clear(internalOf(context)); });
}

void ZemWindowText_close(ZemWindowText window)
{
    if (!window)
        return;
    // Keeps the window alive through the fade, which outlasts this call; both branches below end
    // in finishClosing, which gives the reference back.
    ZemRetain(window);
    onMainThreadWaiting([&] {
        ZemConsoleView *view = ZemWindowTextInternal_getView(internalOf(window));
        if (ZemConsoleView_isFullScreen(view))
            finishClosing(window);
        else
            ZemConsoleView_fade(view, 0, ZemApp_windowFadeSeconds, finishClosing, window);
    });
}

void ZemWindowText_destroy(ZemWindowText window)
{
    if (!window)
        return;
    // The last release can come from any thread, but the view and the menu must be torn down on
    // the main thread.
    ZemApp_executeOnMainThread(window, [](void *context) { ZemWindowTextInternal_free(internalOf(context)); });
}

}  // extern "C"
