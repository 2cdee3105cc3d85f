/*
 * Builds a GTK console window whose text grows only at its end, and steers its scrolling, focus,
 * stacking and opacity. Signal handlers on the text buffer filter what the user does and report
 * accepted typing, while the interface's own changes raise a shared counter that lets them
 * through. Scrolling works by two flags: user events only mark that the position may have moved,
 * and the next append reads it and decides whether to keep showing the end. Creation comes first,
 * and destruction last, because every handler carries the view's address.
 */
#include "platform/ZemConsoleView.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/ZemTopLevelStacking_internal.h"
#include "platform/ZemWidgetFade_internal.h"
#include <string>

#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"

// State of one console window, passed as the data pointer to the signal handlers. Only `window` is
// held by a reference of its own; the other widgets and the buffer belong to the window's tree and
// are valid until it is destroyed.
struct ZemConsoleViewImpl {
    GtkWidget *window = nullptr;
    GtkWidget *scrolled = nullptr;
    GtkWidget *textView = nullptr;
    GtkTextBuffer *buffer = nullptr;
    GtkWidget *copyItem = nullptr;
    GtkWidget *selectAllItem = nullptr;
    GtkWidget *clearItem = nullptr;

    // Set while this interface changes the text itself: such changes pass unreported.
    int ownChange = 0;

    // Both callbacks may be null, and each is then skipped. The contexts are passed back untouched
    // and never freed here.
    void (*typed)(void *, const char *, size_t) = nullptr;
    void *typedContext = nullptr;
    void (*focusChanged)(void *, bool) = nullptr;
    void *focusContext = nullptr;

    // Whether appending follows the end. The toolkit lays text out lazily and moves the
    // scroll position while it does, so the position right after an append cannot tell
    // whether the user left the end. It is read again at the next append after the user
    // has scrolled, clicked or pressed a key; until then following goes on.
    bool followsEnd = true;
    // Set by user events, cleared by the next append or by a clear. While it is set, `followsEnd`
    // may be out of date, so layout changes do not move the view.
    bool userMoved = false;

    // Follows the map and unmap events, not the calls to show and hide, so it turns true only once
    // the window is really mapped.
    bool mapped = false;
    bool wantsFocus = false;
    std::string lastContextMenuLabels;

    zem::internal::WidgetFade fade;
};

namespace {

bool usable(ZemConsoleView *view)
{
    // The null tests come first because the later ones do not protect the dereference. The two
    // callback setters skip this gate and test only for null, as they touch no toolkit object.
    return view && view->window && ZemToolkit_isStarted() && ZemDispatch_isMainThread();
}

// ---- typing rules ----

void onInsertText(GtkTextBuffer *buffer, GtkTextIter *location, gchar *text, gint length, gpointer data)
{
    // The handler runs before the buffer's default one, which does the real insertion, so stopping
    // the emission refuses the text. The typed function also runs at this point and must not
    // change the buffer: the default handler still needs `location` to be valid.
    auto *view = static_cast<ZemConsoleView *>(data);
    if (view->ownChange)
        return;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // With "abc" in the buffer, an insertion at offset 3 passes and one at offset 0, 1 or 2 is
    // dropped, whether it was typed or came from elsewhere in the toolkit.
    if (!gtk_text_iter_equal(location, &end)) {
        g_signal_stop_emission_by_name(buffer, "insert-text");
        return;
    }
    // `length` counts bytes, not characters, and the text need not end in a null byte there.
    if (view->typed && length > 0)
        view->typed(view->typedContext, text, static_cast<size_t>(length));
}

void onDeleteRange(GtkTextBuffer *buffer, GtkTextIter *, GtkTextIter *, gpointer data)
{
    // Where the range lies does not matter: without an own change in progress even the last
    // character stays.
    auto *view = static_cast<ZemConsoleView *>(data);
    if (!view->ownChange)
        g_signal_stop_emission_by_name(buffer, "delete-range");
}

// ---- menus ----

void updateCopyItem(ZemConsoleView *view)
{
    gtk_widget_set_sensitive(view->copyItem, gtk_text_buffer_get_has_selection(view->buffer));
}

void onSelectionChanged(GObject *, GParamSpec *, gpointer data)
{
    updateCopyItem(static_cast<ZemConsoleView *>(data));
}

void onCopy(GtkMenuItem *, gpointer data)
{
    ZemConsoleView_copySelection(static_cast<ZemConsoleView *>(data));
}

void onSelectAll(GtkMenuItem *, gpointer data)
{
    ZemConsoleView_selectAll(static_cast<ZemConsoleView *>(data));
}

void onClear(GtkMenuItem *, gpointer data)
{
    ZemConsoleView_clear(static_cast<ZemConsoleView *>(data));
}

GtkWidget *addItem(GtkWidget *menu, GtkAccelGroup *accelerators, const char *label, guint key,
                   void (*activate)(GtkMenuItem *, gpointer), ZemConsoleView *view)
{
    // The accelerator triggers the item's "activate" signal, so the key and the menu click take
    // the same path into `activate`.
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    gtk_widget_add_accelerator(item, "activate", accelerators, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(item, "activate", G_CALLBACK(activate), view);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

std::string withoutMnemonic(const char *label)
{
    // An underscore is dropped and the character after it kept as it is: "Cu_t" gives "Cut",
    // "a__b" gives "a_b", and an underscore at the very end stays. Null gives an empty string.
    std::string plain;
    for (const char *c = label ? label : ""; *c; ++c) {
        if (*c == '_' && c[1]) {
            ++c;
        }
        plain += *c;
    }
    return plain;
}

// The text view's context menu offers neither Cut nor Paste.
void onPopulatePopup(GtkTextView *, GtkWidget *popup, gpointer data)
{
    auto *view = static_cast<ZemConsoleView *>(data);
    // GTK may also pass a popup that is not a menu; it is left as it is and the recorded labels do
    // not change.
    if (!GTK_IS_MENU(popup))
        return;
    // This list is a copy of the menu's children, so destroying an item inside the loop does not
    // disturb the walk. The list itself must be freed afterwards, but not the widgets in it.
    GList *children = gtk_container_get_children(GTK_CONTAINER(popup));
    std::string labels;
    for (GList *child = children; child; child = child->next) {
        GtkWidget *item = GTK_WIDGET(child->data);
        if (!GTK_IS_MENU_ITEM(item))
            continue;
        const std::string label = withoutMnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        if (label == "Cut" || label == "Paste") {
            gtk_widget_destroy(item);
            continue;
        }
        // Items without a label, such as separators, stay in the menu but add no empty line to the
        // record.
        if (!label.empty()) {
            if (!labels.empty())
                labels += '\n';
            labels += label;
        }
    }
    g_list_free(children);
    view->lastContextMenuLabels = labels;
}

// ---- window ----

bool adjustmentAtEnd(GtkAdjustment *adjustment)
{
    const double gap = gtk_adjustment_get_upper(adjustment) -
                       (gtk_adjustment_get_value(adjustment) + gtk_adjustment_get_page_size(adjustment));
    // The cast cuts off the fraction, so a gap under one point counts as the end. With upper 1000
    // and page 400, a value of 599.5 leaves 0.5 and is at the end; a value of 598 leaves 2 and is
    // not.
    return static_cast<long>(gap) == 0;
}

void pinToEnd(GtkAdjustment *adjustment)
{
    // Setting the value emits "value-changed", not "changed", so calling this from
    // `onLayoutChanged` does not start that handler again.
    gtk_adjustment_set_value(adjustment,
                             gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
}

// The layout grew (or the page changed size): a view that follows the end stays there.
void onLayoutChanged(GtkAdjustment *adjustment, gpointer data)
{
    auto *view = static_cast<ZemConsoleView *>(data);
    if (view->followsEnd && !view->userMoved)
        pinToEnd(adjustment);
}

gboolean onUserEvent(GtkWidget *, GdkEvent *, gpointer data)
{
    // Only a mark is left here, since the toolkit has not yet acted on the event and the position
    // is still the old one. Returning FALSE lets the event go on to the widget.
    static_cast<ZemConsoleView *>(data)->userMoved = true;
    return FALSE;
}

// Returning TRUE keeps GTK from destroying the window, which is its default answer to this event.
gboolean onDelete(GtkWidget *, GdkEvent *, gpointer)
{
    return TRUE;  // the console has no close function
}

void focusNow(ZemConsoleView *view)
{
    zem::internal::focusTopLevelWithoutRaising(view->window);
}

gboolean onMap(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *view = static_cast<ZemConsoleView *>(data);
    view->mapped = true;
    // A focus request made before the window was mapped is carried out here, once; clearing the
    // wish keeps later mappings from taking the focus again.
    if (view->wantsFocus) {
        view->wantsFocus = false;
        focusNow(view);
    }
    return FALSE;
}

gboolean onUnmap(GtkWidget *, GdkEvent *, gpointer data)
{
    static_cast<ZemConsoleView *>(data)->mapped = false;
    return FALSE;
}

gboolean onFocus(GtkWidget *, GdkEventFocus *event, gpointer data)
{
    // Serves both focus signals; `event->in` tells them apart.
    auto *view = static_cast<ZemConsoleView *>(data);
    if (view->focusChanged)
        view->focusChanged(view->focusContext, event->in != 0);
    return FALSE;
}

}  // namespace

extern "C" {

ZemConsoleView *ZemConsoleView_create(const char *title, int width, int height)
{
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread()) {
        ZemUserLog("Error: windows can only be made on the main thread once the window toolkit runs.");
        return nullptr;
    }
    auto *view = new ZemConsoleViewImpl();
    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps its own reference to a top-level window. This extra one keeps the object alive
    // until `ZemConsoleView_destroy` gives it up.
    g_object_ref_sink(view->window);
    GtkWindow *window = GTK_WINDOW(view->window);
    gtk_window_set_title(window, title ? title : "");
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_move(window, 0, 0);
    g_signal_connect(view->window, "delete-event", G_CALLBACK(onDelete), view);
    g_signal_connect(view->window, "map-event", G_CALLBACK(onMap), view);
    g_signal_connect(view->window, "unmap-event", G_CALLBACK(onUnmap), view);
    g_signal_connect(view->window, "focus-in-event", G_CALLBACK(onFocus), view);
    g_signal_connect(view->window, "focus-out-event", G_CALLBACK(onFocus), view);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(view->window), box);

    // The Edit menu; its key equivalents act before the text view sees the keys.
    GtkAccelGroup *accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accelerators);
    // The window now holds the group, so the creation reference can go; the pointer used below
    // stays valid as long as the window does.
    g_object_unref(accelerators);
    GtkWidget *menuBar = gtk_menu_bar_new();
    GtkWidget *editItem = gtk_menu_item_new_with_label("Edit");
    GtkWidget *editMenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(editMenu), accelerators);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(editItem), editMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), editItem);
    view->copyItem = addItem(editMenu, accelerators, "Copy", GDK_KEY_c, onCopy, view);
    view->selectAllItem = addItem(editMenu, accelerators, "Select All", GDK_KEY_a, onSelectAll, view);
    view->clearItem = addItem(editMenu, accelerators, "Clear", GDK_KEY_k, onClear, view);
    gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);

    view->scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(view->scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(view->scrolled), FALSE);
    gtk_box_pack_start(GTK_BOX(box), view->scrolled, TRUE, TRUE, 0);
    g_signal_connect(view->scrolled, "scroll-event", G_CALLBACK(onUserEvent), view);
    // The text view takes over this same adjustment when it is added below, so "changed" reports
    // the growth of its layout.
    g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view->scrolled)), "changed",
                     G_CALLBACK(onLayoutChanged), view);
    for (GtkWidget *widget :
         {view->scrolled, gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(view->scrolled))}) {
        g_signal_connect(widget, "button-press-event", G_CALLBACK(onUserEvent), view);
        // The release counts too: an append in the middle of a scroll bar drag clears the mark,
        // and the end of the drag must set it again.
        g_signal_connect(widget, "button-release-event", G_CALLBACK(onUserEvent), view);
    }

    view->textView = gtk_text_view_new();
    GtkTextView *textView = GTK_TEXT_VIEW(view->textView);
    gtk_text_view_set_monospace(textView, TRUE);
    gtk_text_view_set_editable(textView, TRUE);
    gtk_text_view_set_wrap_mode(textView, GTK_WRAP_WORD_CHAR);
    view->buffer = gtk_text_view_get_buffer(textView);
    g_signal_connect(view->buffer, "insert-text", G_CALLBACK(onInsertText), view);
    g_signal_connect(view->buffer, "delete-range", G_CALLBACK(onDeleteRange), view);
    g_signal_connect(view->buffer, "notify::has-selection", G_CALLBACK(onSelectionChanged), view);
    g_signal_connect(view->textView, "populate-popup", G_CALLBACK(onPopulatePopup), view);
    g_signal_connect(view->textView, "button-press-event", G_CALLBACK(onUserEvent), view);
    g_signal_connect(view->textView, "key-press-event", G_CALLBACK(onUserEvent), view);
    gtk_container_add(GTK_CONTAINER(view->scrolled), view->textView);

    // No selection change has been signalled yet, so the Copy item's first state is set by hand.
    updateCopyItem(view);
    // Shows the contents but not the window, which stays hidden until `ZemConsoleView_show`.
    gtk_widget_show_all(box);
    // Realizing creates the X window now, so its id can be asked for before the first show.
    gtk_widget_realize(view->window);
    return view;
}

void ZemConsoleView_destroy(ZemConsoleView *view)
{
    if (!view)
        return;
    // The fade was given the window, so it has to end, and its completion run, while the window
    // still exists.
    if (view->window && view->fade.running())
        view->fade.finish();
    if (view->window) {
        gtk_widget_destroy(view->window);
        g_object_unref(view->window);
        // Sends the destroy request to the X server now, without waiting for the main loop to run
        // again.
        gdk_display_flush(gdk_display_get_default());
    }
    delete view;
}

void ZemConsoleView_setTypedFunction(ZemConsoleView *view, void (*typed)(void *, const char *, size_t), void *context)
{
    if (!view)
        return;
    view->typed = typed;
    view->typedContext = context;
}

void ZemConsoleView_setFocusFunction(ZemConsoleView *view, void (*changed)(void *, bool), void *context)
{
    if (!view)
        return;
    view->focusChanged = changed;
    view->focusContext = context;
}

bool ZemConsoleView_isScrolledToEnd(ZemConsoleView *view)
{
    if (!usable(view))
        return false;
    return adjustmentAtEnd(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view->scrolled)));
}

double ZemConsoleView_getScrollPosition(ZemConsoleView *view)
{
    if (!usable(view))
        return 0;
    return gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view->scrolled)));
}

void ZemConsoleView_appendText(ZemConsoleView *view, const char *utf8)
{
    if (!usable(view) || !utf8)
        return;
    // The position must be read before the insertion, which would itself move the end away. After
    // the user scrolled up by 300 points the gap is 300 and following stops; once the user is back
    // at the bottom, the next append finds a gap of 0 and following resumes.
    if (view->userMoved) {
        view->userMoved = false;
        view->followsEnd = ZemConsoleView_isScrolledToEnd(view);
    }
    const bool followEnd = view->followsEnd;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(view->buffer, &end);
    ++view->ownChange;
    gtk_text_buffer_insert(view->buffer, &end, utf8, -1);
    --view->ownChange;
    // The layout may not have caught up with the new text yet; `onLayoutChanged` pins the view
    // again as it grows.
    if (followEnd)
        pinToEnd(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view->scrolled)));
}

void ZemConsoleView_clear(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->buffer, &start, &end);
    // Without the raised counter `onDeleteRange` would refuse this deletion too.
    ++view->ownChange;
    gtk_text_buffer_delete(view->buffer, &start, &end);
    --view->ownChange;
    view->followsEnd = true;  // an empty view shows its end
    view->userMoved = false;
}

char *ZemConsoleView_copyText(ZemConsoleView *view)
{
    // An unusable view still gives an allocated empty text, so the caller frees the result in
    // every case.
    if (!usable(view))
        return strdup("");
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->buffer, &start, &end);
    gchar *text = gtk_text_buffer_get_text(view->buffer, &start, &end, TRUE);
    // GLib's text is released with `g_free`, so it is copied into memory that the caller can pass
    // to `free`.
    char *copy = strdup(text ? text : "");
    g_free(text);
    return copy;
}

bool ZemConsoleView_hasSelection(ZemConsoleView *view)
{
    return usable(view) && gtk_text_buffer_get_has_selection(view->buffer);
}

void ZemConsoleView_copySelection(ZemConsoleView *view)
{
    // This test covers an unusable view as well, so `view` can be used below.
    if (!ZemConsoleView_hasSelection(view))
        return;
    gtk_text_buffer_copy_clipboard(view->buffer, gtk_widget_get_clipboard(view->textView, GDK_SELECTION_CLIPBOARD));
}

void ZemConsoleView_selectAll(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(view->buffer, &start, &end);
    // Selecting moves only the buffer's marks and changes no text, so `ownChange` is not needed.
    // The cursor ends up at the start of the text.
    gtk_text_buffer_select_range(view->buffer, &start, &end);
}

bool ZemConsoleView_isCopyEnabled(ZemConsoleView *view)
{
    return usable(view) && gtk_widget_get_sensitive(view->copyItem);
}

void ZemConsoleView_show(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    gtk_widget_show(view->window);
    gdk_display_flush(gdk_display_get_default());
}

void ZemConsoleView_hide(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    gtk_widget_hide(view->window);
    gdk_display_flush(gdk_display_get_default());
}

void ZemConsoleView_orderFront(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    zem::internal::raiseTopLevel(view->window);
}

void ZemConsoleView_orderBelowXid(ZemConsoleView *view, unsigned long siblingXid)
{
    if (!usable(view))
        return;
    zem::internal::restackTopLevelBelow(view->window, siblingXid);
}

void ZemConsoleView_makeKey(ZemConsoleView *view)
{
    if (!usable(view))
        return;
    // X refuses the input focus to a window that is not viewable, so the wish is kept for `onMap`.
    // It survives a hide and is met at the next mapping.
    if (view->mapped)
        focusNow(view);
    else
        view->wantsFocus = true;
}

bool ZemConsoleView_isFullScreen(ZemConsoleView *view)
{
    if (!usable(view))
        return false;
    GdkWindow *gdkWindow = gtk_widget_get_window(view->window);
    return gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_FULLSCREEN);
}

void ZemConsoleView_setOpacity(ZemConsoleView *view, double opacity)
{
    if (usable(view))
        gtk_widget_set_opacity(view->window, zem::internal::WidgetFade::clamp(opacity));
}

double ZemConsoleView_getOpacity(ZemConsoleView *view)
{
    return usable(view) ? gtk_widget_get_opacity(view->window) : 0;
}

void ZemConsoleView_fade(ZemConsoleView *view, double target, double seconds, ZemConsoleViewFunction done,
                         void *context)
{
    if (!usable(view)) {
        // The completion runs at once even when nothing can fade, null view included, so a caller
        // waiting for it is not left hanging.
        if (done)
            done(context);
        return;
    }
    view->fade.begin(view->window, target, seconds, done, context);
}

unsigned long ZemConsoleView_getXid(ZemConsoleView *view)
{
    if (!usable(view))
        return 0;
    GdkWindow *gdkWindow = gtk_widget_get_window(view->window);
    return gdkWindow ? GDK_WINDOW_XID(gdkWindow) : 0;
}

void *ZemConsoleView_getTextWidget(ZemConsoleView *view)
{
    return view ? view->textView : nullptr;
}

char *ZemConsoleView_copyLastContextMenuLabels(ZemConsoleView *view)
{
    return strdup(view ? view->lastContextMenuLabels.c_str() : "");
}

}  // extern "C"
