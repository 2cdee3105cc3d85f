#include "platform/ZemSaveDialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "platform/ZemDispatch.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"

namespace {

bool canShow(const char *function)
{
    if (ZemToolkit_isStarted() && ZemDispatch_isMainThread())
        return true;
    ZemUserLog("Error: %s needs the window toolkit and the main thread; nothing was shown.", function);
    return false;
}

GtkWindow *toplevelOf(ZemNativeWindow *window)
{
    auto *content = static_cast<GtkWidget *>(ZemNativeWindow_getContentWidget(window));
    GtkWidget *toplevel = content ? gtk_widget_get_toplevel(content) : nullptr;
    return toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// Once shown, the dialog takes the keyboard (without a window manager nobody else gives
// it).
gboolean focusWhenMapped(GtkWidget *widget, GdkEvent *, gpointer)
{
    if (GdkWindow *gdkWindow = gtk_widget_get_window(widget))
        gdk_window_focus(gdkWindow, GDK_CURRENT_TIME);
    return FALSE;
}

gboolean drainMainQueue(gpointer)
{
    ZemDispatch_drainMainQueue(0);
    return G_SOURCE_CONTINUE;
}

// Shows `dialog` modally and runs the event loop until it answers; answers the response.
int runModally(GtkDialog *dialog)
{
    struct Answer {
        int response = GTK_RESPONSE_NONE;
        bool given = false;
    } answer;
    // Held until the end, whoever destroys the dialog meanwhile (a destroyed dialog answers
    // none).
    g_object_ref(dialog);
    const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *, int response, gpointer data) {
                                                auto *a = static_cast<Answer *>(data);
                                                a->response = response;
                                                a->given = true;
                                            }),
                                            &answer);
    const gulong destroyed = g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer data) {
                                                  static_cast<Answer *>(data)->given = true;
                                              }),
                                              &answer);
    g_signal_connect(dialog, "map-event", G_CALLBACK(focusWhenMapped), nullptr);
    // The dialog may run loops of its own (the file chooser asks before replacing a file):
    // main-queue work goes on in those too.
    const guint drain = g_timeout_add(10, drainMainQueue, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(GTK_WIDGET(dialog));
    while (!answer.given)
        ZemEventLoop_processEvent(0);
    g_source_remove(drain);
    // A dialog closed with Escape or by the window manager is destroyed after answering,
    // and has lost its handlers already.
    if (g_signal_handler_is_connected(dialog, handler))
        g_signal_handler_disconnect(dialog, handler);
    if (g_signal_handler_is_connected(dialog, destroyed))
        g_signal_handler_disconnect(dialog, destroyed);
    return answer.response;
}

}  // namespace

extern "C" {

char *ZemSaveDialog_askForPath(ZemNativeWindow *parent, const ZemSaveDialogOptions *options)
{
    if (!options || !canShow(__func__))
        return nullptr;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(options->title ? options->title : "", toplevelOf(parent),
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    options->acceptLabel ? options->acceptLabel : "_Save",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (options->proposedName)
        gtk_file_chooser_set_current_name(chooser, options->proposedName);
    if (options->filterPattern) {
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options->filterName ? options->filterName : options->filterPattern);
        gtk_file_filter_add_pattern(filter, options->filterPattern);
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    char *path = nullptr;
    if (runModally(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar *chosen = gtk_file_chooser_get_filename(chooser)) {
            path = strdup(chosen);
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return path;
}

void ZemSaveDialog_showAlert(ZemNativeWindow *parent, const char *message)
{
    if (!canShow(__func__))
        return;
    GtkWidget *dialog = gtk_message_dialog_new(toplevelOf(parent), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", message ? message : "");
    runModally(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
}

}  // extern "C"
