/*
 * Turns a GTK top-level into its GdkWindow and sends focus and stacking requests for it to the X
 * server. The widget has no GdkWindow until it is realized, so each function checks for one before
 * touching the window.
 */
#include "platform/ZemTopLevelStacking_internal.h"
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace zem::internal {

void focusTopLevelWithoutRaising(GtkWidget *topLevel)
{
    GdkWindow *gdkWindow = topLevel ? gtk_widget_get_window(topLevel) : nullptr;
    if (!gdkWindow)
        return;
    // gdk_window_focus would also raise the window.
    GdkDisplay *display = gdk_window_get_display(gdkWindow);
    // A window that is not viewable makes XSetInputFocus fail with BadMatch; the trap swallows
    // this even when the error arrives after the pop.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void raiseTopLevel(GtkWidget *topLevel)
{
    if (GdkWindow *gdkWindow = topLevel ? gtk_widget_get_window(topLevel) : nullptr)
        gdk_window_raise(gdkWindow);
    gdk_display_flush(gdk_display_get_default());
}

void restackTopLevelBelow(GtkWidget *topLevel, unsigned long siblingXid)
{
    GdkWindow *gdkWindow = topLevel ? gtk_widget_get_window(topLevel) : nullptr;
    if (!gdkWindow || !siblingXid || GDK_WINDOW_XID(gdkWindow) == siblingXid)
        return;
    // A direct restack relative to the sibling: the toolkit's own call goes through the
    // window manager, which may not exist.
    GdkDisplay *display = gdk_window_get_display(gdkWindow);
    XWindowChanges changes{};
    changes.sibling = siblingXid;
    changes.stack_mode = Below;
    gdk_x11_display_error_trap_push(display);
    // Once a window manager has reparented the windows they may no longer be siblings; Xlib then
    // passes the refused request on to the window manager as an event.
    XReconfigureWMWindow(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow),
                         gdk_x11_screen_get_screen_number(gdk_window_get_screen(gdkWindow)), CWSibling | CWStackMode,
                         &changes);
    gdk_x11_display_error_trap_pop_ignored(display);
    gdk_display_flush(display);
}

}  // namespace zem::internal
