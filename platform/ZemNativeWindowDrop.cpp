/*
 * Turns the toolkit's drag signals on a content widget into entered, moved, completed and exited
 * reports. One DropState hangs on the widget and is shared by the handlers. The first motion of a
 * drag asks for the URI list, its arrival reports entered, and later motions report moves with the
 * kept paths. A drop, or a leave confirmed at idle time, ends the drag and resets the state.
 */
#include "platform/ZemNativeWindowDrop.h"

#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "platform/ZemHeap.h"

namespace {

const char *const dropStateKey = "zem-drop-state";

// One per content area, owned by the widget (freed with it).
struct DropState {
    GtkWidget *widget = nullptr;
    ZemNativeWindowDropFunction dropped = nullptr;
    void *context = nullptr;
    void (*freeContext)(void *) = nullptr;

    // The drag in progress.
    bool fetching = false;  // the URIs were asked for
    bool haveList = false;  // ... and have arrived
    // Set by a leave and cleared by the next motion or drop; if it is still set when the idle
    // callback runs, the drag has really gone.
    bool leavePending = false;
    std::vector<std::string> paths;
    double x = 0, y = 0;  // the last position, window base coordinates

    ~DropState()
    {
        if (freeContext)
            freeContext(context);
    }

    void reset()
    {
        fetching = haveList = leavePending = false;
        paths.clear();
    }

    // Builds the null-terminated array afresh for each call. Its pointers borrow from paths, so
    // the receiver must copy what it wants to keep; with no usable file the array holds just the
    // null. Without a function the answer is a refusal.
    bool report(ZemNativeWindowDropStage stage)
    {
        if (!dropped)
            return false;
        std::vector<const char *> list;
        for (const std::string &path : paths)
            list.push_back(path.c_str());
        list.push_back(nullptr);
        return dropped(context, stage, list.data(), x, y);
    }

    // Widget coordinates (points, y down) to the window's base coordinates.
    void setPosition(int widgetX, int widgetY)
    {
        GtkWidget *toplevel = gtk_widget_get_toplevel(widget);
        int tx = widgetX, ty = widgetY;
        gtk_widget_translate_coordinates(widget, toplevel, widgetX, widgetY, &tx, &ty);
        GdkWindow *window = gtk_widget_get_window(toplevel);
        const int height = window ? gdk_window_get_height(window) : 0;
        x = tx;
        // Flips the axis: in a window 600 points high, a pointer 100 points below the top gets y =
        // 500. A top-level without a GDK window counts as 0 high.
        y = height - ty;
    }
};

void freeState(gpointer data)
{
    delete static_cast<DropState *>(data);
}

DropState *stateOf(GtkWidget *widget)
{
    return widget ? static_cast<DropState *>(g_object_get_data(G_OBJECT(widget), dropStateKey)) : nullptr;
}

void answer(GdkDragContext *context, bool accepted, guint time)
{
    gdk_drag_status(context, accepted ? GDK_ACTION_COPY : GdkDragAction(0), time);
}

gboolean onMotion(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time, gpointer)
{
    DropState *state = stateOf(widget);
    if (!state)
        return FALSE;
    state->leavePending = false;
    state->setPosition(x, y);
    const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE || !state->dropped) {
        // Refused without asking for the data; TRUE still tells the toolkit that this widget has
        // handled the motion.
        answer(context, false, time);
        return TRUE;
    }
    if (!state->fetching) {
        // The file list comes by a selection request; the entered stage follows its arrival.
        state->fetching = true;
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }
    if (!state->haveList)
        return TRUE;  // still waiting; the answer goes with the entered stage
    answer(context, state->report(ZemNativeWindowDrop_movedTo), time);
    return TRUE;
}

// A file URL's host names this machine: none, "localhost" or this machine's own name.
bool isThisMachine(const char *host)
{
    return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
           g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

void onDataReceived(GtkWidget *widget, GdkDragContext *context, gint, gint, GtkSelectionData *data, guint, guint time,
                    gpointer)
{
    DropState *state = stateOf(widget);
    // Takes one list per drag: data that comes after a reset, or a second time, is ignored.
    if (!state || !state->fetching || state->haveList)
        return;
    state->haveList = true;
    state->paths.clear();
    if (gchar **uris = gtk_selection_data_get_uris(data)) {
        for (gchar **uri = uris; *uri; uri++) {
            gchar *host = nullptr;
            gchar *path = g_filename_from_uri(*uri, &host, nullptr);
            if (!path)
                ZemUserLog("The dropped URL %s names no file of this machine; it is left out.", *uri);
            else if (!isThisMachine(host))
                ZemUserLog("The dropped URL %s names another host; it is left out.", *uri);
            else
                // The name's own bytes, UTF-8 or not: the URL made of it escapes them.
                state->paths.emplace_back(path);
            g_free(path);
            g_free(host);
        }
        g_strfreev(uris);
    }
    // Answers the motion that asked for the list. Entered is reported even when every URI was left
    // out, so the receiver can refuse an empty list.
    answer(context, state->report(ZemNativeWindowDrop_entered), time);
}

gboolean onLeaveIdle(gpointer data)
{
    GtkWidget *widget = static_cast<GtkWidget *>(data);
    DropState *state = stateOf(widget);
    // A drop or a newer motion has cleared the flag by now, and of several queued callbacks only
    // the first finds it set. Exited is reported only if entered was.
    if (state && state->leavePending) {
        if (state->haveList)
            state->report(ZemNativeWindowDrop_exited);
        state->reset();
    }
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

void onLeave(GtkWidget *widget, GdkDragContext *, guint, gpointer)
{
    // The toolkit signals a leave just before a drop too: the exited stage waits for an idle
    // moment, and a drop in between cancels it.
    DropState *state = stateOf(widget);
    if (!state)
        return;
    state->leavePending = true;
    // The extra reference keeps the widget, and with it the state, alive until the idle callback
    // gives it back.
    g_idle_add(onLeaveIdle, g_object_ref(widget));
}

gboolean onDrop(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time, gpointer)
{
    DropState *state = stateOf(widget);
    if (!state)
        return FALSE;
    state->leavePending = false;
    state->setPosition(x, y);
    // A drop that comes before the list has arrived fails without a report.
    const bool accepted = state->haveList && state->report(ZemNativeWindowDrop_completed);
    // The FALSE tells the source not to delete its data, even when it offered a move.
    gtk_drag_finish(context, accepted, FALSE, time);
    state->reset();
    return TRUE;
}

}  // namespace

extern "C" {

void ZemNativeWindow_setDropFunction(ZemNativeWindow *window, ZemNativeWindowDropFunction dropped, void *context,
                                     void (*freeContext)(void *context))
{
    GtkWidget *widget = static_cast<GtkWidget *>(ZemNativeWindow_getContentWidget(window));
    if (!widget) {
        if (freeContext)
            freeContext(context);
        return;
    }
    // State and handlers are attached once per widget; a later call only swaps the function and
    // its context, so no signal is handled twice.
    if (!stateOf(widget)) {
        static const GtkTargetEntry targets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0}};
        // Manual mode: every answer is ours.
        gtk_drag_dest_set(
            widget, GtkDestDefaults(0), targets, 1,
            GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK | GDK_ACTION_PRIVATE | GDK_ACTION_ASK));
        auto *state = new DropState();
        state->widget = widget;
        g_object_set_data_full(G_OBJECT(widget), dropStateKey, state, freeState);
        g_signal_connect(widget, "drag-motion", G_CALLBACK(onMotion), nullptr);
        g_signal_connect(widget, "drag-data-received", G_CALLBACK(onDataReceived), nullptr);
        g_signal_connect(widget, "drag-leave", G_CALLBACK(onLeave), nullptr);
        g_signal_connect(widget, "drag-drop", G_CALLBACK(onDrop), nullptr);
    }
    DropState *state = stateOf(widget);
    // The same context may be given again with another function; freeing it here would leave the
    // new function with a dangling pointer.
    if (state->freeContext && state->context != context)
        state->freeContext(state->context);
    state->dropped = dropped;
    state->context = context;
    state->freeContext = freeContext;
}

void *ZemNativeWindow_getDropContext(ZemNativeWindow *window)
{
    DropState *state = stateOf(static_cast<GtkWidget *>(ZemNativeWindow_getContentWidget(window)));
    return state ? state->context : nullptr;
}

}  // extern "C"
