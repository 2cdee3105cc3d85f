/*
 * Turns pointer events into calls of the caller's functions and also answers polls of the current
 * pointer state. A context listens for one kind of event at a time: a start function passes
 * through `begin`, fills in the triggers and options, then installs one or two monitors whose
 * handlers filter by modifier, window and position. Clicks wait on a serial queue until the
 * double-click interval has shown that no further click follows. Touches go to the graphics view
 * instead of a monitor. Separately, a use-counted status monitor feeds `ZemMouse_getStatus`, which
 * needs a preceding `ZemMouseStatus_use`. A listening context must be stopped before its last
 * release.
 */
#include "node/zem.mouse/ZemMouse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "library/ZemGraphicsWindow.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemMouseCoordinates_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindow.h"
#include "platform/ZemPointerEvents.h"

const char *ZemMouse__moduleDetails =
    "{\"title\":\"ZemMouse\",\"dependencies\":[\"ZemBoolean\",\"ZemGraphicsView\",\"ZemGraphicsWindow\","
    "\"ZemModifierKey\",\"ZemMouseButton\",\"ZemPoint2d\",\"ZemWindow\",\"ZemWindowReference\","
    "\"AppKit.framework\"]}";

using zem::mouse::Rect;
using zem::mouse::WindowGeometry;
using zem::mouse::fullScreenPointToZem;
using zem::mouse::geometryOf;
using zem::mouse::windowPointToZem;

// ---- the context ----

namespace {

// A button value outside 0 to 3 yields an empty event mask in the mask functions below and never
// counts as pressed in the status.
enum : int32_t { ButtonLeft = 0, ButtonMiddle = 1, ButtonRight = 2, ButtonAny = 3 };
// None and Any are the two keys that allow an initial move event; Control marks the control-left
// combination that stands in for the right button.
enum : int32_t { ModifierNone = 0, ModifierControl = 4, ModifierAny = 0xffff };

// Gives plain triggers and callbacks with a context one form, so the handlers need a single code
// path. A null function makes it empty, and callers test that before calling; the context itself
// may be null.
struct Callback {
    ZemMousePointCallback function = nullptr;
    void *context = nullptr;
    explicit operator bool() const { return function != nullptr; }
    void operator()(ZemPoint2d point) const { function(context, point); }
};

// Adapter for triggers without a context: the trigger's own address travels in the context slot
// and is cast back here.
void callTrigger(void *trigger, ZemPoint2d point)
{
    reinterpret_cast<ZemMousePointTrigger>(trigger)(point);
}

// A null trigger must become an empty Callback. Wrapped in `callTrigger` it would test as set, and
// the first event would call through a null pointer.
Callback fromTrigger(ZemMousePointTrigger trigger)
{
    return trigger ? Callback{callTrigger, reinterpret_cast<void *>(trigger)} : Callback{};
}

// `work` is passed by address and captures the caller's locals by reference, so this relies on the
// call having finished before it returns.
template <typename F>
void onMainThread(F &&work)
{
    ZemApp_executeOnMainThread(&work, [](void *context) { (*static_cast<F *>(context))(); });
}

// The shift is done in 64 bits because event types go up to 34, beyond the width of an int.
uint64_t bit(int type)
{
    return uint64_t(1) << type;
}

// What a delayed click shares with the context: it may outlive a context stopped on the main
// thread, so it holds no pointer into it.
struct ClickShared {
    // Click count of the latest click, or 0 once one has fired. A delayed click fires only while
    // this still equals its own count.
    std::atomic<int32_t> pendingClickCount{0};
    // Set when the context is stopped on the main thread; clicks still queued then end without
    // firing.
    std::atomic<bool> cancelled{false};
};

}  // namespace

// Only None is told apart from the rest: any other kind makes `begin` stop the earlier listening
// first.
enum class ListenKind { None, Moves, Deltas, Scrolls, Drags, Presses, PressureChanges, Releases, Clicks, Touches };

// One listener's state. The monitors hold a raw pointer to it, so it has to stay alive until
// `ZemMouse_stopListening` has removed them.
struct ZemMouse {
    ZemPointerMonitor monitor = nullptr;
    // Present only when listening for the right button: it catches the left button with control
    // held.
    ZemPointerMonitor secondaryMonitor = nullptr;
    // The queue, the group and the shared click state exist only while listening for clicks; they
    // are created and dropped together.
    ZemDispatchQueue clickQueue = nullptr;
    ZemDispatchGroup clickGroup = nullptr;
    std::shared_ptr<ClickShared> clicks;
    // Stage of the previous pressure event, kept so that a force press is reported on the change
    // from 1 to 2 and not for each event at stage 2.
    std::atomic<int32_t> priorPressureStage{0};
    // The window and its four touch triggers are kept because removal has to name the same set
    // that was added.
    ZemWindowReference touchWindow = nullptr;
    ZemGraphicsViewTouchesTrigger touchesMoved = nullptr;
    ZemGraphicsViewZoomedTrigger zoomed = nullptr;
    ZemGraphicsViewSwipedTrigger swipedLeft = nullptr;
    ZemGraphicsViewSwipedTrigger swipedRight = nullptr;

    // What the handlers use.
    ListenKind kind = ListenKind::None;
    // The second trigger is the force press or the double click, and the third is the triple
    // click, depending on the kind; kinds that don't use them leave them empty.
    Callback trigger, secondTrigger, thirdTrigger;
    ZemMouseRealTrigger realTrigger = nullptr;
    ZemMouseButton button = ButtonAny;
    ZemGraphicsWindow *window = nullptr;
    ZemModifierKey modifierKey = ModifierNone;
    // Lets positions outside the window's area through. `begin` resets it to false, so a start
    // function sets it afterwards.
    bool fireRegardless = false;
};

namespace {

// Events carry X modifier state while the matching works on Mac event flags, hence the conversion
// first.
bool flagsMatch(const ZemPointerEvent &event, ZemModifierKey modifierKey)
{
    return ZemModifierKey_doMacEventFlagsMatch(ZemModifierKey_getEventFlagsFromXState(event.xState), modifierKey);
}

// The position filter: fires `trigger` with the event's position when it lies in the
// listener's window (or anywhere when `fireRegardless`).
void firePositionIfNeeded(const ZemPointerEvent &event, ZemGraphicsWindow *window, ZemModifierKey modifierKey,
                          bool fireRegardless, const Callback &trigger, double globalX, double globalY)
{
    // This is the one test for an empty trigger on the position path, so handlers can pass theirs
    // on unchecked.
    if (!trigger || !flagsMatch(event, modifierKey))
        return;
    bool inside = false;
    ZemPoint2d position{};
    if (window) {
        const WindowGeometry g = geometryOf(window);
        if (!g.valid)
            return;
        // Picks the source of the coordinates. Full screen uses the global position. Otherwise an
        // event from this window uses its own window coordinates, and an event without a window is
        // accepted only for the key window, by subtracting the frame's origin: screen x 250 with a
        // frame at 200 gives 50. An event from another window is dropped, even with
        // `fireRegardless`.
        if (g.fullScreen)
            position = fullScreenPointToZem(g, globalX, globalY, &inside);
        else if (event.windowXid && event.windowXid == g.xid)
            position = windowPointToZem(g, event.windowX, event.windowY, &inside);
        else if (!event.windowXid && g.key)
            position = windowPointToZem(g, event.screenX - g.frame.x, event.screenY - g.frame.y, &inside);
        else
            return;
        if (!fireRegardless)
            inside = inside && !ZemMouse_isResizing();
    } else {
        // Inside one of the application's windows: the event came to one of them, within it.
        if (event.windowXid) {
            // An event without a window leaves `inside` false, so it fires only with
            // `fireRegardless`.
            double fx, fy, fw, fh;
            if (ZemPointer_getWindowFrame(event.windowXid, &fx, &fy, &fw, &fh))
                inside = zem::mouse::pointInRect(event.windowX, event.windowY, Rect{0, 0, fw, fh});
        }
        // Screen y grows downwards and the reported y upwards, so y is flipped on the first
        // screen's height: at height 1080, a screen y of 100 becomes 980.
        double screenWidth = 0, screenHeight = 0;
        ZemPointer_getFirstScreenSize(&screenWidth, &screenHeight);
        position = ZemPoint2d_make(static_cast<float>(event.screenX), static_cast<float>(screenHeight - event.screenY));
    }
    if (inside || fireRegardless)
        trigger(position);
}

// ---- handlers (main thread) ----

void positionHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    firePositionIfNeeded(*event, mouse->window, mouse->modifierKey, mouse->fireRegardless, mouse->trigger,
                         event->screenX, event->screenY);
}

// Secondary handler for right-button drags and releases. It demands control in place of the
// caller's modifier key, since control is what makes the left button count as the right one.
void positionControlHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    firePositionIfNeeded(*event, mouse->window, ModifierControl, mouse->fireRegardless, mouse->trigger, event->screenX,
                         event->screenY);
}

void deltaHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    if (!mouse->trigger || !flagsMatch(*event, mouse->modifierKey))
        return;
    // Movements judged negligible are dropped before any window lookup.
    const double dx = event->deltaX, dy = event->deltaY;
    if (zem::mouse::isNegligibleDelta(dx, dy))
        return;
    // Without a window the delta is passed on as it came, with no conversion to a view's
    // coordinates.
    if (!mouse->window) {
        mouse->trigger(ZemPoint2d_make(static_cast<float>(dx), static_cast<float>(dy)));
        return;
    }
    const WindowGeometry g = geometryOf(mouse->window);
    if (!g.valid)
        return;
    // A delta has no position of its own, so in full screen the pointer's global position decides
    // whether the movement belongs to this window; the converted point is discarded. In a normal
    // window the event must come from that window or, when it names none, the window must be key.
    if (g.fullScreen) {
        bool inside = false;
        fullScreenPointToZem(g, event->screenX, event->screenY, &inside);
        if (!inside)
            return;
    } else if (event->windowXid ? event->windowXid != g.xid : !g.key) {
        return;
    }
    // The view's width is handed over because the result is in the view's coordinates, not in
    // pixels.
    mouse->trigger(zem::mouse::deltaToZem(dx, dy, g.viewFrame.width));
}

void scrollHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    if (!mouse->trigger || !flagsMatch(*event, mouse->modifierKey))
        return;
    // `scrollValue` both converts the two deltas and decides whether there is anything to report;
    // false drops the event.
    ZemPoint2d value;
    if (!zem::mouse::scrollValue(event->scrollDeltaX, event->scrollDeltaY, &value))
        return;
    // A scroll must name the listener's own window. Unlike moves and deltas, there is no fallback
    // to the key window for events without one.
    if (mouse->window) {
        const WindowGeometry g = geometryOf(mouse->window);
        if (!g.valid || event->windowXid != g.xid)
            return;
    }
    mouse->trigger(value);
}

// Serves two event types, because the press monitor's mask also includes pressure. Ordinary
// presses take the last call and fire only inside the window.
void pressHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    if (event->type == ZemPointerEventPressure) {
        // Stages 0, 1, 2, 2 fire the force press once, at the first 2; easing off to 1 and
        // pressing again to 2 fires it again.
        if (mouse->priorPressureStage.load() == 1 && event->stage == 2 && mouse->secondTrigger)
            firePositionIfNeeded(*event, mouse->window, mouse->modifierKey, false, mouse->secondTrigger, event->screenX,
                                 event->screenY);
        // Stored even when the trigger did not fire, so the next event is compared with the real
        // previous stage. The return keeps pressure events from reaching the ordinary press
        // trigger.
        mouse->priorPressureStage.store(static_cast<int32_t>(event->stage));
        return;
    }
    firePositionIfNeeded(*event, mouse->window, mouse->modifierKey, false, mouse->trigger, event->screenX,
                         event->screenY);
}

// The left button with control held, reported as a right press; the caller's own modifier key is
// not consulted.
void pressControlHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    firePositionIfNeeded(*event, mouse->window, ModifierControl, false, mouse->trigger, event->screenX, event->screenY);
}

void pressureHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    if (!mouse->realTrigger || !flagsMatch(*event, mouse->modifierKey))
        return;
    const unsigned pressed = ZemPointer_getPressedButtons();
    // The pressed bits are 1 for left, 2 for right and 4 for middle, which is not the order of the
    // button values. Any button passes without a test, so it also reports pressure events that
    // arrive with nothing held down.
    const bool down = mouse->button == ButtonLeft     ? (pressed & 1)
                      : mouse->button == ButtonRight  ? (pressed & 2)
                      : mouse->button == ButtonMiddle ? (pressed & 4)
                                                      : mouse->button == ButtonAny;
    if (down)
        mouse->realTrigger(zem::mouse::pressureValue(event->pressure, event->stage));
}

// Everything a click needs once its delay is over. The event is copied because the handler has
// long returned by then, and the context is left out because it may be gone.
struct DelayedClick {
    std::shared_ptr<ClickShared> shared;
    ZemPointerEvent event;
    ZemGraphicsWindow *window;
    ZemModifierKey modifierKey;
    Callback trigger;
    int32_t count;
    ZemDispatchGroup group;
};

// Runs on the click queue and owns `context`. A click is dropped when the context was stopped or a
// later click changed the count.
void runDelayedClick(void *context)
{
    std::unique_ptr<DelayedClick> click(static_cast<DelayedClick *>(context));
    if (!click->shared->cancelled.load() && click->shared->pendingClickCount.load() == click->count) {
        // The window's geometry is looked up now, not at the time of the click, so it reflects any
        // change during the delay.
        firePositionIfNeeded(click->event, click->window, click->modifierKey, false, click->trigger,
                             click->event.screenX, click->event.screenY);
        // Clears the count so that another delayed click with the same number does not fire for
        // this sequence.
        click->shared->pendingClickCount.store(0);
    }
    // The group is copied out first because the click is deleted before leaving it. Leaving may
    // wake a waiting stop, so the click's memory and shared state are let go beforehand; the
    // click's own group reference goes last.
    ZemDispatchGroup group = click->group;
    click.reset();
    ZemDispatchGroup_leave(group);
    ZemDispatchGroup_release(group);
}

// Schedules a click to fire after the double-click interval. For a double click, count 1 is
// queued, then count 2 overwrites the pending count; the first finds 2 instead of 1 and stays
// silent, and the second finds its own 2 and fires.
void clickFor(ZemMouse *mouse, const ZemPointerEvent *event, ZemModifierKey modifierKey)
{
    if (!flagsMatch(*event, modifierKey) || !mouse->clicks)
        return;
    const int32_t count = static_cast<int32_t>(event->clickCount);
    const double interval = ZemPointer_getDoubleClickInterval();
    // Stored before the trigger is tested: a double click must still cancel the pending single
    // click when no double-click trigger was given.
    mouse->clicks->pendingClickCount.store(count);
    // Counts above 3 go to the triple trigger as well. A fourth quick click silences the third and
    // fires the triple trigger itself, so the burst reports once.
    const Callback &trigger = count == 1   ? mouse->trigger
                              : count == 2 ? mouse->secondTrigger
                              : count >= 3 ? mouse->thirdTrigger
                                           : Callback{};
    if (count < 1 || !trigger)
        return;
    auto *click =
        new DelayedClick{mouse->clicks, *event, mouse->window, modifierKey, trigger, count, mouse->clickGroup};
    // The queued click takes its own group reference, since a stop releases the context's
    // reference while clicks may still be waiting. Entering the group before scheduling makes a
    // concurrent wait include this click.
    ZemDispatchGroup_retain(mouse->clickGroup);
    ZemDispatchGroup_enter(mouse->clickGroup);
    ZemDispatch_after(ZemDispatchTime_fromNow(interval), mouse->clickQueue, click, runDelayedClick);
}

void clickHandler(void *context, const ZemPointerEvent *event)
{
    auto *mouse = static_cast<ZemMouse *>(context);
    clickFor(mouse, event, mouse->modifierKey);
}

void clickControlHandler(void *context, const ZemPointerEvent *event)
{
    clickFor(static_cast<ZemMouse *>(context), event, ModifierControl);
}

// ---- starting ----

// Button masks for drags, presses, releases and clicks.
uint64_t dragMask(ZemMouseButton button)
{
    // These are the same drag types that moves and deltas listen to; an unknown button gives an
    // empty mask.
    switch (button) {
    case ButtonLeft: return bit(6);
    case ButtonMiddle: return bit(27);
    case ButtonRight: return bit(7);
    case ButtonAny: return bit(6) | bit(7) | bit(27);
    default: return 0;
    }
}
// Bits of the press events. `statusHandler` receives the same types to track the held buttons.
uint64_t downMask(ZemMouseButton button)
{
    switch (button) {
    case ButtonLeft: return bit(1);
    case ButtonMiddle: return bit(25);
    case ButtonRight: return bit(3);
    case ButtonAny: return bit(1) | bit(3) | bit(25);
    default: return 0;
    }
}
// Bits of the release events. Clicks use this mask too, because a click is counted when the button
// comes up.
uint64_t upMask(ZemMouseButton button)
{
    switch (button) {
    case ButtonLeft: return bit(2);
    case ButtonMiddle: return bit(26);
    case ButtonRight: return bit(4);
    case ButtonAny: return bit(2) | bit(4) | bit(26);
    default: return 0;
    }
}

// Takes the monitors off on the main thread, where the handlers run, so no handler is in progress
// once this returns. The secondary monitor is looked at only when there is a first one, which
// `install` adds before it.
void removeMonitors(ZemMouse *mouse)
{
    onMainThread([&] {
        if (mouse->monitor) {
            ZemPointerMonitor_remove(mouse->monitor);
            mouse->monitor = nullptr;
            if (mouse->secondaryMonitor) {
                ZemPointerMonitor_remove(mouse->secondaryMonitor);
                mouse->secondaryMonitor = nullptr;
            }
        }
    });
}

// Prepares a context for a new kind: what an earlier start left is stopped first.
bool begin(ZemMouse *mouse, ListenKind kind, ZemWindowReference window, ZemModifierKey modifierKey)
{
    // A null context makes each start function return without doing anything.
    if (!mouse)
        return false;
    if (mouse->kind != ListenKind::None)
        ZemMouse_stopListening(mouse);
    mouse->kind = kind;
    mouse->window = static_cast<ZemGraphicsWindow *>(window);
    mouse->modifierKey = modifierKey;
    mouse->fireRegardless = false;
    // Cleared so that nothing from the previous kind can fire under the new one.
    mouse->trigger = mouse->secondTrigger = mouse->thirdTrigger = Callback{};
    mouse->realTrigger = nullptr;
    mouse->button = ButtonAny;
    mouse->priorPressureStage.store(0);
    return true;
}

// Call it after the triggers and options are set: the handlers run on the main thread and may be
// called as soon as the monitor is added. The second monitor is added only when both its mask and
// its handler are given, so callers can pass a zero mask for buttons other than the right one.
void install(ZemMouse *mouse, uint64_t mask, ZemPointerMonitorHandler handler, uint64_t secondaryMask = 0,
             ZemPointerMonitorHandler secondaryHandler = nullptr)
{
    mouse->monitor = ZemPointerMonitor_add(mask, handler, mouse);
    if (secondaryMask && secondaryHandler)
        mouse->secondaryMonitor = ZemPointerMonitor_add(secondaryMask, secondaryHandler, mouse);
}

// Reports where the pointer already is, so a listener has a position before the first movement. It
// is skipped without a window or when a particular modifier is asked for. The trigger is called on
// the calling thread, before the start function returns.
void fireInitialEvent(ZemMouse *mouse)
{
    if (!mouse->window || (mouse->modifierKey != ModifierNone && mouse->modifierKey != ModifierAny))
        return;
    // Using the status seeds the position if nobody else tracks it yet; the matching disuse
    // removes that tracking again.
    ZemMouseStatus_use();
    ZemPoint2d position{};
    ZemBoolean pressed = 0;
    // The status succeeds for a pointer outside the window too, so the initial position is
    // reported there as well, in line with moves firing regardless.
    if (ZemMouse_getStatus(&position, &pressed, ButtonAny, mouse->window, ModifierAny, false))
        mouse->trigger(position);
    ZemMouseStatus_disuse();
}

void startMoves(ZemMouse *mouse, Callback movedTo, ZemWindowReference window, ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::Moves, window, modifierKey))
        return;
    mouse->trigger = movedTo;
    mouse->fireRegardless = true;
    // Movement with a button held arrives as a drag, so the three drag types are needed beside bit
    // 5; without them moves would pause during a drag.
    install(mouse, bit(5) | bit(6) | bit(7) | bit(27), positionHandler);
    if (movedTo)
        fireInitialEvent(mouse);
}

void startScrolls(ZemMouse *mouse, Callback scrolled, ZemWindowReference window, ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::Scrolls, window, modifierKey))
        return;
    mouse->trigger = scrolled;
    install(mouse, bit(22), scrollHandler);
}

void startDrags(ZemMouse *mouse, Callback dragged, ZemMouseButton button, ZemWindowReference window,
                ZemModifierKey modifierKey, bool fireRegardless)
{
    if (!begin(mouse, ListenKind::Drags, window, modifierKey))
        return;
    mouse->trigger = dragged;
    mouse->button = button;
    mouse->fireRegardless = fireRegardless;
    // A right drag also accepts the left button with control held, through the second monitor.
    install(mouse, dragMask(button), positionHandler, button == ButtonRight ? bit(6) : 0, positionControlHandler);
}

void startPresses(ZemMouse *mouse, Callback pressed, Callback forcePressed, ZemMouseButton button,
                  ZemWindowReference window, ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::Presses, window, modifierKey))
        return;
    mouse->trigger = pressed;
    mouse->secondTrigger = forcePressed;
    mouse->button = button;
    // Pressure events are always included for the force press. A button value above Any adds no
    // press events and leaves pressure alone.
    install(mouse, bit(34) | (button > ButtonAny ? 0 : downMask(button)), pressHandler,
            button == ButtonRight ? bit(1) : 0, pressControlHandler);
}

void startReleases(ZemMouse *mouse, Callback released, ZemMouseButton button, ZemWindowReference window,
                   ZemModifierKey modifierKey, bool fireRegardless)
{
    if (!begin(mouse, ListenKind::Releases, window, modifierKey))
        return;
    mouse->trigger = released;
    mouse->button = button;
    mouse->fireRegardless = fireRegardless;
    // The secondary mask is the left button's release, read as a right release when control is
    // held.
    install(mouse, upMask(button), positionHandler, button == ButtonRight ? bit(2) : 0, positionControlHandler);
}

// Called by the heap on the last release. It frees the memory only: monitors, queued clicks and
// touch triggers are taken down by `ZemMouse_stopListening`, which has to come first.
void destroyContext(void *context)
{
    delete static_cast<ZemMouse *>(context);
}

// ---- status ----

std::atomic<uint32_t> statusUseCount{0};
std::mutex statusLock;  // guards the monitor
ZemPointerMonitor statusMonitor = nullptr;
// Atomic because the handler writes them while `ZemMouse_getStatus` may read them on another
// thread without taking the lock.
std::atomic<double> statusX{0}, statusY{0};
std::atomic<bool> statusLeft{false}, statusMiddle{false}, statusRight{false};

// Each event updates the position; only presses and releases change the buttons. A press during a
// window resize is ignored, while a release is always taken, so a button cannot stay marked as
// held.
void statusHandler(void *, const ZemPointerEvent *event)
{
    statusX.store(event->screenX);
    statusY.store(event->screenY);
    switch (event->type) {
    case ZemPointerEventLeftMouseDown:
        if (!ZemMouse_isResizing())
            statusLeft.store(true);
        break;
    case ZemPointerEventRightMouseDown:
        if (!ZemMouse_isResizing())
            statusRight.store(true);
        break;
    case ZemPointerEventOtherMouseDown:
        if (!ZemMouse_isResizing())
            statusMiddle.store(true);
        break;
    case ZemPointerEventLeftMouseUp: statusLeft.store(false); break;
    case ZemPointerEventRightMouseUp: statusRight.store(false); break;
    case ZemPointerEventOtherMouseUp: statusMiddle.store(false); break;
    default: break;
    }
}

}  // namespace

extern "C" {

// Returns an idle context registered with the heap, which calls `destroyContext` at the end of its
// life.
ZemMouse *ZemMouse_make(void)
{
    ZemApp_init(true);
    auto *mouse = new ZemMouse();
    ZemRegisterF(mouse, destroyContext, __FILE__, __LINE__, __func__, "context");
    return mouse;
}

void ZemMouse_startListeningForMoves(ZemMouse *mouse, ZemMousePointTrigger movedTo, ZemWindowReference window,
                                     ZemModifierKey modifierKey)
{
    startMoves(mouse, fromTrigger(movedTo), window, modifierKey);
}

void ZemMouse_startListeningForMovesWithCallback(ZemMouse *mouse, ZemMousePointCallback movedTo, void *context,
                                                 ZemWindowReference window, ZemModifierKey modifierKey)
{
    startMoves(mouse, Callback{movedTo, context}, window, modifierKey);
}

// Delivers movement amounts instead of positions. It sends no initial event, since there is no
// movement to report yet.
void ZemMouse_startListeningForDeltas(ZemMouse *mouse, ZemMousePointTrigger movedBy, ZemWindowReference window,
                                      ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::Deltas, window, modifierKey))
        return;
    mouse->trigger = fromTrigger(movedBy);
    install(mouse, bit(5) | bit(6) | bit(7) | bit(27), deltaHandler);
}

void ZemMouse_startListeningForScrolls(ZemMouse *mouse, ZemMousePointTrigger scrolled, ZemWindowReference window,
                                       ZemModifierKey modifierKey)
{
    startScrolls(mouse, fromTrigger(scrolled), window, modifierKey);
}

void ZemMouse_startListeningForScrollsWithCallback(ZemMouse *mouse, ZemMousePointCallback scrolled, void *context,
                                                   ZemWindowReference window, ZemModifierKey modifierKey)
{
    startScrolls(mouse, Callback{scrolled, context}, window, modifierKey);
}

// Drags reported through a plain trigger continue outside the window's area; the variant with a
// callback lets the caller choose.
void ZemMouse_startListeningForDrags(ZemMouse *mouse, ZemMousePointTrigger dragged, ZemMouseButton button,
                                     ZemWindowReference window, ZemModifierKey modifierKey)
{
    startDrags(mouse, fromTrigger(dragged), button, window, modifierKey, true);
}

void ZemMouse_startListeningForDragsWithCallback(ZemMouse *mouse, ZemMousePointCallback dragged, void *context,
                                                 ZemMouseButton button, ZemWindowReference window,
                                                 ZemModifierKey modifierKey, bool fireRegardless)
{
    startDrags(mouse, Callback{dragged, context}, button, window, modifierKey, fireRegardless);
}

void ZemMouse_startListeningForPresses(ZemMouse *mouse, ZemMousePointTrigger pressed, ZemMousePointTrigger forcePressed,
                                       ZemMouseButton button, ZemWindowReference window, ZemModifierKey modifierKey)
{
    startPresses(mouse, fromTrigger(pressed), fromTrigger(forcePressed), button, window, modifierKey);
}

// Both callbacks receive the same `context`; either may be null and is then simply not called.
void ZemMouse_startListeningForPressesWithCallback(ZemMouse *mouse, ZemMousePointCallback pressed,
                                                   ZemMousePointCallback forcePressed, void *context,
                                                   ZemMouseButton button, ZemWindowReference window,
                                                   ZemModifierKey modifierKey)
{
    startPresses(mouse, Callback{pressed, context}, Callback{forcePressed, context}, button, window, modifierKey);
}

// No window is involved, so pressure is reported wherever the event arises, filtered by button and
// modifier only.
void ZemMouse_startListeningForPressureChanges(ZemMouse *mouse, ZemMouseRealTrigger pressureChanged,
                                               ZemMouseButton button, ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::PressureChanges, nullptr, modifierKey))
        return;
    mouse->realTrigger = pressureChanged;
    mouse->button = button;
    install(mouse, bit(34), pressureHandler);
}

void ZemMouse_startListeningForReleases(ZemMouse *mouse, ZemMousePointTrigger released, ZemMouseButton button,
                                        ZemWindowReference window, ZemModifierKey modifierKey, bool fireRegardless)
{
    startReleases(mouse, fromTrigger(released), button, window, modifierKey, fireRegardless);
}

void ZemMouse_startListeningForReleasesWithCallback(ZemMouse *mouse, ZemMousePointCallback released, void *context,
                                                    ZemMouseButton button, ZemWindowReference window,
                                                    ZemModifierKey modifierKey, bool fireRegardless)
{
    startReleases(mouse, Callback{released, context}, button, window, modifierKey, fireRegardless);
}

void ZemMouse_startListeningForClicks(ZemMouse *mouse, ZemMousePointTrigger singleClick,
                                      ZemMousePointTrigger doubleClick, ZemMousePointTrigger tripleClick,
                                      ZemMouseButton button, ZemWindowReference window, ZemModifierKey modifierKey)
{
    if (!begin(mouse, ListenKind::Clicks, window, modifierKey))
        return;
    mouse->trigger = fromTrigger(singleClick);
    mouse->secondTrigger = fromTrigger(doubleClick);
    mouse->thirdTrigger = fromTrigger(tripleClick);
    mouse->button = button;
    // The queue and the group must exist before the monitor is installed, since the first release
    // may already schedule a click. A serial queue runs the delayed clicks one at a time, so their
    // check and reset of the pending count do not overlap.
    mouse->clickQueue = ZemDispatchQueue_create("zem.mouse.click", ZemDispatchQueueAttribute_Serial);
    mouse->clickGroup = ZemDispatchGroup_create();
    mouse->clicks = std::make_shared<ClickShared>();
    install(mouse, upMask(button), clickHandler, button == ButtonRight ? bit(2) : 0, clickControlHandler);
}

void ZemMouse_startListeningForTouches(ZemMouse *mouse, ZemGraphicsViewTouchesTrigger touchesMoved,
                                       ZemGraphicsViewZoomedTrigger zoomed, ZemGraphicsViewSwipedTrigger swipedLeft,
                                       ZemGraphicsViewSwipedTrigger swipedRight, ZemWindowReference window)
{
    // `begin` is evaluated first, so a null window still ends whatever the context was listening
    // for.
    if (!begin(mouse, ListenKind::Touches, window, ModifierAny) || !window)
        return;
    mouse->touchWindow = window;
    mouse->touchesMoved = touchesMoved;
    mouse->zoomed = zoomed;
    mouse->swipedLeft = swipedLeft;
    mouse->swipedRight = swipedRight;
    ZemGraphicsView_addTouchesMovedTrigger(static_cast<ZemGraphicsWindow *>(window), touchesMoved, zoomed, swipedLeft,
                                           swipedRight);
}

// Stopping a null or idle context does nothing, and afterwards the context can be started again
// for any kind.
void ZemMouse_stopListening(ZemMouse *mouse)
{
    if (!mouse)
        return;
    // Must come before the clicks are dealt with; otherwise a handler could queue another one
    // while they are being drained.
    removeMonitors(mouse);
    // Away from the main thread, the wait lets clicks already queued fire before this returns; on
    // it, they are cancelled. Clicks that remain hold their own references to the group and the
    // shared state, so both can be let go here.
    if (mouse->clickGroup) {
        if (ZemDispatch_isMainThread())
            mouse->clicks->cancelled.store(true);  // their firing would need this thread
        else
            ZemDispatchGroup_wait(mouse->clickGroup, ZemDispatchTime_fromNow(1e9));
        ZemDispatchQueue_release(mouse->clickQueue);
        ZemDispatchGroup_release(mouse->clickGroup);
        mouse->clickQueue = nullptr;
        mouse->clickGroup = nullptr;
        mouse->clicks.reset();
    }
    if (mouse->touchWindow)
        ZemGraphicsView_removeTouchesMovedTrigger(static_cast<ZemGraphicsWindow *>(mouse->touchWindow),
                                                  mouse->touchesMoved, mouse->zoomed, mouse->swipedLeft,
                                                  mouse->swipedRight);
    mouse->touchWindow = nullptr;
    mouse->touchesMoved = nullptr;
    mouse->zoomed = nullptr;
    mouse->swipedLeft = mouse->swipedRight = nullptr;
    mouse->kind = ListenKind::None;
}

// Only the first user installs the monitor; later ones just raise the count. Each call needs one
// `ZemMouseStatus_disuse`.
void ZemMouseStatus_use(void)
{
    if (statusUseCount.fetch_add(1) != 0)
        return;
    ZemApp_init(true);
    double x = 0, y = 0;
    ZemPointer_getLocation(&x, &y);
    std::lock_guard<std::mutex> lock(statusLock);
    // The position is seeded so that a status read before any event is meaningful. Buttons start
    // as released, so one already held down reads as up until its next press.
    statusX.store(x);
    statusY.store(y);
    statusLeft.store(false);
    statusMiddle.store(false);
    statusRight.store(false);
    statusMonitor = ZemPointerMonitor_add(bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(6) | bit(7) | bit(25) |
                                              bit(26) | bit(27),
                                          statusHandler, nullptr);
}

void ZemMouseStatus_disuse(void)
{
    // The compare-and-exchange reloads `count` when another thread got in between, so the zero
    // test always applies to the current value and the count never drops below 0.
    uint32_t count = statusUseCount.load();
    do {
        if (count == 0)
            return;  // unbalanced: nothing to undo
    } while (!statusUseCount.compare_exchange_weak(count, count - 1));
    // `count` is the value before the decrement: 2 means another user remains and the monitor
    // stays, 1 means this was the last.
    if (count != 1)
        return;
    std::lock_guard<std::mutex> lock(statusLock);
    onMainThread([&] { ZemPointerMonitor_remove(statusMonitor); });
    statusMonitor = nullptr;
}

// Fills in the tracked position and whether `button` is held. True means the outputs are usable,
// not that the pointer is inside the window. `*isPressed` is also an input, the caller's previous
// state, so it must be initialised before the first call.
bool ZemMouse_getStatus(ZemPoint2d *position, ZemBoolean *isPressed, ZemMouseButton button,
                        ZemWindowReference windowReference, ZemModifierKey modifierKey, bool onlyWhenActive)
{
    if (!position || !isPressed)
        return false;
    if (onlyWhenActive && !ZemPointer_isApplicationActive())
        return false;
    auto *window = static_cast<ZemGraphicsWindow *>(windowReference);
    const double gx = statusX.load(), gy = statusY.load();
    bool inside = false;
    if (window) {
        const WindowGeometry g = geometryOf(window);
        if (g.fullScreen) {
            *position = fullScreenPointToZem(g, gx, gy, &inside);
        } else {
            *position = windowPointToZem(g, gx - g.frame.x, gy - g.frame.y, &inside);
            // In a normal window the pointer counts as inside only while that window is key; full
            // screen has no such condition.
            inside = inside && g.key;
        }
        // A press that begins outside is not picked up: the state stays 0. If it was already 1,
        // the code goes on to read the buttons, so a press begun inside and dragged out remains
        // pressed until it is released.
        if (!inside && !*isPressed)
            return true;
    } else {
        double screenWidth = 0, screenHeight = 0;
        ZemPointer_getFirstScreenSize(&screenWidth, &screenHeight);
        *position = ZemPoint2d_make(static_cast<float>(gx), static_cast<float>(screenHeight - gy));
        inside = true;
    }
    const bool left = statusLeft.load(), middle = statusMiddle.load(), right = statusRight.load();
    bool pressed = false;
    switch (button) {
    case ButtonLeft: pressed = left; break;
    case ButtonMiddle: pressed = middle; break;
    case ButtonRight: pressed = right; break;
    case ButtonAny: pressed = left || middle || right; break;
    default: pressed = false; break;
    }
    // Uses the modifiers held at this moment, not those at the time of the press, so letting go of
    // a required key ends the pressed state.
    const uint64_t flags = ZemModifierKey_getEventFlagsFromXState(ZemPointer_getModifierState());
    // Control with the left button counts as the right button. It is decided before the caller's
    // modifier key is compared, so it reports a press whatever key was asked for.
    if (button == ButtonRight && left && ZemModifierKey_doMacEventFlagsMatch(flags, ModifierControl)) {
        *isPressed = 1;
        return true;
    }
    *isPressed = pressed && ZemModifierKey_doMacEventFlagsMatch(flags, modifierKey);
    return true;
}

bool ZemMouse_isResizing(void)
{
    return false;
}

// Size of the first screen with fractions cut off, so 1920.5 becomes 1920. Either pointer may be
// null when only the other value is wanted.
void ZemMouse_GetScreenDimensions(int64_t *width, int64_t *height)
{
    double w = 0, h = 0;
    ZemPointer_getFirstScreenSize(&w, &h);
    if (width)
        *width = static_cast<int32_t>(w);
    if (height)
        *height = static_cast<int32_t>(h);
}

}  // extern "C"
