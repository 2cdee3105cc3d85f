/*
 * Moves a window in and out of the window manager's full-screen state, watches that state, and
 * gives the frame and monitor geometry needed to fill a screen without it. The functions that take
 * a window first go through toplevelOf, which finds the top-level widget from the content widget
 * and yields null when nothing may be done. Full-screen requests are asynchronous: the query and
 * the watching function show the new state only after the window manager has acted. The watch
 * record hangs on the top-level widget and is freed with it.
 */
#include "platform/ZemNativeWindowFullScreen.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/ZemDispatch.h"
#include "platform/ZemToolkit.h"

namespace {

GtkWindow *toplevelOf(ZemNativeWindow *window)
{
    // The toolkit and thread checks come before the first toolkit call, so callers need only test
    // the result for null.
    if (!window || !ZemToolkit_isStarted() || !ZemDispatch_isMainThread())
        return nullptr;
    auto *content = static_cast<GtkWidget *>(ZemNativeWindow_getContentWidget(window));
    GtkWidget *top = content ? gtk_widget_get_toplevel(content) : nullptr;
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The function watching one window's full-screen state, owned by the top-level widget.
struct FullScreenWatch {
    void (*changed)(void *, bool) = nullptr;
    void *context = nullptr;
    // Kept so that the signal can be disconnected before the record it points to is freed.
    gulong handler = 0;
};

constexpr const char *watchKey = "zem-full-screen-watch";

gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data)
{
    auto *watch = static_cast<FullScreenWatch *>(data);
    // The event also reports other states, such as maximising; the mask lets through only real
    // full-screen changes, and the new state then tells entering from leaving.
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) && watch->changed)
        watch->changed(watch->context, (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    // FALSE lets the toolkit's other handlers see the event too.
    return FALSE;
}

GdkMonitor *monitorAt(int x, int y)
{
    GdkDisplay *display = gdk_display_get_default();
    return display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
}

}  // namespace

extern "C" {

bool ZemNativeWindow_windowManagerSupportsFullScreen(void)
{
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread())
        return false;
    GdkScreen *screen = gdk_screen_get_default();
    // The hint query below is valid only for X11 screens, so another display backend counts as
    // unsupported.
    if (!screen || !GDK_IS_X11_SCREEN(screen))
        return false;
    // The toolkit reads _NET_SUPPORTED of the window manager named by
    // _NET_SUPPORTING_WM_CHECK, and notices when that window manager goes away.
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

void ZemNativeWindow_requestFullScreen(ZemNativeWindow *window, bool fullScreen)
{
    GtkWindow *top = toplevelOf(window);
    if (!top)
        return;
    if (fullScreen)
        gtk_window_fullscreen(top);
    else
        gtk_window_unfullscreen(top);
    // Sends the buffered request now instead of when the event loop next runs; it does not wait
    // for the window manager's answer.
    gdk_display_flush(gdk_display_get_default());
}

bool ZemNativeWindow_isInWindowManagerFullScreen(ZemNativeWindow *window)
{
    GtkWindow *top = toplevelOf(window);
    GdkWindow *gdkWindow = top ? gtk_widget_get_window(GTK_WIDGET(top)) : nullptr;
    // Reads the state the toolkit last learned from the X server, so it is false before the window
    // is realized and may lag behind a fresh request.
    return gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_FULLSCREEN);
}

void ZemNativeWindow_setFullScreenFunction(ZemNativeWindow *window, void (*changed)(void *, bool), void *context)
{
    GtkWindow *top = toplevelOf(window);
    if (!top)
        return;
    auto *watch = static_cast<FullScreenWatch *>(g_object_get_data(G_OBJECT(top), watchKey));
    if (!changed) {
        if (watch) {
            // Disconnecting comes first: the handler holds a raw pointer to the record that the
            // next line deletes.
            g_signal_handler_disconnect(top, watch->handler);
            g_object_set_data(G_OBJECT(top), watchKey, nullptr);  // frees it
        }
        return;
    }
    // One record and one handler serve the window; replacing the function only changes the fields
    // below, so a state change is reported once.
    if (!watch) {
        watch = new FullScreenWatch();
        watch->handler = g_signal_connect(top, "window-state-event", G_CALLBACK(onWindowState), watch);
        g_object_set_data_full(G_OBJECT(top), watchKey, watch,
                               [](gpointer data) { delete static_cast<FullScreenWatch *>(data); });
    }
    watch->changed = changed;
    watch->context = context;
}

void ZemNativeWindow_setDecorated(ZemNativeWindow *window, bool decorated)
{
    if (GtkWindow *top = toplevelOf(window))
        gtk_window_set_decorated(top, decorated);
}

void ZemNativeWindow_setFrame(ZemNativeWindow *window, int x, int y, int width, int height)
{
    GtkWindow *top = toplevelOf(window);
    if (!top)
        return;
    gtk_window_move(top, x, y);
    // The toolkit accepts only positive sizes, so 0 or -5 becomes 1.
    gtk_window_resize(top, width > 1 ? width : 1, height > 1 ? height : 1);
    gdk_display_flush(gdk_display_get_default());
}

void ZemNativeWindow_getFrameRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height)
{
    // Stays all zero when there is no top-level or it is not realized yet.
    GdkRectangle frame{};
    GtkWindow *top = toplevelOf(window);
    if (GdkWindow *gdkWindow = top ? gtk_widget_get_window(GTK_WIDGET(top)) : nullptr)
        gdk_window_get_frame_extents(gdkWindow, &frame);
    if (x)
        *x = frame.x;
    if (y)
        *y = frame.y;
    if (width)
        *width = frame.width;
    if (height)
        *height = frame.height;
}

bool ZemNativeWindow_getVisibleScreenRect(int x, int y, int *visibleX, int *visibleY, int *width, int *height)
{
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread())
        return false;
    GdkMonitor *monitor = monitorAt(x, y);
    if (!monitor)
        return false;
    GdkRectangle geometry{}, area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The toolkit returns the nearest monitor for a point outside them all, so the point is
    // checked here. The right and bottom edges are exclusive: a monitor at x = 1920 with width
    // 1280 covers 1920 to 3199, and 3200 is refused. The outputs are left untouched on failure.
    if (x < geometry.x || y < geometry.y || x >= geometry.x + geometry.width || y >= geometry.y + geometry.height)
        return false;
    gdk_monitor_get_workarea(monitor, &area);
    if (visibleX)
        *visibleX = area.x;
    if (visibleY)
        *visibleY = area.y;
    if (width)
        *width = area.width;
    if (height)
        *height = area.height;
    return true;
}

void ZemNativeWindow_getFirstScreenOrigin(int *x, int *y)
{
    GdkRectangle geometry{};
    if (ZemToolkit_isStarted()) {
        GdkDisplay *display = gdk_display_get_default();
        GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // X may have no primary monitor set; the monitor with index 0 then stands in.
        if (!monitor && display)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor)
            gdk_monitor_get_geometry(monitor, &geometry);
    }
    if (x)
        *x = geometry.x;
    if (y)
        *y = geometry.y;
}

}  // extern "C"
