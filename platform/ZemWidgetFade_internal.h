// A top-level widget's opacity fade, shared by the native window and the console view.
// Main thread only (GLib's main context drives the steps). Once `finish` returns, no step
// runs again and the completion has been called exactly once.

#pragma once

#include <gtk/gtk.h>

namespace zem::internal {

struct WidgetFade {
    GtkWidget *widget = nullptr;  // borrowed: the owner outlives the fade
    guint timer = 0;
    double from = 0, to = 0;
    gint64 start = 0, duration = 0;  // microseconds
    void (*done)(void *context) = nullptr;
    void *context = nullptr;

    bool running() const { return timer || done; }

    static double clamp(double opacity) { return opacity < 0 ? 0 : opacity > 1 ? 1 : opacity; }

    // Stops a running fade where it stands and calls its completion.
    void finish()
    {
        if (timer) {
            g_source_remove(timer);
            timer = 0;
        }
        void (*call)(void *) = done;
        void *callContext = context;
        done = nullptr;
        context = nullptr;
        if (call)
            call(callContext);
    }

    // Fades `target` opacity in `seconds` (at once when not positive), then calls `completion`.
    // A fade already running is finished first.
    void begin(GtkWidget *target, double opacity, double seconds, void (*completion)(void *), void *completionContext)
    {
        if (running())
            finish();
        widget = target;
        opacity = clamp(opacity);
        if (!(seconds > 0)) {
            gtk_widget_set_opacity(widget, opacity);
            if (completion)
                completion(completionContext);
            return;
        }
        from = gtk_widget_get_opacity(widget);
        to = opacity;
        start = g_get_monotonic_time();
        duration = static_cast<gint64>(seconds * 1e6);
        done = completion;
        context = completionContext;
        timer = g_timeout_add(16, step, this);
    }

private:
    static gboolean step(gpointer data)
    {
        auto *fade = static_cast<WidgetFade *>(data);
        const gint64 elapsed = g_get_monotonic_time() - fade->start;
        if (elapsed >= fade->duration) {
            gtk_widget_set_opacity(fade->widget, fade->to);
            fade->timer = 0;
            fade->finish();
            return G_SOURCE_REMOVE;
        }
        const double progress = static_cast<double>(elapsed) / static_cast<double>(fade->duration);
        gtk_widget_set_opacity(fade->widget, fade->from + (fade->to - fade->from) * progress);
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace zem::internal
