#include "library/ZemScreenCommon.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemPnpId.h"
#include "library/ZemScreenCommon_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "type/ZemTriggerSet.h"
#include "type/list/ZemList_ZemScreen.h"

namespace zem::internal {

std::string screenNameFromIdentification(const uint8_t *edid, size_t size, const std::string &fallback)
{
    if (!edid || size < 18)
        return fallback;
    char *makerText = ZemPnpId_getString((unsigned short)((edid[8] << 8) | edid[9]));
    std::string maker = makerText ? makerText : "";
    free(makerText);
    const int32_t serial =
        (int32_t)((uint32_t)edid[12] | (uint32_t)edid[13] << 8 | (uint32_t)edid[14] << 16 | (uint32_t)edid[15] << 24);
    const int week = edid[16];
    const int year = edid[17] + 1990;

    // The display-name descriptor: one of the four 18-byte descriptors at 54, 72, 90 and
    // 108, marked by a zero pixel clock (bytes 0-1), and tag 0xFC at byte 3; its text is
    // bytes 5-17, ended by a line feed and padded with blanks.
    std::string product;
    for (size_t at = 54; at + 18 <= size && at <= 108; at += 18) {
        const uint8_t *d = edid + at;
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC)
            continue;
        for (int i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i)
            product += (char)d[i];
        while (!product.empty() && product.back() == ' ')
            product.pop_back();
        break;
    }

    std::string name = product.empty() ? maker : (maker.empty() ? product : maker + ": " + product);
    char suffix[64] = "";
    if (serial != 0 && year != 0)
        snprintf(suffix, sizeof suffix, " (%d, %d-W%02d)", serial, year, week);
    else if (serial != 0)
        snprintf(suffix, sizeof suffix, " (%d)", serial);
    else if (year != 0)
        snprintf(suffix, sizeof suffix, " (%d-W%02d)", year, week);
    return name + suffix;
}

int scaleFromXSettings(const uint8_t *data, size_t size)
{
    // XSETTINGS: byte order (0 little, 1 big), 3 unused, serial (4), count (4), then per
    // setting: type (1: 0 integer, 1 string, 2 colour), unused (1), name length (2), name
    // padded to 4, last-change serial (4), value (integer 4; string length 4 + bytes
    // padded to 4; colour 8).
    if (!data || size < 12)
        return 0;
    const bool big = data[0] == 1;
    auto card16 = [&](size_t at) -> uint32_t {
        return big ? (uint32_t)(data[at] << 8 | data[at + 1]) : (uint32_t)(data[at] | data[at + 1] << 8);
    };
    auto card32 = [&](size_t at) -> uint32_t {
        return big ? ((uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 |
                      data[at + 3])
                   : ((uint32_t)data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 |
                      (uint32_t)data[at + 3] << 24);
    };
    auto padded = [](size_t n) { return (n + 3) & ~(size_t)3; };
    const uint32_t count = card32(8);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 4 > size)
            return 0;
        const uint8_t type = data[at];
        const size_t nameLength = card16(at + 2);
        const size_t nameAt = at + 4;
        at = nameAt + padded(nameLength) + 4;
        if (at > size)
            return 0;
        std::string name((const char *)data + nameAt, nameLength);
        if (type == 0) {
            if (at + 4 > size)
                return 0;
            const int32_t value = (int32_t)card32(at);
            at += 4;
            if (name == "Gdk/WindowScalingFactor")
                return value;
        } else if (type == 1) {
            if (at + 4 > size)
                return 0;
            const size_t length = card32(at);
            if (length > size)
                return 0;
            at += 4 + padded(length);
        } else if (type == 2) {
            at += 8;
        } else {
            return 0;
        }
    }
    return 0;
}

}  // namespace zem::internal

using namespace zem::internal;

namespace {

// ---- X connections ----

/// The library's own connections. An X error on one of them (an output that went away
/// between two requests) makes that request answer nothing; errors on every other
/// connection go to the handler that was installed before (the window toolkit's, or
/// Xlib's default, which ends the process).
std::mutex connectionsLock;
std::multiset<Display *> &ownConnections()
{
    // Counted: a closed connection's address may come back from the next open before the
    // close is recorded. Never destroyed.
    static auto *connections = new std::multiset<Display *>;
    return *connections;
}
XErrorHandler previousErrorHandler = nullptr;

int onXError(Display *d, XErrorEvent *error)
{
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> g(connectionsLock);
        if (ownConnections().count(d))
            return 0;
        previous = previousErrorHandler;
    }
    return previous ? previous(d, error) : 0;
}

struct DisplayCloser {
    void operator()(Display *d) const
    {
        if (!d)
            return;
        XCloseDisplay(d);
        std::lock_guard<std::mutex> g(connectionsLock);
        auto it = ownConnections().find(d);
        if (it != ownConnections().end())
            ownConnections().erase(it);
    }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

/// Opens a connection to the server of DISPLAY, or null (with `why` saying so).
DisplayHandle openDisplay(std::string *why)
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name) {
        if (why)
            *why = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    static std::once_flag installed;
    std::call_once(installed, [] {
        XErrorHandler previous = XSetErrorHandler(onXError);
        std::lock_guard<std::mutex> g(connectionsLock);
        previousErrorHandler = previous;
    });
    Display *d = XOpenDisplay(name);
    if (!d) {
        if (why)
            *why = std::string("cannot open the X display \"") + name + "\"";
        return nullptr;
    }
    std::lock_guard<std::mutex> g(connectionsLock);
    ownConnections().insert(d);
    return DisplayHandle(d);
}

bool hasRandr15(Display *d, int *eventBase)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor))
        return false;
    if (eventBase)
        *eventBase = event;
    return major > 1 || (major == 1 && minor >= 5);
}

std::string atomName(Display *d, Atom atom)
{
    if (atom == None)
        return "";
    char *text = XGetAtomName(d, atom);
    std::string name = text ? text : "";
    if (text)
        XFree(text);
    return name;
}

std::vector<uint8_t> outputEdid(Display *d, RROutput output)
{
    std::vector<uint8_t> bytes;
    Atom edidAtom = XInternAtom(d, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None)
        return bytes;
    unsigned char *data = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    if (XRRGetOutputProperty(d, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
        data && format == 8)
        bytes.assign(data, data + count);
    if (data)
        XFree(data);
    return bytes;
}

int scaleFromXSettingsOf(Display *d)
{
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
    Atom selectionAtom = XInternAtom(d, selection.c_str(), True);
    Atom settingsAtom = XInternAtom(d, "_XSETTINGS_SETTINGS", True);
    if (selectionAtom == None || settingsAtom == None)
        return 0;
    Window owner = XGetSelectionOwner(d, selectionAtom);
    if (owner == None)
        return 0;
    unsigned char *data = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    int scale = 0;
    if (XGetWindowProperty(d, owner, settingsAtom, 0, 1 << 16, False, settingsAtom, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        scale = scaleFromXSettings(data, count);
    if (data)
        XFree(data);
    return scale;
}

double backingScale(Display *d)
{
    if (const char *env = getenv("GDK_SCALE")) {
        int scale = atoi(env);
        if (scale >= 1)
            return scale;
    }
    if (d) {
        int scale = scaleFromXSettingsOf(d);
        if (scale >= 1)
            return scale;
    }
    return 1;
}

// ---- displays ----

/// One RandR monitor as the library sees it, in X pixels.
struct Monitor {
    ZemInteger id;
    bool primary;
    int x, y, width, height;
    std::string name;
    RROutput output;  // None for a monitor without outputs
};

std::vector<Monitor> readMonitors(Display *d)
{
    std::vector<Monitor> monitors;
    Window root = DefaultRootWindow(d);
    int count = 0;
    XRRMonitorInfo *info = XRRGetMonitors(d, root, True, &count);
    if (!info)
        return monitors;
    for (int i = 0; i < count && monitors.size() < 256; ++i) {
        Monitor m;
        m.primary = info[i].primary;
        m.x = info[i].x;
        m.y = info[i].y;
        m.width = info[i].width;
        m.height = info[i].height;
        m.output = info[i].noutput > 0 ? info[i].outputs[0] : None;
        m.name = atomName(d, info[i].name);
        if (m.output != None) {
            m.id = (ZemInteger)m.output;
            XRRScreenResources *resources = XRRGetScreenResourcesCurrent(d, root);
            if (resources) {
                XRROutputInfo *output = XRRGetOutputInfo(d, resources, m.output);
                if (output) {
                    m.name = std::string(output->name, output->nameLen);
                    XRRFreeOutputInfo(output);
                }
                XRRFreeScreenResources(resources);
            }
        } else {
            m.id = ((ZemInteger)1 << 32) | (ZemInteger)info[i].name;
        }
        monitors.push_back(m);
    }
    XRRFreeMonitors(info);
    // The primary first, the others in the server's order. Without a primary monitor the
    // one at the root window's origin stands for it (where the original platform keeps
    // its main display), else the first.
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor &m) { return m.primary; });
    if (primary == monitors.end())
        primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor &m) { return m.x == 0 && m.y == 0; });
    if (primary != monitors.end())
        std::rotate(monitors.begin(), primary, primary + 1);
    return monitors;
}

ZemScreen placeholder()
{
    ZemScreen s = {};
    s.type = ZemScreenType_MatchName;
    s.id = -1;
    s.glDisplayMask = -1;
    s.name = nullptr;
    return s;
}

ZemScreen screenOf(Display *d, const Monitor &m, const Monitor &primary, size_t index, double scale)
{
    ZemScreen s = {};
    s.type = ZemScreenType_MatchId;
    s.id = m.id;
    s.glDisplayMask = index < 63 ? (int64_t)1 << index : -1;
    std::vector<uint8_t> edid = m.output != None ? outputEdid(d, m.output) : std::vector<uint8_t>();
    std::string name = screenNameFromIdentification(edid.data(), edid.size(), m.name);
    s.name = ZemText_make(name.c_str());
    s.isRealized = true;
    s.topLeft = ZemPoint2d_make((float)((m.x - primary.x) / scale), (float)((m.y - primary.y) / scale));
    const double pointsWide = m.width / scale;
    s.width = (ZemInteger)pointsWide;
    s.height = (ZemInteger)(m.height / scale);
    const ZemInteger dpi = pointsWide > 0 ? (ZemInteger)(m.width / pointsWide) * 72 : 0;
    s.dpiHorizontal = dpi;
    s.dpiVertical = dpi;
    return s;
}

/// Every connected display's screen, or false (with `why`) when they cannot be read.
bool readScreens(std::vector<ZemScreen> &screens, std::string *why)
{
    DisplayHandle d = openDisplay(why);
    if (!d)
        return false;
    if (!hasRandr15(d.get(), nullptr)) {
        if (why)
            *why = "the X server has no RandR 1.5";
        return false;
    }
    std::vector<Monitor> monitors = readMonitors(d.get());
    if (monitors.empty())
        return true;
    const double scale = backingScale(d.get());
    for (size_t i = 0; i < monitors.size(); ++i)
        screens.push_back(screenOf(d.get(), monitors[i], monitors[0], i, scale));
    return true;
}

void logListError(const std::string &why)
{
    ZemUserLog("Error: Couldn't get display info: %s", why.c_str());
}

/// The centre of the window manager's active window in root coordinates. Asked over a
/// connection of its own through XCB, whose replies carry their errors: a window that is
/// gone answers false instead of reaching Xlib's process-wide error handler (which the
/// window toolkit owns, and whose default ends the process).
bool activeWindowCentre(int *cx, int *cy)
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return false;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(name, &screenNumber);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(c, xcb_disconnect);
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;
    auto freed = [](void *p) { free(p); };
    const char atomName[] = "_NET_ACTIVE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(freed)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof atomName - 1, atomName), nullptr), freed);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_property_reply_t, decltype(freed)> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr), freed);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return false;
    const xcb_window_t active = *static_cast<xcb_window_t *>(xcb_get_property_value(property.get()));
    if (active == XCB_WINDOW_NONE)
        return false;
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(freed)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, active), &error), freed);
    free(error);
    error = nullptr;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(freed)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, active, root, 0, 0), &error), freed);
    free(error);
    if (!geometry || !origin)
        return false;
    *cx = origin->dst_x + geometry->width / 2;
    *cy = origin->dst_y + geometry->height / 2;
    return true;
}

/// The screen of the window manager's active window, by the centre of its frame.
bool activeScreen(ZemScreen *out)
{
    int cx = 0, cy = 0;
    if (!activeWindowCentre(&cx, &cy))
        return false;
    DisplayHandle d = openDisplay(nullptr);
    if (!d || !hasRandr15(d.get(), nullptr))
        return false;
    std::vector<Monitor> monitors = readMonitors(d.get());
    const double scale = backingScale(d.get());
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Monitor &m = monitors[i];
        if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) {
            *out = screenOf(d.get(), m, monitors[0], i, scale);
            return true;
        }
    }
    return false;
}

/// The screen at `index` (the placeholder when there is none). The names of the others, made
/// with no reference held, are freed: only the returned screen leaves.
ZemScreen takeScreen(std::vector<ZemScreen> &screens, size_t index)
{
    for (size_t i = 0; i < screens.size(); ++i)
        if (i != index) {
            ZemScreen_retain(screens[i]);
            ZemScreen_release(screens[i]);
        }
    return index < screens.size() ? screens[index] : placeholder();
}

ZemScreen copyWithName(ZemScreen s)
{
    s.name = ZemText_make(s.name ? s.name : "");
    return s;
}

// ---- change notices ----

/// The process-wide trigger set. Never destroyed: a notice may still be on its way when
/// the process ends.
ZemTriggerSet<ZemList_ZemScreen> &callbacks()
{
    static auto *set = new ZemTriggerSet<ZemList_ZemScreen>;
    return *set;
}

std::atomic<int32_t> useCount{0};

/// Serialises starting and stopping the watcher.
std::mutex watcherLock;
std::thread watcherThread;
int wakeFds[2] = {-1, -1};

/// The one queue on which the debounce timer's handle is made, re-armed, fired and cleared.
ZemDispatchQueue noticeQueue()
{
    static ZemDispatchQueue queue = ZemDispatchQueue_create("ZemScreen notices", ZemDispatchQueueAttribute_Serial);
    return queue;
}
ZemDispatchTimer debounceTimer = nullptr;  // touched only on noticeQueue()

const double debounceSeconds = 0.25, debounceLeeway = 0.025;

void clearTimer()
{
    if (!debounceTimer)
        return;
    ZemDispatchTimer_cancel(debounceTimer);
    ZemDispatchTimer_release(debounceTimer);
    debounceTimer = nullptr;
}

void fireWithList(ZemScreenDevicesChangedTrigger only)
{
    ZemList_ZemScreen list = ZemScreen_getList();
    // The list lives for the firing; a trigger that keeps it retains it.
    ZemList_ZemScreen_retain(list);
    if (only)
        only(list);
    else
        callbacks().fire(list);
    ZemList_ZemScreen_release(list);
}

void debounceFired(void *)
{
    // On noticeQueue(). The handle is cleared first, so a notice that arrives while the
    // triggers run starts a new burst.
    clearTimer();
    fireWithList(nullptr);
}

void rearm(void *)
{
    // On noticeQueue(): a new burst makes the timer, a later notice of the burst moves it.
    if (useCount.load() == 0)
        return;
    if (!debounceTimer) {
        debounceTimer = ZemDispatchTimer_create(noticeQueue(), nullptr, debounceFired);
        ZemDispatchTimer_set(debounceTimer, ZemDispatchTime_fromNow(debounceSeconds), 0, debounceLeeway);
        ZemDispatchTimer_resume(debounceTimer);
    } else {
        ZemDispatchTimer_set(debounceTimer, ZemDispatchTime_fromNow(debounceSeconds), 0, debounceLeeway);
    }
}

void cancelPending(void *)
{
    clearTimer();
}

struct FlagName {
    unsigned flag;
    const char *name;
};
const FlagName flagNames[] = {
    {0x1, "kCGDisplayBeginConfigurationFlag"},
    {0x2, "kCGDisplayMovedFlag"},
    {0x4, "kCGDisplaySetMainFlag"},
    {0x8, "kCGDisplaySetModeFlag"},
    {0x10, "kCGDisplayAddFlag"},
    {0x20, "kCGDisplayRemoveFlag"},
    {0x100, "kCGDisplayEnabledFlag"},
    {0x200, "kCGDisplayDisabledFlag"},
    {0x400, "kCGDisplayMirrorFlag"},
    {0x800, "kCGDisplayUnMirrorFlag"},
    {0x1000, "kCGDisplayDesktopShapeChangedFlag"},
};

/// One display-change notice from the X server, as the flags of the original platform's
/// reconfiguration notices: a screen change is a mode and desktop-shape change, a CRTC
/// change a move and mode change, an output change an add or remove, an output property
/// change (new identification data) a mode change.
void notice(unsigned long display, unsigned flags)
{
    if (ZemIsDebugEnabled()) {
        ZemUserLog("display %lx, flags %x", display, flags);
        for (const FlagName &f : flagNames)
            if (flags & f.flag)
                ZemUserLog("    %s", f.name);
    }
    ZemDispatch_async(noticeQueue(), nullptr, rearm);
}

void watch(int wakeFd, std::promise<void> *subscribed)
{
    DisplayHandle d = openDisplay(nullptr);
    int eventBase = 0;
    if (!d || !hasRandr15(d.get(), &eventBase)) {
        subscribed->set_value();
        // Nothing to watch; wait for the stop.
        pollfd p = {wakeFd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    XRRSelectInput(d.get(), DefaultRootWindow(d.get()),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                       RROutputPropertyNotifyMask);
    // Once the server has the selection, every later change reaches this connection.
    XSync(d.get(), False);
    subscribed->set_value();
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {ConnectionNumber(d.get()), POLLIN, 0}};
    for (;;) {
        while (XPending(d.get())) {
            XEvent event;
            XNextEvent(d.get(), &event);
            XRRUpdateConfiguration(&event);
            if (event.type == eventBase + RRScreenChangeNotify) {
                notice(((XRRScreenChangeNotifyEvent *)&event)->root, 0x8 | 0x1000);
            } else if (event.type == eventBase + RRNotify) {
                auto *n = (XRRNotifyEvent *)&event;
                if (n->subtype == RRNotify_CrtcChange)
                    notice(((XRRCrtcChangeNotifyEvent *)&event)->crtc, 0x2 | 0x8);
                else if (n->subtype == RRNotify_OutputChange)
                    notice(((XRROutputChangeNotifyEvent *)&event)->output,
                           ((XRROutputChangeNotifyEvent *)&event)->connection == RR_Connected ? 0x10 : 0x20);
                else if (n->subtype == RRNotify_OutputProperty)
                    notice(((XRROutputPropertyNotifyEvent *)&event)->output, 0x8);
            }
        }
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            ZemUserLog("The X server closed the connection; display changes are no longer watched.");
            pollfd p = {wakeFd, POLLIN, 0};
            while (poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
    }
}

/// Makes the watcher run exactly while the notices are in use. Serialised, so that a use
/// and a disuse racing each other leave the watcher as the final count says.
void syncWatcher()
{
    std::lock_guard<std::mutex> g(watcherLock);
    const bool wanted = useCount.load() > 0;
    if (wanted && !watcherThread.joinable()) {
        if (pipe2(wakeFds, O_CLOEXEC) != 0) {
            ZemUserLog("Error: cannot watch display changes: %s", strerror(errno));
            return;
        }
        // Returns once the watcher listens, so that a change made after `ZemScreen_use`
        // returns is noticed.
        std::promise<void> subscribed;
        std::future<void> listening = subscribed.get_future();
        watcherThread = std::thread(watch, wakeFds[0], &subscribed);
        listening.wait();
    } else if (!wanted && watcherThread.joinable()) {
        char byte = 1;
        while (write(wakeFds[1], &byte, 1) < 0 && errno == EINTR) {
        }
        watcherThread.join();
        close(wakeFds[0]);
        close(wakeFds[1]);
        wakeFds[0] = wakeFds[1] = -1;
    }
}

}  // namespace

extern "C" {

const char *ZemScreenCommon__moduleDetails =
    "{\"title\":\"ZemScreenCommon\",\"dependencies\":[\"ZemApp\",\"ZemOsStatus\",\"ZemPnpId\",\"ZemScreen\","
    "\"ZemList_ZemScreen\"]}";

ZemList_ZemScreen ZemScreen_getList(void)
{
    ZemList_ZemScreen list = ZemListCreate_ZemScreen();
    std::vector<ZemScreen> screens;
    std::string why;
    if (!readScreens(screens, &why)) {
        logListError(why);
        return list;
    }
    for (const ZemScreen &s : screens)
        ZemListAppendValue_ZemScreen(list, s);
    return list;
}

ZemScreen ZemScreen_getPrimary(void)
{
    std::vector<ZemScreen> screens;
    std::string why;
    if (!readScreens(screens, &why)) {
        logListError(why);
        return placeholder();
    }
    return takeScreen(screens, 0);
}

ZemScreen ZemScreen_getSecondary(void)
{
    std::vector<ZemScreen> screens;
    std::string why;
    if (!readScreens(screens, &why)) {
        logListError(why);
        return placeholder();
    }
    return takeScreen(screens, 1);
}

ZemScreen ZemScreen_getActive(void)
{
    ZemApp_init(false);
    ZemScreen s;
    if (activeScreen(&s))
        return s;
    return ZemScreen_getPrimary();
}

ZemScreen ZemScreen_makeFromDisplayId(ZemInteger id)
{
    std::vector<ZemScreen> screens;
    std::string why;
    if (!readScreens(screens, &why))
        logListError(why);
    size_t index = 0;
    while (index < screens.size() && screens[index].id != id)
        ++index;
    return takeScreen(screens, index);
}

bool ZemScreen_realize(ZemScreen screen, ZemScreen *realized)
{
    if (!realized)
        return false;
    if (screen.isRealized) {
        *realized = copyWithName(screen);
        return true;
    }
    if (screen.type < 0 || screen.type > ZemScreenType_MatchName)
        return false;
    switch (screen.type) {
    case ZemScreenType_Active: *realized = ZemScreen_getActive(); return true;
    case ZemScreenType_Primary: *realized = ZemScreen_getPrimary(); return true;
    case ZemScreenType_Secondary: *realized = ZemScreen_getSecondary(); return true;
    default: break;
    }
    ZemList_ZemScreen list = ZemScreen_getList();
    ZemList_ZemScreen_retain(list);
    bool found = false;
    const uint64_t count = ZemListGetCount_ZemScreen(list);
    for (uint64_t i = 1; i <= count && !found; ++i) {
        ZemScreen s = ZemListGetValue_ZemScreen(list, i);
        const bool matches = screen.type == ZemScreenType_MatchId
                                 ? s.id == screen.id
                                 : (!screen.name || !*screen.name || (s.name && strstr(s.name, screen.name)));
        if (matches) {
            s.type = ZemScreenType_MatchId;
            *realized = copyWithName(s);
            found = true;
        }
    }
    ZemList_ZemScreen_release(list);
    return found;
}

double ZemScreen_getBackingScaleFactor(void)
{
    DisplayHandle d = openDisplay(nullptr);
    return backingScale(d.get());
}

double ZemScreen_getPrimaryRefreshRate(void)
{
    DisplayHandle d = openDisplay(nullptr);
    if (!d || !hasRandr15(d.get(), nullptr))
        return 0;
    std::vector<Monitor> monitors = readMonitors(d.get());
    if (monitors.empty() || monitors[0].output == None)
        return 0;
    double rate = 0;
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(d.get(), DefaultRootWindow(d.get()));
    if (!resources)
        return 0;
    XRROutputInfo *output = XRRGetOutputInfo(d.get(), resources, monitors[0].output);
    if (output && output->crtc != None) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(d.get(), resources, output->crtc);
        if (crtc) {
            for (int i = 0; i < resources->nmode; ++i) {
                const XRRModeInfo &mode = resources->modes[i];
                if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
                    double scan = (double)mode.hTotal * mode.vTotal;
                    if (mode.modeFlags & RR_DoubleScan)
                        scan *= 2;
                    if (mode.modeFlags & RR_Interlace)
                        scan /= 2;
                    rate = mode.dotClock / scan;
                }
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (output)
        XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return std::isfinite(rate) && rate > 0 ? rate : 0;
}

void ZemScreen_use(void)
{
    if (useCount.fetch_add(1) == 0) {
        ZemApp_init(false);
        syncWatcher();
    }
}

void ZemScreen_disuse(void)
{
    int32_t count = useCount.load();
    do {
        if (count == 0) {
            ZemUserLog("Error: Unbalanced ZemScreen_use() / _disuse() calls.");
            return;
        }
    } while (!useCount.compare_exchange_weak(count, count - 1));
    if (count == 1) {
        syncWatcher();
        // A notice already armed is dropped; from a trigger (which runs inside the timer's
        // handler on the notice queue) the sync runs at once.
        ZemDispatch_sync(noticeQueue(), nullptr, cancelPending);
    }
}

void ZemScreen_addDevicesChangedTriggers(ZemScreenDevicesChangedTrigger trigger)
{
    if (!trigger)
        return;
    callbacks().addTrigger(trigger);
    fireWithList(trigger);
}

void ZemScreen_removeDevicesChangedTriggers(ZemScreenDevicesChangedTrigger trigger)
{
    if (trigger)
        callbacks().removeTrigger(trigger);
}
}
