#include "platform/ZemToolkit.h"

#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>

#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"

namespace {

enum class State { NotTried, Started, Failed };

// Written on the main thread only; read anywhere.
std::atomic<State> state{State::NotTried};
std::string displayName;

void wakeMainContext(void *)
{
    g_main_context_wakeup(nullptr);
}

// Bounds every wait of `ZemToolkit_iterate` when no other source is due.
gboolean stopWaiting(gpointer)
{
    return G_SOURCE_REMOVE;
}

bool start()
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        ZemUserLog("No display (DISPLAY is not set): windows are not available.");
        return false;
    }
    // Windows draw from their own threads on connections of their own.
    XInitThreads();
    // Quiet start-up on machines without an accessibility bus or a settings service.
    setenv("NO_AT_BRIDGE", "1", 0);
    gdk_set_allowed_backends("x11");
    // The process keeps its locale: number texts (JSON, logs) must not change with the
    // user's language because a window was opened.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) {
        ZemUserLog("The window toolkit couldn't start on display \"%s\": windows are not available.", display);
        return false;
    }
    GdkDisplay *gdkDisplay = gdk_display_get_default();
    displayName = gdkDisplay ? gdk_display_get_name(gdkDisplay) : display;
    ZemDispatch_setMainQueueWakeFunction(wakeMainContext);
    return true;
}

}  // namespace

extern "C" {

bool ZemToolkit_start(void)
{
    State current = state.load();
    if (current != State::NotTried || !ZemDispatch_isMainThread())
        return current == State::Started;
    state.store(start() ? State::Started : State::Failed);
    return state.load() == State::Started;
}

bool ZemToolkit_isStarted(void)
{
    return state.load() == State::Started;
}

void ZemToolkit_iterate(double timeoutSeconds)
{
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread())
        return;
    GMainContext *context = g_main_context_default();
    if (g_main_context_pending(context) || timeoutSeconds <= 0) {
        g_main_context_iteration(context, FALSE);
        return;
    }
    guint timer = g_timeout_add(static_cast<guint>(timeoutSeconds * 1000 + 0.5), stopWaiting, nullptr);
    g_main_context_iteration(context, TRUE);
    if (GSource *source = g_main_context_find_source_by_id(context, timer))
        g_source_destroy(source);
}

const char *ZemToolkit_getDisplayName(void)
{
    return ZemToolkit_isStarted() ? displayName.c_str() : nullptr;
}

}  // extern "C"
