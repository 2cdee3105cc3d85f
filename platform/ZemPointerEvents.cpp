/*
 * Turns GTK pointer events into ZemPointerEvent records for registered monitors, and answers
 * queries about the pointer, windows and screens. Adding a monitor while the toolkit runs installs
 * eventHook if needed; it passes an event through translate and dispatch, then on to GTK. Click
 * counts and movement come from a history kept on the main thread, while a lock guards the monitor
 * list, which other threads may change. The queries make their GDK calls through onMainThread.
 */
#include "platform/ZemPointerEvents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemToolkit.h"

// Shared by the list and any dispatch in progress, so removing a monitor cannot free it under its
// running handler.
struct ZemPointerMonitorImpl {
    uint64_t mask;
    ZemPointerMonitorHandler handler;
    void *context;
    std::atomic<bool> removed{false};
};

namespace {

std::mutex monitorsLock;
std::vector<std::shared_ptr<ZemPointerMonitorImpl>> monitors;
bool hookInstalled = false;  // main thread

// Main thread: click counting and deltas.
struct PointerHistory {
    unsigned lastButton = 0;
    uint32_t lastPressTime = 0;
    double lastPressX = 0, lastPressY = 0;
    int64_t clickCount = 0;
    bool havePosition = false;
    double lastX = 0, lastY = 0;
} history;

// Lends a closure on the caller's stack to the main thread. Callers capture locals by reference
// and read them straight afterwards, so the work must have finished before this returns.
template <typename F>
void onMainThread(F &&work)
{
    ZemApp_executeOnMainThread(&work, [](void *context) { (*static_cast<F *>(context))(); });
}

GdkDevice *pointerDevice()
{
    GdkDisplay *display = gdk_display_get_default();
    GdkSeat *seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Answers the first monitor's bottom edge in root coordinates, the y that becomes 0 after
// flipping. A monitor at y 200 with height 1080 gives 1280; no monitor gives 0.
double firstScreenHeight()
{
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
    if (!monitor)
        return 0;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry.y + geometry.height;
}

void dispatch(const ZemPointerEvent &event)
{
    // Handlers run on a copy with the lock released, so one that removes a monitor neither
    // deadlocks nor disturbs the loop.
    std::vector<std::shared_ptr<ZemPointerMonitorImpl>> snapshot;
    {
        std::lock_guard<std::mutex> lock(monitorsLock);
        snapshot = monitors;
    }
    // The flag is checked just before the call, so a monitor removed by an earlier handler in this
    // round is skipped. The shifted 1 is 64 bits wide because types reach 34.
    for (auto &monitor : snapshot)
        if (!monitor->removed.load() && (monitor->mask & (uint64_t(1) << event.type)))
            monitor->handler(monitor->context, &event);
}

int settingInt(const char *name, int fallback)
{
    GtkSettings *settings = gtk_settings_get_default();
    int value = fallback;
    if (settings)
        g_object_get(settings, name, &value, nullptr);
    return value;
}

// With the first monitor's bottom at 1080 and a window 600 high at y 100, rootY 200 gives screenY
// 880 and windowY 500. Call it once per event, as it also moves the history on.
void fillPosition(GdkEvent *gdkEvent, ZemPointerEvent &event, double rootX, double rootY)
{
    event.screenX = rootX;
    event.screenY = firstScreenHeight() - rootY;
    GdkWindow *window = gdkEvent->any.window ? gdk_window_get_toplevel(gdkEvent->any.window) : nullptr;
    if (window && GDK_IS_X11_WINDOW(window)) {
        int originX = 0, originY = 0;
        gdk_window_get_origin(window, &originX, &originY);
        event.windowXid = gdk_x11_window_get_xid(window);
        event.windowX = rootX - originX;
        event.windowY = gdk_window_get_height(window) - (rootY - originY);
    } else {
        event.windowX = event.screenX;
        event.windowY = event.screenY;
    }
    // Must come before the history is overwritten below. The first event has no predecessor and
    // reports no movement; y is not flipped here, so down is positive.
    event.deltaX = history.havePosition ? rootX - history.lastX : 0;
    event.deltaY = history.havePosition ? rootY - history.lastY : 0;
    history.havePosition = true;
    history.lastX = rootX;
    history.lastY = rootY;
}

int pressType(unsigned button, bool down)
{
    if (button == 1)
        return down ? ZemPointerEventLeftMouseDown : ZemPointerEventLeftMouseUp;
    if (button == 3)
        return down ? ZemPointerEventRightMouseDown : ZemPointerEventRightMouseUp;
    return down ? ZemPointerEventOtherMouseDown : ZemPointerEventOtherMouseUp;
}

float pressureOf(GdkEvent *gdkEvent, bool buttonDown)
{
    double pressure = 0;
    if (gdk_event_get_axis(gdkEvent, GDK_AXIS_PRESSURE, &pressure))
        return static_cast<float>(pressure);
    return buttonDown ? 1.f : 0.f;
}

// Turns a toolkit event into our record and runs the monitors. Answers whether it was one.
bool translate(GdkEvent *gdkEvent)
{
    ZemPointerEvent event{};
    switch (gdkEvent->type) {
    case GDK_MOTION_NOTIFY: {
        const GdkEventMotion &motion = gdkEvent->motion;
        event.xState = motion.state;
        if (motion.state & GDK_BUTTON1_MASK)
            event.type = ZemPointerEventLeftMouseDragged;
        else if (motion.state & GDK_BUTTON3_MASK)
            event.type = ZemPointerEventRightMouseDragged;
        else if (motion.state & (GDK_BUTTON2_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK))
            event.type = ZemPointerEventOtherMouseDragged;
        else
            event.type = ZemPointerEventMouseMoved;
        fillPosition(gdkEvent, event, motion.x_root, motion.y_root);
        const bool down = motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
        event.pressure = pressureOf(gdkEvent, down);
        dispatch(event);
        double pressure = 0;
        if (down && gdk_event_get_axis(gdkEvent, GDK_AXIS_PRESSURE, &pressure)) {
            ZemPointerEvent pressureEvent = event;
            pressureEvent.type = ZemPointerEventPressure;
            pressureEvent.stage = 1;
            dispatch(pressureEvent);
        }
        return true;
    }
    // GDK sends double and triple press events in addition to the ordinary presses. They fall to
    // the default case, so no click is counted twice.
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
        const GdkEventButton &button = gdkEvent->button;
        const bool down = gdkEvent->type == GDK_BUTTON_PRESS;
        event.type = pressType(button.button, down);
        event.button = button.button;
        event.xState = button.state;
        fillPosition(gdkEvent, event, button.x_root, button.y_root);
        if (down) {
            const uint32_t interval = static_cast<uint32_t>(settingInt("gtk-double-click-time", 400));
            const int distance = settingInt("gtk-double-click-distance", 5);
            // The unsigned subtraction survives the wrap of the 32-bit millisecond clock: a press
            // at 100 after one at 4294967200 gives 196, within 400. Distance is taken per axis
            // from the previous press, and the count may go on past 3.
            const bool continues = history.clickCount > 0 && history.lastButton == button.button &&
                                   button.time - history.lastPressTime <= interval &&
                                   std::fabs(button.x_root - history.lastPressX) <= distance &&
                                   std::fabs(button.y_root - history.lastPressY) <= distance;
            history.clickCount = continues ? history.clickCount + 1 : 1;
            history.lastButton = button.button;
            history.lastPressTime = button.time;
            history.lastPressX = button.x_root;
            history.lastPressY = button.y_root;
        }
        // A release repeats the count of its press, so the release of a double click also says 2.
        // Releasing a button other than the last one pressed says 1.
        event.clickCount = history.lastButton == button.button ? history.clickCount : 1;
        event.pressure = down ? pressureOf(gdkEvent, true) : 0;
        dispatch(event);
        return true;
    }
    case GDK_SCROLL: {
        const GdkEventScroll &scroll = gdkEvent->scroll;
        event.type = ZemPointerEventScrollWheel;
        event.xState = scroll.state;
        fillPosition(gdkEvent, event, scroll.x_root, scroll.y_root);
        event.deltaX = event.deltaY = 0;
        switch (scroll.direction) {
        case GDK_SCROLL_UP: event.scrollDeltaY = 1; break;
        case GDK_SCROLL_DOWN: event.scrollDeltaY = -1; break;
        case GDK_SCROLL_LEFT: event.scrollDeltaX = 1; break;
        case GDK_SCROLL_RIGHT: event.scrollDeltaX = -1; break;
        // GDK counts down and right as positive, so the signs are flipped to match the discrete
        // steps above: a delta_y of -1 gives 1, like GDK_SCROLL_UP.
        case GDK_SCROLL_SMOOTH:
            event.scrollDeltaX = -scroll.delta_x;
            event.scrollDeltaY = -scroll.delta_y;
            break;
        }
        dispatch(event);
        return true;
    }
    default: return false;
    }
}

void eventHook(GdkEvent *event, gpointer)
{
    translate(event);
    // Our handler took the place of GTK's own, so without this call widgets would get no events.
    // Monitors only watch: the answer of translate holds nothing back.
    gtk_main_do_event(event);
}

void installHook()
{
    // GTK sets its own event handler as it starts, which would displace one set earlier. The hook
    // stays in place after the last monitor is removed.
    if (hookInstalled || !ZemToolkit_isStarted())
        return;
    gdk_event_handler_set(eventHook, nullptr, nullptr);
    hookInstalled = true;
}

}  // namespace

extern "C" {

ZemPointerMonitor ZemPointerMonitor_add(uint64_t mask, ZemPointerMonitorHandler handler, void *context)
{
    if (!handler)
        return nullptr;
    bool running = false;
    // Done before taking monitorsLock: holding it while waiting for the main thread could deadlock
    // with a dispatch there that waits for the lock.
    onMainThread([&] {
        running = ZemToolkit_isStarted();
        installHook();
    });
    if (!running)
        return nullptr;
    auto monitor = std::make_shared<ZemPointerMonitorImpl>();
    monitor->mask = mask;
    monitor->handler = handler;
    monitor->context = context;
    std::lock_guard<std::mutex> lock(monitorsLock);
    monitors.push_back(monitor);
    return monitor.get();
}

void ZemPointerMonitor_remove(ZemPointerMonitor monitor)
{
    if (!monitor)
        return;
    std::lock_guard<std::mutex> lock(monitorsLock);
    auto found = std::find_if(monitors.begin(), monitors.end(), [&](auto &m) { return m.get() == monitor; });
    // Erasing alone would not stop a dispatch whose copy still holds the monitor; the flag does.
    if (found != monitors.end()) {
        (*found)->removed.store(true);
        monitors.erase(found);
    }
}

void ZemPointer_getLocation(double *x, double *y)
{
    // Without a pointer device all three stay 0, and so does the answer. With a height of 1080,
    // rootY 300 gives y 780.
    double rootX = 0, rootY = 0, height = 0;
    onMainThread([&] {
        if (GdkDevice *device = pointerDevice()) {
            gdk_device_get_position_double(device, nullptr, &rootX, &rootY);
            height = firstScreenHeight();
        }
    });
    if (x)
        *x = rootX;
    if (y)
        *y = height - rootY;
}

static GdkModifierType currentState()
{
    GdkModifierType state = GdkModifierType(0);
    onMainThread([&] {
        GdkDevice *device = pointerDevice();
        GdkDisplay *display = gdk_display_get_default();
        GdkWindow *root = display ? gdk_screen_get_root_window(gdk_display_get_default_screen(display)) : nullptr;
        if (device && root)
            gdk_window_get_device_position(root, device, nullptr, nullptr, &state);
    });
    return state;
}

unsigned int ZemPointer_getPressedButtons(void)
{
    const GdkModifierType state = currentState();
    // X numbers the middle button 2 and the right one 3, so their bits change places: left and
    // right held give 3, middle alone gives 4.
    return ((state & GDK_BUTTON1_MASK) ? 1u : 0u) | ((state & GDK_BUTTON3_MASK) ? 2u : 0u) |
           ((state & GDK_BUTTON2_MASK) ? 4u : 0u);
}

unsigned int ZemPointer_getModifierState(void)
{
    // The low eight bits hold Shift, Lock, Control and Mod1 to Mod5; the button bits start at bit
    // 8 and are dropped.
    return static_cast<unsigned int>(currentState()) & 0xff;
}

double ZemPointer_getDoubleClickInterval(void)
{
    int milliseconds = 400;
    onMainThread([&] {
        if (ZemToolkit_isStarted())
            milliseconds = settingInt("gtk-double-click-time", 400);
    });
    return milliseconds / 1000.0;
}

bool ZemPointer_isApplicationActive(void)
{
    bool active = false;
    onMainThread([&] {
        if (!ZemToolkit_isStarted())
            return;
        GList *windows = gtk_window_list_toplevels();
        for (GList *item = windows; item; item = item->next)
            if (gtk_window_is_active(GTK_WINDOW(item->data)))
                active = true;
        g_list_free(windows);
    });
    return active;
}

// Call on the main thread. The lookup knows only windows GDK has registered in this process, so
// another client's xid gives null, as does 0.
static GdkWindow *windowOf(unsigned long xid)
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !xid || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return gdk_x11_window_lookup_for_display(display, xid);
}

bool ZemPointer_getWindowFrame(unsigned long windowXid, double *x, double *y, double *width, double *height)
{
    int values[4] = {0, 0, 0, 0};
    bool found = false;
    onMainThread([&] {
        if (GdkWindow *window = windowOf(windowXid)) {
            gdk_window_get_origin(window, &values[0], &values[1]);
            values[2] = gdk_window_get_width(window);
            values[3] = gdk_window_get_height(window);
            found = true;
        }
    });
    if (x)
        *x = values[0];
    if (y)
        *y = values[1];
    if (width)
        *width = values[2];
    if (height)
        *height = values[3];
    return found;
}

bool ZemPointer_getScreenFrame(unsigned long windowXid, double *x, double *y, double *width, double *height)
{
    double values[4] = {0, 0, 0, 0};
    bool found = false;
    onMainThread([&] {
        GdkWindow *window = windowOf(windowXid);
        GdkMonitor *monitor =
            window ? gdk_display_get_monitor_at_window(gdk_window_get_display(window), window) : nullptr;
        if (monitor) {
            GdkRectangle geometry;
            gdk_monitor_get_geometry(monitor, &geometry);
            values[0] = geometry.x;
            // The origin is the lower left corner, so the bottom edge is flipped: with the first
            // monitor's bottom at 1080, a monitor at y 0 with height 1440 gives -360.
            values[1] = firstScreenHeight() - (geometry.y + geometry.height);
            values[2] = geometry.width;
            values[3] = geometry.height;
            found = true;
        }
    });
    if (x)
        *x = values[0];
    if (y)
        *y = values[1];
    if (width)
        *width = values[2];
    if (height)
        *height = values[3];
    return found;
}

void ZemPointer_getFirstScreenSize(double *width, double *height)
{
    GdkRectangle geometry{0, 0, 0, 0};
    onMainThread([&] {
        GdkDisplay *display = ZemToolkit_isStarted() ? gdk_display_get_default() : nullptr;
        if (GdkMonitor *monitor = display ? gdk_display_get_monitor(display, 0) : nullptr)
            gdk_monitor_get_geometry(monitor, &geometry);
    });
    if (width)
        *width = geometry.width;
    if (height)
        *height = geometry.height;
}

void ZemPointerMonitor_dispatchForTesting(const ZemPointerEvent *event)
{
    if (!event)
        return;
    ZemPointerEvent copy = *event;
    // Goes round translate, so the fields reach the monitors as given and the click and movement
    // history is untouched.
    onMainThread([&] { dispatch(copy); });
}

}  // extern "C"
