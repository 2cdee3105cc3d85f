/**
 * The screen library: the connected displays as screens, realising screen descriptions,
 * display names from identification data, the backing scale factor and the primary
 * display's refresh rate, and notices when the display configuration changes.
 *
 * Displays come from the X server named by DISPLAY through RandR 1.5, on connections of
 * the library's own (no window toolkit is needed): one screen per RandR monitor, the
 * primary first. A screen's id is its first output's XID (or, for a monitor without
 * outputs, 2^32 plus its name's atom); its name comes from the output's "EDID" property
 * (maker, product, serial, week and year), or is the output's (or monitor's) RandR name
 * when there is none. Positions and sizes are in points: X pixels divided by the backing
 * scale factor, which is GDK_SCALE when set, else the XSETTINGS "Gdk/WindowScalingFactor",
 * else 1 (the sources the window toolkit reads, so that windows and screens agree).
 * Positions are relative to the primary display's top-left corner, y down.
 *
 * Without an X server every list is empty (one log line per call) and the role getters
 * answer unrealised placeholders.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "type/ZemScreen.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemScreenCommon__moduleDetails;

// ---- displays ----

/// A new list (unretained, registered with the heap) of the connected displays, at most
/// 256, the primary first. Empty, with "Error: Couldn't get display info: ..." in the log,
/// when there is no X server or it has no RandR.
ZemList_ZemScreen ZemScreen_getList(void);
/// The screen holding the active window (the window manager's _NET_ACTIVE_WINDOW, by the
/// centre of its frame); the primary screen when there is none.
/// Ownership: the screen's name is a new text with no reference held; whoever keeps the screen
/// retains it (`ZemScreen_retain`).
ZemScreen ZemScreen_getActive(void);
/// The primary display (RandR's primary monitor, else the first).
/// Ownership as `ZemScreen_getActive`.
ZemScreen ZemScreen_getPrimary(void);
/// The second display of the list; with fewer than two, an unrealised placeholder: type
/// match-name, id -1, mask -1, null name, the rest 0.
/// Ownership as `ZemScreen_getActive`.
ZemScreen ZemScreen_getSecondary(void);
/// The realised screen of the display with `id`, or (no such display) the placeholder above.
/// Ownership as `ZemScreen_getActive`.
ZemScreen ZemScreen_makeFromDisplayId(ZemInteger id);
/// Realises a description into `realized` and answers true; answers false and leaves
/// `realized` unwritten when nothing matches (an empty list, an unknown id, no name that
/// contains the text, a type above 4). Active, primary and secondary always answer true,
/// even with the secondary placeholder. The realised screen's name is a new text.
bool ZemScreen_realize(ZemScreen screen, ZemScreen *realized);

/// The backing scale factor (1 or more), from the sources above.
double ZemScreen_getBackingScaleFactor(void);
/// The refresh rate of the primary display's current mode in hertz (dot clock over total
/// pixels), or 0 when unknown (no X server, no mode, or a mode without timings).
double ZemScreen_getPrimaryRefreshRate(void);

// ---- change notices ----

typedef void (*ZemScreenDevicesChangedTrigger)(ZemList_ZemScreen screens);

/// Counted start and stop of display-change notices. The first use starts watching the X
/// server's RandR events and returns once it listens; the last disuse stops watching and
/// cancels a pending notice. An unbalanced disuse is logged and changes nothing.
void ZemScreen_use(void);
void ZemScreen_disuse(void);

/// Adds `trigger` (once), then calls it at once, on the calling thread, with the current
/// list. While the notices are in use, each burst of changes less than 250 ms apart calls
/// every trigger once, about 250 ms after the burst's last change, with a fresh list. The
/// list a trigger gets is held only for the call: a trigger that keeps it retains it.
/// The trigger is kept until it is removed.
void ZemScreen_addDevicesChangedTriggers(ZemScreenDevicesChangedTrigger trigger);
/// Removes `trigger`; once this returns it is not called again.
void ZemScreen_removeDevicesChangedTriggers(ZemScreenDevicesChangedTrigger trigger);

#ifdef __cplusplus
}
#endif
