/*
 * Wraps a GTK top-level window, with a drawing area on an X window of its own inside it, behind
 * plain C functions. GTK signals reach the handlers of the anonymous namespace, which record the
 * new state in the window's record and pass the event on to the function its owner has set. Size
 * changes and exposures are passed on later, from one idle call each; moves, keys, focus changes
 * and close requests are passed on from inside the signal. Most public functions first ask
 * `usable` and otherwise do nothing or answer a neutral value. The record starts in
 * `ZemNativeWindow_create` and must not be used after `ZemNativeWindow_destroy`, which detaches
 * handlers and idle calls before freeing it.
 */
#include "platform/ZemNativeWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/ZemTopLevelStacking_internal.h"
#include "platform/ZemWidgetFade_internal.h"

#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"
#include "platform/ZemWindowGeometry.h"

// The address of this record is the user data of every signal handler and idle source made here,
// so it must not move and must outlive them all. The function pointers may be null, and their
// contexts are borrowed.
struct ZemNativeWindowImpl {
    GtkWidget *window = nullptr;   // the top-level GtkWindow (one reference held)
    GtkWidget *content = nullptr;  // its drawing area, on a native X child window
    ZemNativeWindowFunction changed = nullptr;
    void *changedContext = nullptr;
    // Zero means that no call is queued; this is what merges several changes into one call.
    guint changedIdle = 0;  // a pending call of `changed`
    ZemNativeWindowFunction exposed = nullptr;
    void *exposedContext = nullptr;
    guint exposedIdle = 0;
    void (*keyPressed)(void *, unsigned, unsigned) = nullptr;
    void *keyContext = nullptr;
    void (*focusChanged)(void *, bool) = nullptr;
    void *focusContext = nullptr;
    // Kept from the last focus event, not asked of the toolkit.
    bool focused = false;
    ZemNativeWindowFunction movedFunction = nullptr;
    void *movedContext = nullptr;
    ZemNativeWindowFunction closeRequested = nullptr;
    void *closeRequestedContext = nullptr;
    // INT_MIN marks a window that has had no configure event yet: `onConfigure` then reports no
    // move, and the last configured rectangle is taken from the toolkit instead.
    int x = INT_MIN, y = INT_MIN;  // the last position seen
    int configuredWidth = 0, configuredHeight = 0;  // the last size configured
    // Zero when no request is outstanding. `setStyle` prefers this size to the current one, which
    // may still be the old one just after a resize.
    int askedWidth = 0, askedHeight = 0;  // a content size asked for and not configured yet
    int minWidth = 0, minHeight = 0;  // the size hints
    // Width divided by height; 0 leaves the shape free.
    double aspectRatio = 0;
    bool mapped = false;
    bool wantsFocus = false;  // focus asked for before the window was viewable

    // The running fade, if any.
    zem::internal::WidgetFade fade;
};

namespace {

// The tests run left to right, so null is caught before the record is read. Callers rely on the
// main-thread test because neither GTK nor this record is protected by a lock.
bool usable(ZemNativeWindow *window)
{
    return window && window->window && ZemToolkit_isStarted() && ZemDispatch_isMainThread();
}

gboolean callChanged(gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    // Cleared before the call, so that the function may cause a new call to be queued. Nothing
    // reads the record after the function returns, so the function may even destroy the window.
    window->changedIdle = 0;
    if (window->changed)
        window->changed(window->changedContext);
    return G_SOURCE_REMOVE;
}

// Size changes and exposures arrive inside the toolkit's layout and paint cycles; the
// caller's function runs once afterwards, however many arrived.
void scheduleChanged(ZemNativeWindow *window)
{
    // A change that comes while no function is set is not kept for later. The function and its
    // context are read when the idle call runs, not when it is queued.
    if (window->changed && !window->changedIdle)
        window->changedIdle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, callChanged, window, nullptr);
}

void onContentAllocated(GtkWidget *, GdkRectangle *, gpointer data)
{
    scheduleChanged(static_cast<ZemNativeWindow *>(data));
}

gboolean callExposed(gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    window->exposedIdle = 0;
    if (window->exposed)
        window->exposed(window->exposedContext);
    return G_SOURCE_REMOVE;
}

// The content is drawn by the caller's GL context: the toolkit paints nothing there, and
// the caller draws again once the paint cycle is over.
gboolean onContentDraw(GtkWidget *, cairo_t *, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    if (window->exposed && !window->exposedIdle)
        window->exposedIdle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, callExposed, window, nullptr);
    // TRUE ends the handling of the draw signal here.
    return TRUE;
}

// Windows never close themselves: a close asked for (the window manager's close) is passed
// to the owner, who closes the window when it will.
gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    if (window->closeRequested)
        window->closeRequested(window->closeRequestedContext);
    // TRUE keeps GTK from its default answer to a close request, which is to destroy the widget
    // while this record still points to it.
    return TRUE;
}

// Both callers make sure the window is mapped first: X refuses the input focus to a window that is
// not viewable.
void focusNow(ZemNativeWindow *window)
{
    zem::internal::focusTopLevelWithoutRaising(window->window);
}

gboolean onMap(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    window->mapped = true;
    if (window->wantsFocus) {
        // The request is used up by the first map, so hiding and showing the window later does not
        // take the focus again.
        window->wantsFocus = false;
        focusNow(window);
    }
    return FALSE;
}

// Every key press is consumed, with or without a function set, so GTK's own key handling (moving
// the focus, activating widgets) does not run. The key value is lowercased and Shift is told
// separately: Ctrl+Shift+Q arrives as `q` with the Shift and Command bits. X gives the modifiers
// as they were just before the event, so pressing Shift alone reports no Shift bit.
gboolean onKeyPress(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    if (!window->keyPressed)
        return TRUE;
    unsigned modifiers = 0;
    if (event->state & GDK_SHIFT_MASK)
        modifiers |= ZemNativeWindowModifierShift;
    if (event->state & GDK_CONTROL_MASK)
        modifiers |= ZemNativeWindowModifierCommand;
    if (event->state & GDK_MOD1_MASK)
        modifiers |= ZemNativeWindowModifierOption;
    window->keyPressed(window->keyContext, gdk_keyval_to_lower(event->keyval), modifiers);
    return TRUE;
}

// Serves both focus-in and focus-out; `event->in` tells them apart. The state is stored before the
// call, so `ZemNativeWindow_hasFocus` already gives the new answer inside the function.
gboolean onFocus(GtkWidget *, GdkEventFocus *event, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    window->focused = event->in != 0;
    if (window->focusChanged)
        window->focusChanged(window->focusContext, window->focused);
    return FALSE;
}

gboolean onConfigure(GtkWidget *, GdkEventConfigure *event, gpointer data)
{
    auto *window = static_cast<ZemNativeWindow *>(data);
    // Without a window manager the event's position is relative to the root already; with
    // one it may be relative to the frame, so the origin is asked for.
    int x = event->x, y = event->y;
    if (GdkWindow *gdkWindow = gtk_widget_get_window(window->window))
        gdk_window_get_origin(gdkWindow, &x, &y);
    // The first event only sets the starting position. Both comparisons must be made before `x`
    // and `y` are overwritten below.
    const bool first = window->x == INT_MIN;
    const bool moved = x != window->x || y != window->y;
    window->x = x;
    window->y = y;
    window->configuredWidth = event->width;
    window->configuredHeight = event->height;
    // Only an event with exactly the asked size settles the request. After asking for 800×600, an
    // event of 640×480 (an earlier size, say) leaves it outstanding.
    if (event->width == window->askedWidth && event->height == window->askedHeight)
        window->askedWidth = window->askedHeight = 0;
    if (moved && !first && window->movedFunction)
        window->movedFunction(window->movedContext);
    // FALSE lets GTK handle the event too; it needs it to lay out the content at the new size.
    return FALSE;
}

// From here on `ZemNativeWindow_makeKey` waits for the next map again.
gboolean onUnmap(GtkWidget *, GdkEvent *, gpointer data)
{
    static_cast<ZemNativeWindow *>(data)->mapped = false;
    return FALSE;
}

GdkWindow *contentGdkWindow(ZemNativeWindow *window)
{
    return window->content ? gtk_widget_get_window(window->content) : nullptr;
}

// The toolkit takes all size hints in one call: minimum size and aspect ratio together.
void applyGeometryHints(ZemNativeWindow *window)
{
    // Each call replaces all hints given before, so the setters store their value in the record
    // and come here to send the full set. With neither value set the mask is 0, which lifts the
    // earlier hints.
    GdkGeometry hints{};
    int mask = 0;
    if (window->minWidth > 0 || window->minHeight > 0) {
        hints.min_width = window->minWidth;
        hints.min_height = window->minHeight;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (window->aspectRatio > 0) {
        // Equal limits pin the ratio to a single value.
        hints.min_aspect = hints.max_aspect = window->aspectRatio;
        mask |= GDK_HINT_ASPECT;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// A new scale factor changes the number of pixels behind the content even when its size in toolkit
// units stays the same, so it is reported as a content change.
void onScaleFactorChanged(GObject *, GParamSpec *, gpointer data)
{
    scheduleChanged(static_cast<ZemNativeWindow *>(data));
}

// A CARDINAL[4] property of the top-level window (left, right, top, bottom), in pixels.
bool readFrameExtents(GdkWindow *gdkWindow, long extents[4])
{
    GdkDisplay *display = gdk_window_get_display(gdkWindow);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The window may be gone on the server by now, and an X error outside a trap ends the process.
    // The property request waits for its reply, so its error arrives before the trap is popped.
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(gdkWindow),
                                          gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                                          False, XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    // A missing property is still a Success, but with type None, so the type and count must be
    // checked too. When this answers false, `extents` is left as the caller set it.
    const bool ok = status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data;
    if (ok)
        memcpy(extents, data, sizeof(long) * 4);
    if (data)
        XFree(data);
    return ok;
}

}  // namespace

extern "C" {

// Returns a hidden window that the caller owns and ends with `ZemNativeWindow_destroy`. The
// position is that of the frame's corner, the size that of the content.
ZemNativeWindow *ZemNativeWindow_create(int x, int y, int width, int height)
{
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread()) {
        ZemUserLog("Error: windows can only be made on the main thread once the window toolkit runs.");
        return nullptr;
    }
    auto *window = new ZemNativeWindowImpl();
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps a reference of its own to a top-level window until it is destroyed; this one keeps
    // the pointer valid up to the unref in `ZemNativeWindow_destroy`.
    g_object_ref_sink(window->window);
    // Makes later moves refer to the top-left corner of the frame; `ZemNativeWindow_moveContentTo`
    // subtracts the frame's extents on that ground.
    gtk_window_set_gravity(GTK_WINDOW(window->window), GDK_GRAVITY_NORTH_WEST);
    gtk_window_set_default_size(GTK_WINDOW(window->window), width, height);
    gtk_window_move(GTK_WINDOW(window->window), x, y);
    g_signal_connect(window->window, "delete-event", G_CALLBACK(onDelete), window);
    g_signal_connect(window->window, "map-event", G_CALLBACK(onMap), window);
    g_signal_connect(window->window, "unmap-event", G_CALLBACK(onUnmap), window);
    g_signal_connect(window->window, "key-press-event", G_CALLBACK(onKeyPress), window);
    g_signal_connect(window->window, "configure-event", G_CALLBACK(onConfigure), window);
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(onFocus), window);
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(onFocus), window);

    window->content = gtk_drawing_area_new();
    gtk_widget_set_app_paintable(window->content, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(window->content, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_set_can_focus(window->content, TRUE);
    // Pointer input reaches the pointer monitors (platform/ZemPointerEvents.h) through the
    // toolkit's event hook; the content must ask the server for it.
    gtk_widget_add_events(window->content, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                               GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(window->content, "size-allocate", G_CALLBACK(onContentAllocated), window);
    g_signal_connect(window->window, "notify::scale-factor", G_CALLBACK(onScaleFactorChanged), window);
    g_signal_connect(window->content, "draw", G_CALLBACK(onContentDraw), window);
    gtk_container_add(GTK_CONTAINER(window->window), window->content);

    // Realizing makes the windows without mapping them, so the content's X id can be had before
    // the first show.
    gtk_widget_realize(window->window);
    gtk_widget_realize(window->content);
    GdkWindow *content = gtk_widget_get_window(window->content);
    // GDK may keep a child window on its own side only, with no X window behind it; this forces a
    // real one, which `ZemNativeWindow_getContentXid` needs.
    if (!content || !gdk_window_ensure_native(content)) {
        ZemUserLog("Error: the window's content area couldn't get an X window of its own.");
        ZemNativeWindow_destroy(window);
        return nullptr;
    }
    // Only the content is marked visible; it appears once the top-level window is shown.
    gtk_widget_show(window->content);
    return window;
}

// Not guarded by `usable`: the record is freed in any case. The order matters: the fade ends while
// its widget still exists, the idle sources go because they hold this address, and the handlers
// are disconnected before the widget is destroyed, since destruction itself emits signals. The
// owner's functions are cleared so that a late event finds none to call.
void ZemNativeWindow_destroy(ZemNativeWindow *window)
{
    if (!window)
        return;
    if (window->fade.running())
        window->fade.finish();
    if (window->changedIdle) {
        g_source_remove(window->changedIdle);
        window->changedIdle = 0;
    }
    window->changed = nullptr;
    if (window->exposedIdle) {
        g_source_remove(window->exposedIdle);
        window->exposedIdle = 0;
    }
    window->exposed = nullptr;
    window->keyPressed = nullptr;
    window->focusChanged = nullptr;
    window->movedFunction = nullptr;
    window->closeRequested = nullptr;
    if (window->window) {
        g_signal_handlers_disconnect_by_data(window->window, window);
        if (window->content)
            g_signal_handlers_disconnect_by_data(window->content, window);
        // Takes the content along as its child; `content` has no reference of its own to give
        // back.
        gtk_widget_destroy(window->window);
        g_object_unref(window->window);
        // Let the server see the destruction now: the caller may look at the screen next.
        gdk_display_flush(gdk_display_get_default());
    }
    delete window;
}

void ZemNativeWindow_setTitle(ZemNativeWindow *window, const char *title)
{
    if (usable(window))
        gtk_window_set_title(GTK_WINDOW(window->window), title ? title : "");
}

void ZemNativeWindow_setStyle(ZemNativeWindow *window, bool closable, bool resizable)
{
    if (!usable(window))
        return;
    gtk_window_set_deletable(GTK_WINDOW(window->window), closable);
    // The toolkit gives a window that may not be resized its content's natural size, or its
    // default size when that is larger: the content asks for the size it has (or was last
    // asked to take), and the default size goes, so that the window keeps that size.
    if (!resizable) {
        // After a resize from 640×480 to 800×600 that is not configured yet, the toolkit could
        // still answer 640×480; the asked size keeps the window from being fixed at the old one.
        int width = window->askedWidth, height = window->askedHeight;
        if (width <= 0 || height <= 0)
            gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
        gtk_window_set_default_size(GTK_WINDOW(window->window), -1, -1);
        gtk_widget_set_size_request(window->content, width, height);
    } else {
        // Drops the fixed request, which would otherwise stay as the smallest size the user can
        // reach.
        gtk_widget_set_size_request(window->content, -1, -1);
    }
    gtk_window_set_resizable(GTK_WINDOW(window->window), resizable);
}

// Zero or less in both directions takes the minimum away.
void ZemNativeWindow_setMinimumContentSize(ZemNativeWindow *window, int width, int height)
{
    if (!usable(window))
        return;
    window->minWidth = width;
    window->minHeight = height;
    applyGeometryHints(window);
}

void ZemNativeWindow_setOpacity(ZemNativeWindow *window, double opacity)
{
    if (usable(window))
        gtk_widget_set_opacity(window->window, zem::internal::WidgetFade::clamp(opacity));
}

double ZemNativeWindow_getOpacity(ZemNativeWindow *window)
{
    return usable(window) ? gtk_widget_get_opacity(window->window) : 0;
}

// `done` is called even when no fade can start, at once and before this returns, so a caller that
// waits for it is not left waiting.
void ZemNativeWindow_fade(ZemNativeWindow *window, double target, double seconds, ZemNativeWindowFunction done,
                          void *context)
{
    if (!usable(window)) {
        if (done)
            done(context);
        return;
    }
    window->fade.begin(window->window, target, seconds, done, context);
}

bool ZemNativeWindow_setCursorNamed(ZemNativeWindow *window, const char *name)
{
    GdkWindow *content = usable(window) ? contentGdkWindow(window) : nullptr;
    if (!content || !name)
        return false;
    GdkCursor *cursor = gdk_cursor_new_from_name(gdk_window_get_display(content), name);
    if (!cursor) {
        ZemUserLog("Error: the cursor theme has no cursor \"%s\".", name);
        return false;
    }
    // GDK takes its own reference to the cursor, so the one made here is dropped right after. The
    // cursor belongs to the content, not to the whole top-level window.
    gdk_window_set_cursor(content, cursor);
    g_object_unref(cursor);
    gdk_display_flush(gdk_window_get_display(content));
    return true;
}

// `pixels` holds rows with no padding, top row first, in cairo's ARGB32 layout (premultiplied,
// native byte order), since they are copied unconverted. A 32×32 image is read as 32 rows of 128
// bytes, 4096 in all.
bool ZemNativeWindow_setCursorImage(ZemNativeWindow *window, const uint8_t *pixels, int width, int height, int hotX,
                                    int hotY)
{
    GdkWindow *content = usable(window) ? contentGdkWindow(window) : nullptr;
    if (!content || !pixels || width <= 0 || height <= 0)
        return false;
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    cairo_surface_flush(image);
    unsigned char *data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Copied row by row because the stride is cairo's choice. The casts make the offsets `size_t`
    // products, so a large image does not overflow `int`.
    for (int row = 0; row < height; ++row)
        memcpy(data + static_cast<size_t>(row) * stride, pixels + static_cast<size_t>(row) * width * 4,
               static_cast<size_t>(width) * 4);
    // Cairo must be told of pixels written behind its back, or it may go on using what it had
    // cached.
    cairo_surface_mark_dirty(image);
    GdkCursor *cursor = gdk_cursor_new_from_surface(gdk_window_get_display(content), image, hotX, hotY);
    cairo_surface_destroy(image);
    if (!cursor) {
        ZemUserLog("Error: a %dx%d cursor couldn't be made.", width, height);
        return false;
    }
    gdk_window_set_cursor(content, cursor);
    g_object_unref(cursor);
    gdk_display_flush(gdk_window_get_display(content));
    return true;
}

void ZemNativeWindow_show(ZemNativeWindow *window)
{
    if (!usable(window))
        return;
    gtk_widget_show(window->window);
    // Sends the request without waiting for the answer: the window counts as mapped only once
    // `onMap` has run.
    gdk_display_flush(gdk_display_get_default());
}

void ZemNativeWindow_orderFront(ZemNativeWindow *window)
{
    if (!usable(window))
        return;
    zem::internal::raiseTopLevel(window->window);
}

void ZemNativeWindow_orderBelow(ZemNativeWindow *window, ZemNativeWindow *sibling)
{
    if (!usable(window) || !usable(sibling) || window == sibling)
        return;
    GdkWindow *gdkSibling = gtk_widget_get_window(sibling->window);
    if (gdkSibling)
        zem::internal::restackTopLevelBelow(window->window, GDK_WINDOW_XID(gdkSibling));
}

// May be called before the window is shown: the wish is remembered and `onMap` carries it out.
// Several early calls still give one focus request.
void ZemNativeWindow_makeKey(ZemNativeWindow *window)
{
    if (!usable(window))
        return;
    if (window->mapped)
        focusNow(window);
    else
        window->wantsFocus = true;
}

// The position is the content's origin on the root window. Each output may be null, and an
// unusable window gives four zeros.
void ZemNativeWindow_getContentRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height)
{
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (usable(window)) {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(window->content, &allocation);
        rw = allocation.width;
        rh = allocation.height;
        // Before the first layout the allocation is a 1×1 placeholder, so the window's own size is
        // used: a window made at 640×480 and not shown yet answers 640×480.
        if (!gtk_widget_get_mapped(window->window) || rw <= 1 || rh <= 1)
            gtk_window_get_size(GTK_WINDOW(window->window), &rw, &rh);
        if (GdkWindow *content = contentGdkWindow(window))
            gdk_window_get_origin(content, &rx, &ry);
    }
    if (x)
        *x = rx;
    if (y)
        *y = ry;
    if (width)
        *width = rw;
    if (height)
        *height = rh;
}

int ZemNativeWindow_getScaleFactor(ZemNativeWindow *window)
{
    return usable(window) ? gtk_widget_get_scale_factor(window->window) : 1;
}

// The XRandR output id of the monitor the window is on, or 0. The type check is needed because the
// output can be asked only of an X11 monitor.
unsigned long ZemNativeWindow_getScreenOutput(ZemNativeWindow *window)
{
    GdkWindow *gdkWindow = usable(window) ? gtk_widget_get_window(window->window) : nullptr;
    if (!gdkWindow)
        return 0;
    GdkMonitor *monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdkWindow), gdkWindow);
    return monitor && GDK_IS_X11_MONITOR(monitor) ? gdk_x11_monitor_get_output(monitor) : 0;
}

int ZemNativeWindow_getFirstScreenHeight(void)
{
    return static_cast<int>(ZemWindowGeometry_getFirstScreenHeight(ZemWindowGeometry_getSpace()));
}

void ZemNativeWindow_moveContentTo(ZemNativeWindow *window, int x, int y)
{
    if (!usable(window))
        return;
    // The window's reference point is its frame's top-left corner (north-west gravity). X
    // places windows at 16-bit coordinates (in pixels): a point beyond them would wrap
    // around, so it is taken to the nearest one X can place.
    int left = 0, top = 0;
    ZemNativeWindow_getFrameExtents(window, &left, nullptr, &top, nullptr);
    const long scale = std::max(1, gtk_widget_get_scale_factor(window->window));
    // The limits are in toolkit units: at scale 2 they are -16384 and 16383, so x = 20000 becomes
    // 16383. With a 30-unit title bar, y = 100 puts the frame at 70 and the content at 100.
    const long lowest = INT16_MIN / scale, highest = INT16_MAX / scale;
    gtk_window_move(GTK_WINDOW(window->window), static_cast<int>(std::clamp(long(x) - left, lowest, highest)),
                    static_cast<int>(std::clamp(long(y) - top, lowest, highest)));
    gdk_display_flush(gdk_display_get_default());
}

void ZemNativeWindow_resizeContent(ZemNativeWindow *window, int width, int height)
{
    if (!usable(window) || width <= 0 || height <= 0)
        return;
    // Stays set until `onConfigure` sees this very size.
    window->askedWidth = width;
    window->askedHeight = height;
    // A window that is not resizable follows its content's size request, so `gtk_window_resize`
    // alone would not change it.
    if (!gtk_window_get_resizable(GTK_WINDOW(window->window)))
        gtk_widget_set_size_request(window->content, width, height);
    gtk_window_resize(GTK_WINDOW(window->window), width, height);
    gdk_display_flush(gdk_display_get_default());
}

void ZemNativeWindow_getFrameExtents(ZemNativeWindow *window, int *left, int *right, int *top, int *bottom)
{
    long extents[4] = {0, 0, 0, 0};
    GdkWindow *gdkWindow = usable(window) ? gtk_widget_get_window(window->window) : nullptr;
    // The property counts pixels while callers work in toolkit units: a title bar of 60 pixels at
    // scale 2 gives 30, and fractions are cut off. All four stay 0 when the property cannot be
    // read, as before a window manager has framed the window.
    if (gdkWindow && readFrameExtents(gdkWindow, extents)) {
        const int scale = std::max(1, gdk_window_get_scale_factor(gdkWindow));
        for (long &extent : extents)
            extent /= scale;
    }
    if (left)
        *left = static_cast<int>(extents[0]);
    if (right)
        *right = static_cast<int>(extents[1]);
    if (top)
        *top = static_cast<int>(extents[2]);
    if (bottom)
        *bottom = static_cast<int>(extents[3]);
}

// Gives what the last configure event brought, so position and size belong together and no request
// to the toolkit is made. It can differ from `ZemNativeWindow_getContentRect` while a layout is
// still pending.
void ZemNativeWindow_getLastConfiguredContentRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height)
{
    if (usable(window) && window->x != INT_MIN && window->configuredWidth > 0) {
        if (x)
            *x = window->x;
        if (y)
            *y = window->y;
        if (width)
            *width = window->configuredWidth;
        if (height)
            *height = window->configuredHeight;
        return;
    }
    ZemNativeWindow_getContentRect(window, x, y, width, height);
}

void ZemNativeWindow_setAspectRatio(ZemNativeWindow *window, double ratio)
{
    if (!usable(window))
        return;
    // Zero, negative and NaN ratios all end as 0, which removes the hint.
    window->aspectRatio = ratio > 0 ? ratio : 0;
    applyGeometryHints(window);
}

void ZemNativeWindow_setLevel(ZemNativeWindow *window, int level)
{
    if (!usable(window))
        return;
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    // Only the sign of the level counts. Both states are set each time so that the opposite one is
    // cleared: going from 3 to -1 turns "above" off as well as "below" on.
    gtk_window_set_keep_below(gtkWindow, level < 0);
    gtk_window_set_keep_above(gtkWindow, level > 0);
    gdk_display_flush(gdk_display_get_default());
}

void ZemNativeWindow_setContentChangedFunction(ZemNativeWindow *window, ZemNativeWindowFunction changed, void *context)
{
    if (!usable(window))
        return;
    window->changed = changed;
    window->changedContext = context;
    // Passing null cancels a queued call, after which the old context may go. Changing to another
    // function keeps the queued call, which then reaches the new function with the new context.
    if (!changed && window->changedIdle) {
        g_source_remove(window->changedIdle);
        window->changedIdle = 0;
    }
}

void ZemNativeWindow_setKeyFunction(ZemNativeWindow *window, void (*pressed)(void *, unsigned, unsigned), void *context)
{
    if (!usable(window))
        return;
    window->keyPressed = pressed;
    window->keyContext = context;
}

void ZemNativeWindow_setExposedFunction(ZemNativeWindow *window, ZemNativeWindowFunction exposed, void *context)
{
    if (!usable(window))
        return;
    window->exposed = exposed;
    window->exposedContext = context;
    // As with the content function, only null cancels a queued call.
    if (!exposed && window->exposedIdle) {
        g_source_remove(window->exposedIdle);
        window->exposedIdle = 0;
    }
}

// The function is called straight from the configure handler, after the new position is stored,
// and not for the first position.
void ZemNativeWindow_setMovedFunction(ZemNativeWindow *window, ZemNativeWindowFunction moved, void *context)
{
    if (!usable(window))
        return;
    window->movedFunction = moved;
    window->movedContext = context;
}

// While no function is set, a close request is swallowed and the window stays open.
void ZemNativeWindow_setCloseRequestedFunction(ZemNativeWindow *window, ZemNativeWindowFunction requested,
                                               void *context)
{
    if (!usable(window))
        return;
    window->closeRequested = requested;
    window->closeRequestedContext = context;
}

// Setting the function does not report the present state; `ZemNativeWindow_hasFocus` gives that.
void ZemNativeWindow_setFocusFunction(ZemNativeWindow *window, void (*changed)(void *, bool), void *context)
{
    if (!usable(window))
        return;
    window->focusChanged = changed;
    window->focusContext = context;
}

bool ZemNativeWindow_hasFocus(ZemNativeWindow *window)
{
    return usable(window) && window->focused;
}

void ZemNativeWindow_miniaturize(ZemNativeWindow *window)
{
    if (usable(window))
        gtk_window_iconify(GTK_WINDOW(window->window));
}

void ZemNativeWindow_zoom(ZemNativeWindow *window)
{
    if (!usable(window))
        return;
    // The window manager carries out the change later, so a second call made at once may still see
    // the old state and ask for the same thing again.
    if (gtk_window_is_maximized(GTK_WINDOW(window->window)))
        gtk_window_unmaximize(GTK_WINDOW(window->window));
    else
        gtk_window_maximize(GTK_WINDOW(window->window));
}

// The id of the inner X window that the caller draws on, not the top-level one that
// `ZemNativeWindow_getXid` gives. It is valid only until the window is destroyed.
unsigned long ZemNativeWindow_getContentXid(ZemNativeWindow *window)
{
    GdkWindow *content = usable(window) ? contentGdkWindow(window) : nullptr;
    return content ? GDK_WINDOW_XID(content) : 0;
}

unsigned long ZemNativeWindow_getXid(ZemNativeWindow *window)
{
    GdkWindow *gdkWindow = usable(window) ? gtk_widget_get_window(window->window) : nullptr;
    return gdkWindow ? GDK_WINDOW_XID(gdkWindow) : 0;
}

// Borrowed: no reference is added, and the widget goes with the window. Only null is checked here,
// not the thread.
void *ZemNativeWindow_getContentWidget(ZemNativeWindow *window)
{
    return window ? window->content : nullptr;
}

}  // extern "C"
