/**
 * Pointer input of the window toolkit (GTK 3 on X11) as the mouse listeners read it: an
 * application-wide list of pointer monitors, called from the toolkit's event hook on the
 * main thread before the event reaches its window, and the toolkit's current pointer state.
 *
 * Each monitor gets a `ZemPointerEvent`: the event kind as the system's event type numbers
 * (left down 1, left up 2, right down 3, right up 4, moved 5, left dragged 6, right dragged
 * 7, scroll wheel 22, other down 25, other up 26, other dragged 27, pressure 34), the
 * position in the top-level window (points, y up from the window's bottom edge) and on the
 * screen (points, y up from the bottom of the first screen), the raw X modifier state, a
 * click count made with the toolkit's double-click time and distance, the movement since
 * the previous pointer event, scroll amounts, and the pressure axis of devices that have one.
 *
 * Only our own windows' events pass through the hook: a press on another client's window
 * is never seen, while a release after a press in our window is (the pointer is grabbed
 * between the two).
 *
 * Thread safety: monitors may be added and removed on any thread; they are called on the
 * main thread. Once `ZemPointerMonitor_remove` returns on the main thread the handler is
 * never called again; removed elsewhere, a call that has already begun may still finish.
 * The state queries run on the main thread (elsewhere they wait for it).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZemPointerEventLeftMouseDown = 1,
    ZemPointerEventLeftMouseUp = 2,
    ZemPointerEventRightMouseDown = 3,
    ZemPointerEventRightMouseUp = 4,
    ZemPointerEventMouseMoved = 5,
    ZemPointerEventLeftMouseDragged = 6,
    ZemPointerEventRightMouseDragged = 7,
    ZemPointerEventScrollWheel = 22,
    ZemPointerEventOtherMouseDown = 25,
    ZemPointerEventOtherMouseUp = 26,
    ZemPointerEventOtherMouseDragged = 27,
    ZemPointerEventPressure = 34,
};

typedef struct ZemPointerEvent {
    int type;                           ///< one of the numbers above
    unsigned long windowXid;            ///< the top-level X window the event belongs to, 0 for none
    double windowX, windowY;            ///< in that window: points, y up from its bottom edge
    double screenX, screenY;            ///< on the screen: points, y up from the first screen's bottom
    unsigned int xState;                ///< X modifier and button state at the event
    int64_t clickCount;                 ///< presses and releases: 1 single, 2 double, ...; 0 otherwise
    double deltaX, deltaY;              ///< movement since the previous pointer event, points, y down
    double scrollDeltaX, scrollDeltaY;  ///< scroll wheel: positive y away from the user, positive x leftwards
    float pressure;                     ///< 0 to 1: the pressure axis, else 1 while a button is down
    int64_t stage;                      ///< pressure events: 0 none, 1 pressed
    unsigned int button;                ///< presses and releases: the X button number
} ZemPointerEvent;

typedef void (*ZemPointerMonitorHandler)(void *context, const ZemPointerEvent *event);
typedef struct ZemPointerMonitorImpl *ZemPointerMonitor;

/// Calls `handler(context, event)` for every pointer event whose type's bit (1 << type) is
/// in `mask`. Answers the monitor, or null when the toolkit does not run.
/// The handler and `context` are kept, not owned, until `ZemPointerMonitor_remove`; the event is
/// lent to each call.
ZemPointerMonitor ZemPointerMonitor_add(uint64_t mask, ZemPointerMonitorHandler handler, void *context);
/// Removes the monitor (null-tolerant).
void ZemPointerMonitor_remove(ZemPointerMonitor monitor);

/// The pointer's position on the screen (points, y up from the first screen's bottom).
void ZemPointer_getLocation(double *x, double *y);
/// The buttons held now: bit 0 left, bit 1 right, bit 2 middle.
unsigned int ZemPointer_getPressedButtons(void);
/// The X modifier state now.
unsigned int ZemPointer_getModifierState(void);
/// The toolkit's double-click time, in seconds.
double ZemPointer_getDoubleClickInterval(void);
/// Whether one of the application's windows has the keyboard focus.
bool ZemPointer_isApplicationActive(void);
/// The top-level X window's rectangle on the root window (points, y down); false when it is
/// not one of the toolkit's windows.
bool ZemPointer_getWindowFrame(unsigned long windowXid, double *x, double *y, double *width, double *height);
/// The rectangle of the monitor showing most of that window (points, y up from the first
/// screen's bottom); false (zeros) when unknown.
bool ZemPointer_getScreenFrame(unsigned long windowXid, double *x, double *y, double *width, double *height);
/// The first screen's size in points, zeros when unknown.
void ZemPointer_getFirstScreenSize(double *width, double *height);

/// For tests: runs the monitors on a made-up event, on the main thread.
void ZemPointerMonitor_dispatchForTesting(const ZemPointerEvent *event);

#ifdef __cplusplus
}
#endif
