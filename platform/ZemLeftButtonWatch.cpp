/*
 * Tells listeners when the left mouse button goes down or up anywhere on the X display, and
 * remembers its state. The first listener added starts a Watch, whose thread reads raw XInput
 * events on a private connection; removing the last one stops it. The thread touches no shared
 * state: it posts each change to the main queue, where deliver updates the state and calls the
 * listeners. Listeners, watch and state therefore need no lock, as long as they are used on the
 * main thread.
 */
#include "platform/ZemLeftButtonWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <atomic>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"

namespace {

using Listener = std::pair<ZemLeftButtonListener, void *>;

// A reader of raw button events on a connection of its own.
class Watch {
public:
    bool start(const char *displayName);
    void stop();
    // Whether the button is down now (asked of the server; main thread, before the thread runs).
    bool queryDown() const;

private:
    void run();

    Display *display = nullptr;
    // The major opcode of XInput on this connection, by which run recognises its events.
    int opcode = 0;
    int wake = -1;  // an eventfd that ends the thread

public:
    bool initiallyDown = false;

private:
    std::thread thread;
};

// Main thread only.
std::vector<Listener> listeners;
// Non-null only while there is at least one listener.
Watch *watch = nullptr;
bool down = false;

void deliver(bool pressed)
{
    // Set before the listeners run, so ZemLeftButtonWatch_isDown already agrees with the value
    // they are given.
    down = pressed;
    // A listener may remove itself or another: walk a copy, and skip the removed.
    const std::vector<Listener> now = listeners;
    // A listener added during the walk is not in the copy and first hears of the next change.
    for (const Listener &listener : now)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            listener.first(listener.second, pressed);
}

bool Watch::start(const char *displayName)
{
    display = XOpenDisplay(displayName);
    if (!display) {
        ZemUserLog("Error: couldn't open the display \"%s\" to watch the mouse button.", displayName ? displayName : "");
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    // From version 2.1 on, raw events also arrive while another client has grabbed the pointer.
    // The call to XIQueryVersion tells the server which version this client speaks.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        ZemUserLog("Error: the display has no XInput 2.1 extension; the mouse button isn't watched.");
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    // Events are selected before the button is queried. A change after the selection arrives as an
    // event and an earlier one shows in the query, so none falls between the two.
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    initiallyDown = queryDown();
    wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ZemUserLog("Error: couldn't make the mouse button watch's wake-up descriptor.");
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    // Started last, because from here on the connection belongs to the thread until stop has
    // joined it.
    thread = std::thread([this] { run(); });
    return true;
}

bool Watch::queryDown() const
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state) &&
           (state & Button1Mask);
}

void Watch::stop()
{
    // The order matters: wake the thread, join it, and only then close the descriptor and the
    // display it was using. This must also come before the Watch is deleted, since destroying a
    // joinable std::thread ends the process.
    if (thread.joinable()) {
        // An eventfd takes an eight-byte number; adding 1 makes it readable, which ends the poll
        // in run.
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        thread.join();
    }
    if (wake >= 0)
        close(wake);
    wake = -1;
    if (display)
        XCloseDisplay(display);
    display = nullptr;
}

void Watch::run()
{
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        // Emptied before each poll, because Xlib may already have read events into its own queue,
        // and the socket would then show nothing to wait for.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie *cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                continue;
            const int type = cookie->evtype;
            const int button = static_cast<XIRawEvent *>(cookie->data)->detail;
            // Frees the event data, so the type and the button were copied out above.
            XFreeEventData(display, cookie);
            if (button != 1 || (type != XI_RawButtonPress && type != XI_RawButtonRelease))
                continue;
            // The state travels in the context pointer itself, 1 for a press and null for a
            // release, so nothing has to be allocated or freed.
            ZemDispatch_async(ZemDispatchQueue_getMain(), reinterpret_cast<void *>(type == XI_RawButtonPress ? 1 : 0),
                              [](void *context) { deliver(context != nullptr); });
        }
        fds[0].revents = fds[1].revents = 0;
        // An interrupted poll leaves the cleared revents at zero and the loop goes round again;
        // any other failure ends the thread.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return;
    }
}

}  // namespace

extern "C" {

bool ZemLeftButtonWatch_add(ZemLeftButtonListener listener, void *context)
{
    if (!listener || !ZemDispatch_isMainThread())
        return false;
    const Listener entry{listener, context};
    // The function and its context together identify a listener. Adding the same pair again
    // succeeds without a second entry, while one function with two contexts counts as two.
    if (std::find(listeners.begin(), listeners.end(), entry) != listeners.end())
        return true;
    if (!watch) {
        // A null name makes XOpenDisplay use the DISPLAY environment variable; once the toolkit
        // runs, its own display is watched instead.
        const char *name = nullptr;
        if (ZemToolkit_isStarted())
            if (GdkDisplay *gdkDisplay = gdk_display_get_default())
                name = gdk_display_get_name(gdkDisplay);
        auto *started = new Watch();
        if (!started->start(name)) {
            // The listener is not recorded when the start fails, so a later call tries again from
            // scratch.
            delete started;
            return false;
        }
        watch = started;
        down = started->initiallyDown;
    }
    listeners.push_back(entry);
    return true;
}

void ZemLeftButtonWatch_remove(ZemLeftButtonListener listener, void *context)
{
    if (!ZemDispatch_isMainThread())
        return;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), Listener{listener, context}), listeners.end());
    if (listeners.empty() && watch) {
        // Waits for the thread to finish. This is possible even from inside a listener, because
        // listeners run on the main thread and not on the one being joined.
        watch->stop();
        delete watch;
        watch = nullptr;
        down = false;
    }
}

bool ZemLeftButtonWatch_isDown(void)
{
    // The state as of the last change delivered on the main queue, so it can trail the real button
    // while that queue is busy.
    return down;
}

}  // extern "C"
