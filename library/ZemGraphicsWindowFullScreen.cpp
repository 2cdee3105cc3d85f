// Full screen of graphics windows: the window manager's own (native) and a borderless one.
//
// Geometry here is in the toolkit's coordinates (points on the root, y down from its
// top-left corner), except `contentRectWhenWindowed`, which the window keeps like every
// other content rectangle in global points (platform/ZemWindowGeometry.h). Centring is the
// same in both orientations.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemScreenCommon.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindowFullScreen.h"
#include "platform/ZemWindowGeometry.h"
#include "type/list/ZemList_ZemScreen.h"

namespace {

using zem::internal::Rect;

constexpr uint64_t resizableBit = ZemGraphicsWindowStyleResizable;
constexpr unsigned long fullScreenPresentation = 2 /* hide the dock */ | 8 /* hide the menu bar */;
// How long a native transition may hold the gate before it is given up.
constexpr double transitionTimeLimit = 5;

// Lets one native transition started by a graphics window run at a time, across the
// process. Taking it blocks (never on the main thread); each holder gets a token, and only
// the current holder's token gives it back, so a late confirmation after the time limit
// cannot free a later transition's hold.
class TransitionGate {
public:
    uint64_t take()
    {
        std::unique_lock<std::mutex> hold(lock);
        freed.wait(hold, [&] { return holder == 0; });
        holder = nextToken++;
        return holder;
    }

    bool give(uint64_t token)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (token == 0 || holder != token)
            return false;
        holder = 0;
        freed.notify_one();
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable freed;
    uint64_t holder = 0;  // 0 = free (the semaphore's value 1)
    uint64_t nextToken = 1;
};

// Made at first use and never destroyed: a waiting worker may outlive static destruction.
TransitionGate &transitionGate()
{
    static TransitionGate *gate = new TransitionGate();
    return *gate;
}

void syncFullScreen(ZemGraphicsWindow *window)
{
    window->fullScreen = window->isInMacFullScreenMode || window->styleMask == 0;
}

// The style mask as the window manager sees it: decorations for a titled window. A window
// entering full screen is made resizable for the toolkit, so that it can take the screen's
// size (the toolkit holds a window it may not resize at its natural size); the resizable
// bit of the windowed state is the resizable property's to show.
void applyStyleMask(ZemGraphicsWindow *window)
{
    if (window->isInMacFullScreenMode || window->styleMask == 0)
        ZemNativeWindow_setStyle(window->native, (window->styleMask & ZemGraphicsWindowStyleClosable) != 0, true);
    ZemNativeWindow_setDecorated(window->native, (window->styleMask & ZemGraphicsWindowStyleTitled) != 0);
    syncFullScreen(window);
}

Rect frameRect(ZemGraphicsWindow *window)
{
    int x = 0, y = 0, width = 0, height = 0;
    ZemNativeWindow_getFrameRect(window->native, &x, &y, &width, &height);
    return {double(x), double(y), double(width), double(height)};
}

Rect contentRootRect(ZemGraphicsWindow *window)
{
    int x = 0, y = 0, width = 0, height = 0;
    ZemNativeWindow_getContentRect(window->native, &x, &y, &width, &height);
    return {double(x), double(y), double(width), double(height)};
}

// A screen as the window code uses it: its id and its rectangle on the root.
struct ScreenRect {
    ZemInteger id = 0;
    Rect frame;
};

Rect rootRectOf(const ZemScreen &screen)
{
    int originX = 0, originY = 0;
    ZemNativeWindow_getFirstScreenOrigin(&originX, &originY);
    return {originX + double(screen.topLeft.x), originY + double(screen.topLeft.y), double(screen.width),
            double(screen.height)};
}

double overlap(const Rect &a, const Rect &b)
{
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The screen that shows most of the window (none when it is on none).
std::optional<ScreenRect> screenOfWindow(ZemGraphicsWindow *window)
{
    const Rect frame = frameRect(window);
    ZemList_ZemScreen screens = ZemScreen_getList();
    ZemList_ZemScreen_retain(screens);
    std::optional<ScreenRect> best;
    double bestArea = 0;
    for (uint64_t i = 1; i <= ZemListGetCount_ZemScreen(screens); ++i) {
        const ZemScreen screen = ZemListGetValue_ZemScreen(screens, i);
        const Rect r = rootRectOf(screen);
        const double area = overlap(frame, r);
        if (area > bestArea) {
            bestArea = area;
            best = ScreenRect{screen.id, r};
        }
    }
    ZemList_ZemScreen_release(screens);
    return best;
}

// The realised screen a description names, or none.
std::optional<ScreenRect> findScreen(const ZemScreen &description)
{
    ZemScreen realized{};
    if (!ZemScreen_realize(description, &realized))
        return std::nullopt;
    ZemScreen_retain(realized);
    std::optional<ScreenRect> found;
    if (realized.isRealized)
        found = ScreenRect{realized.id, rootRectOf(realized)};
    ZemScreen_release(realized);
    return found;
}

// Moves the window so that its frame is centred on `area`.
void centreFrameOn(ZemGraphicsWindow *window, const Rect &area)
{
    const Rect frame = frameRect(window);
    const Rect content = contentRootRect(window);
    const double x = area.x + area.width * 0.5 - frame.width * 0.5;
    const double y = area.y + area.height * 0.5 - frame.height * 0.5;
    ZemNativeWindow_setFrame(window->native, int(x), int(y), int(content.width), int(content.height));
}

// A content rectangle in global points as the toolkit places it.
Rect toToolkit(const Rect &content)
{
    const ZemWindowGeometryRect r = ZemWindowGeometry_globalToToolkit(
        ZemWindowGeometry_getSpace(), {content.x, content.y, content.width, content.height});
    return {r.x, r.y, r.width, r.height};
}

bool usesNativeMode()
{
    return ZemNativeWindow_windowManagerSupportsFullScreen();
}

void runWhenWindowed(ZemGraphicsWindow *window)
{
    if (window->fullScreen || window->whenWindowed.empty())
        return;
    // The work sees the window as windowed in every way, its menu included.
    window->updateFullScreenMenu();
    std::vector<std::function<void()>> work;
    work.swap(window->whenWindowed);
    for (std::function<void()> &then : work)
        if (then)
            then();
}

// ---- native transitions ----

struct Transition {
    ZemGraphicsWindow *window;
    std::shared_ptr<bool> alive;
    bool enter;
    uint64_t token = 0;
};

// Main thread, once the gate is taken: ask the window manager.
void beginNativeTransition(void *context)
{
    std::unique_ptr<Transition> t(static_cast<Transition *>(context));
    ZemGraphicsWindow *window = t->window;
    if (!*t->alive || window->isClosed) {
        transitionGate().give(t->token);
        return;
    }
    window->programmaticallyTransitioningFullScreen = true;
    window->fullScreenGateToken = t->token;
    window->fullScreenTransitionEnters = t->enter;
    if (!t->enter) {
        window->styleMask = window->styleMaskWhenWindowed;
        applyStyleMask(window);
    }
    // The request is the transition's "will"; the window manager's state change its "did".
    if (ZemNativeWindow_isInWindowManagerFullScreen(window->native) == t->enter) {
        // Already there: nothing will be reported.
        zem::internal::windowFullScreenStateChanged(window, t->enter);
    } else {
        ZemNativeWindow_requestFullScreen(window->native, t->enter);
    }
    window->updateFullScreenMenu();
}

// Main thread: the time limit passed before the window manager confirmed.
void abandonNativeTransition(void *context)
{
    std::unique_ptr<Transition> t(static_cast<Transition *>(context));
    ZemGraphicsWindow *window = t->window;
    if (!*t->alive || window->isClosed || window->fullScreenGateToken != t->token)
        return;
    window->programmaticallyTransitioningFullScreen = false;
    window->fullScreenGateToken = 0;
    zem::internal::finishFullScreenTransition(window);
}

// Any thread: after the time limit, frees the gate if this transition still holds it.
void limitNativeTransition(void *context)
{
    auto *t = static_cast<Transition *>(context);
    if (transitionGate().give(t->token)) {
        ZemUserLog("Warning: the window manager didn't finish a full-screen transition within %g seconds; going on "
                   "without it.",
                   transitionTimeLimit);
        ZemDispatch_async(ZemDispatchQueue_getMain(), t, abandonNativeTransition);
        return;
    }
    delete t;
}

// A global-queue thread: waits for the gate (no time limit), then hands over to the main
// thread and starts the transition's time limit.
void waitForGate(void *context)
{
    auto *t = static_cast<Transition *>(context);
    t->token = transitionGate().take();
    ZemDispatch_after(ZemDispatchTime_fromNow(transitionTimeLimit), ZemDispatchQueue_getGlobal(),
                      new Transition(*t), limitNativeTransition);
    ZemDispatch_async(ZemDispatchQueue_getMain(), t, beginNativeTransition);
}

void queueNativeTransition(ZemGraphicsWindow *window, bool enter)
{
    ZemDispatch_async(ZemDispatchQueue_getGlobal(), new Transition{window, window->alive, enter}, waitForGate);
}

// `windowedJustNow`: the window has just left borderless full screen, and the toolkit may
// not have seen its windowed frame yet; the windowed state kept is still the right one.
void enterFullScreen(ZemGraphicsWindow *window, const ZemScreen *screen, bool windowedJustNow = false)
{
    window->programmaticallyResizingWindow = true;
    if (!windowedJustNow) {
        const Rect content = contentRootRect(window);
        const Rect frame = frameRect(window);
        window->contentRectWhenWindowed = window->currentContentRect();
        window->styleMaskWhenWindowed = window->styleMask;
        window->windowedFrameOffsetX = int(content.x - frame.x);
        window->windowedFrameOffsetY = int(content.y - frame.y);
    }

    std::optional<ScreenRect> target = screen ? findScreen(*screen) : std::nullopt;
    if (target) {
        std::optional<ScreenRect> current = screenOfWindow(window);
        if (!current || current->id != target->id || windowedJustNow)
            centreFrameOn(window, target->frame);
    }

    if (usesNativeMode()) {
        window->isInMacFullScreenMode = true;
        window->styleMask |= resizableBit;
        applyStyleMask(window);
        queueNativeTransition(window, true);
        window->updateFullScreenMenu();
        return;
    }

    zem::internal::setFullScreenPresentation(true);
    window->styleMask = 0;
    applyStyleMask(window);
    // The aspect ratio stays as it is: the window keeps it, and the layer letterboxes. Its
    // size hint goes while the frame is the screen's.
    ZemNativeWindow_setAspectRatio(window->native, 0);
    // A window on no screen takes the first one's place rather than vanishing.
    std::optional<ScreenRect> onScreen = target ? target : screenOfWindow(window);
    Rect area;
    if (onScreen) {
        area = onScreen->frame;
    } else {
        int x = 0, y = 0;
        ZemNativeWindow_getFirstScreenOrigin(&x, &y);
        ZemScreen primary = ZemScreen_getPrimary();
        ZemScreen_retain(primary);
        std::optional<ScreenRect> first = findScreen(primary);
        ZemScreen_release(primary);
        area = first ? first->frame : Rect{double(x), double(y), 0, 0};
    }
    ZemNativeWindow_setFrame(window->native, int(area.x), int(area.y), int(area.width), int(area.height));
    zem::internal::finishFullScreenTransition(window);
    window->updateFullScreenMenu();
}

void leaveFullScreen(ZemGraphicsWindow *window)
{
    window->programmaticallyResizingWindow = true;
    if (window->isInMacFullScreenMode) {
        window->isInMacFullScreenMode = false;
        syncFullScreen(window);
        queueNativeTransition(window, false);
        window->updateFullScreenMenu();
        return;
    }

    zem::internal::setFullScreenPresentation(false);
    window->styleMask = window->styleMaskWhenWindowed;
    ZemNativeWindow_setTitle(window->native, window->titleBackup.c_str());
    const Rect content = toToolkit(window->contentRectWhenWindowed);
    applyStyleMask(window);
    // The aspect ratio's size hint comes back when the windowed size has that ratio (the
    // toolkit would otherwise force the windowed size to it).
    if (window->aspectWidth > 0 && window->aspectHeight > 0) {
        const double ratio = window->aspectWidth / window->aspectHeight;
        const Rect &windowed = window->contentRectWhenWindowed;
        if (std::fabs(windowed.width - windowed.height * ratio) <= 1)
            ZemNativeWindow_setAspectRatio(window->native, ratio);
    }
    ZemNativeWindow_setFrame(window->native, int(content.x) - window->windowedFrameOffsetX,
                             int(content.y) - window->windowedFrameOffsetY, int(content.width), int(content.height));
    zem::internal::finishFullScreenTransition(window);
    window->updateFullScreenMenu();
}

struct GoFullScreen {
    ZemGraphicsWindow *window;
    std::shared_ptr<bool> alive;
};

void goFullScreenOnWantedScreen(void *context)
{
    std::unique_ptr<GoFullScreen> go(static_cast<GoFullScreen *>(context));
    ZemGraphicsWindow *window = go->window;
    if (!*go->alive || window->isClosed || !window->shouldGoFullscreen)
        return;
    ZemScreen screen = *window->shouldGoFullscreen;
    window->shouldGoFullscreen.reset();
    zem::internal::setFullScreen(window, true, &screen);
    ZemScreen_release(screen);
}

}  // namespace

namespace zem::internal {

bool isFullScreen(ZemGraphicsWindow *window)
{
    if (!window)
        return false;
    if (ZemDispatch_isMainThread())
        return !window->isClosed && (window->isInMacFullScreenMode || window->styleMask == 0);
    struct Query {
        ZemGraphicsWindow *window;
        bool answer = false;
    } query{window};
    ZemApp_executeOnMainThread(&query, [](void *context) {
        auto *q = static_cast<Query *>(context);
        q->answer = isFullScreen(q->window);
    });
    return query.answer;
}

void setFullScreen(ZemGraphicsWindow *window, bool fullScreen, const ZemScreen *screen)
{
    if (!window || window->isClosed || !window->native || !ZemDispatch_isMainThread())
        return;
    if (fullScreen == isFullScreen(window))
        return;
    if (fullScreen)
        enterFullScreen(window, screen);
    else
        leaveFullScreen(window);
}

void toggleFullScreen(ZemGraphicsWindow *window)
{
    if (window)
        setFullScreen(window, !isFullScreen(window), nullptr);
}

void cancelOperation(ZemGraphicsWindow *window)
{
    setFullScreen(window, false, nullptr);
}

void setFullScreenPresentation(bool fullScreen)
{
    ZemApp_setPresentationOptions(fullScreen ? fullScreenPresentation : 0);
}

void finishFullScreenTransition(ZemGraphicsWindow *window)
{
    if (!window || window->isClosed)
        return;
    window->programmaticallyResizingWindow = false;
    // The transition counts as a resize by someone else.
    window->windowDidResize();
    ZemNativeWindow_makeKey(window->native);
    if (window->layer)
        window->layer->draw();
    if (window->shouldGoFullscreen)
        ZemDispatch_async(ZemDispatchQueue_getMain(), new GoFullScreen{window, window->alive},
                          goFullScreenOnWantedScreen);
    runWhenWindowed(window);
}

void applyFullScreenProperty(ZemGraphicsWindow *window, bool wantFullScreen, const ZemScreen &screen)
{
    if (!window || window->isClosed || !ZemDispatch_isMainThread())
        return;
    std::optional<ScreenRect> target = findScreen(screen);
    const bool was = isFullScreen(window);
    if (wantFullScreen && !target)
        return;
    std::optional<ScreenRect> current = screenOfWindow(window);
    const ZemInteger targetId = target ? target->id : 0, currentId = current ? current->id : 0;
    if (targetId == currentId || !(was && wantFullScreen)) {
        if (was != wantFullScreen) {
            setFullScreen(window, wantFullScreen, &screen);
        } else if (!was && target) {
            // Windowed and staying so: centred on that screen's visible frame.
            const Rect &s = target->frame;
            int vx = 0, vy = 0, vw = 0, vh = 0;
            Rect visible = s;
            if (ZemNativeWindow_getVisibleScreenRect(int(s.x + s.width / 2), int(s.y + s.height / 2), &vx, &vy, &vw,
                                                     &vh))
                visible = {double(vx), double(vy), double(vw), double(vh)};
            centreFrameOn(window, visible);
        }
        return;
    }
    // In full screen, wanted on another screen: leave, then enter there.
    setFullScreen(window, false, nullptr);
    if (usesNativeMode()) {
        if (window->shouldGoFullscreen)
            ZemScreen_release(*window->shouldGoFullscreen);
        ZemScreen wanted = screen;
        ZemScreen_retain(wanted);
        window->shouldGoFullscreen = wanted;
    } else if (!isFullScreen(window)) {
        enterFullScreen(window, &screen, true);
    }
}

void leaveFullScreenThen(ZemGraphicsWindow *window, std::function<void()> then)
{
    if (!window || !then || !ZemDispatch_isMainThread())
        return;
    if (window->isClosed || !isFullScreen(window)) {
        then();
        return;
    }
    window->whenWindowed.push_back(std::move(then));
    setFullScreen(window, false, nullptr);
}

void windowFullScreenStateChanged(ZemGraphicsWindow *window, bool fullScreenNow)
{
    if (!window || window->isClosed)
        return;
    if (window->programmaticallyTransitioningFullScreen && window->fullScreenTransitionEnters == fullScreenNow) {
        // Our own transition has ended: the gate goes back, the transition finishes.
        transitionGate().give(window->fullScreenGateToken);
        window->fullScreenGateToken = 0;
        window->programmaticallyTransitioningFullScreen = false;
        syncFullScreen(window);
        finishFullScreenTransition(window);
        window->updateFullScreenMenu();
        return;
    }
    if (window->programmaticallyTransitioningFullScreen)
        return;
    // The user's (the window manager's keys or menu): only the mode follows.
    window->isInMacFullScreenMode = fullScreenNow;
    syncFullScreen(window);
    window->updateFullScreenMenu();
    if (window->layer)
        window->layer->draw();
}

void closeFullScreen(ZemGraphicsWindow *window)
{
    if (!window)
        return;
    if (window->programmaticallyTransitioningFullScreen) {
        transitionGate().give(window->fullScreenGateToken);
        window->fullScreenGateToken = 0;
        window->programmaticallyTransitioningFullScreen = false;
    }
    if (window->shouldGoFullscreen) {
        ZemScreen_release(*window->shouldGoFullscreen);
        window->shouldGoFullscreen.reset();
    }
    if (window->styleMask == 0)
        setFullScreenPresentation(false);
    // What waited for the window to be windowed runs now: the window is going.
    std::vector<std::function<void()>> work;
    work.swap(window->whenWindowed);
    for (std::function<void()> &then : work)
        if (then)
            then();
}

}  // namespace zem::internal
