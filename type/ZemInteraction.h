/**
 * The state of one pointer (a mouse or a touch) as a port value: where it is, whether it is
 * pressed, where and when the last press began, how many clicks in a row, and what the
 * last update changed. A sampler calls `ZemInteraction_update` with each new position and
 * pressed state; the update classifies the change and counts multiple clicks.
 *
 * A record passed by value; retain and release do nothing. Times are seconds on the clock
 * of `ZemLogGetTime`. Pure values; any thread.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/ZemInteractionType.h"
#include "type/ZemPoint2d.h"
#include "type/ZemUuid.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    ZemUuid uuid;             ///< identity of the pointer
    ZemPoint2d position;      ///< current position
    bool isPressed;           ///< whether the pointer is pressed
    ZemInteractionType type;  ///< what the last update changed
    ZemPoint2d origin;        ///< position at the last press
    double timestamp;         ///< time of the last press (-1: none yet)
    ZemInteger clickCount;    ///< presses in a row within the double-click interval
} ZemInteraction;

struct ZemList_ZemInteraction_struct;
typedef struct ZemList_ZemInteraction_struct *ZemList_ZemInteraction;

extern const char *ZemInteraction__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type (a plain value: retain and release
/// do nothing):
/// - `ZemInteraction_makeFromJson`: reads "uuid", "position", "isPressed", "type", "origin",
///  "timestamp" and "clickCount"; a missing key keeps its default: a new random uuid,
///  (0, 0), not pressed, none, (0, 0), -1 and 0. `js` is borrowed and may be null.
/// - `ZemInteraction_getJson`: a new object the caller puts, with the seven keys in that
///  order.
/// - `ZemInteraction_getSummary`: new plain heap text (the caller frees it): type, position,
///  pressed state, click count.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemInteraction)

/// Position, pressed state, type, origin and timestamp are equal (points and reals within
/// their types' tolerances); the uuid and the click count are not compared.
bool ZemInteraction_areEqual(ZemInteraction a, ZemInteraction b);
/// A strict weak order for sorting: exact lexicographic comparison of position (x, y),
/// pressed state, type, origin (x, y), timestamp, click count and uuid bytes, NaN after
/// every number.
bool ZemInteraction_isLessThan(ZemInteraction a, ZemInteraction b);

// ---- updating ----

/// Advances `interaction` (updated in place) to the new position and pressed state and
/// answers whether anything changed. A pressed pointer that moves more than 0.08 from the
/// press (or more than 0.001 once the press is older than 0.2 s) starts a drag; a release
/// within 0.2 s of the press is a click; a press within 0.5 s of the last continues the
/// click count. Null-tolerant (answers false).
bool ZemInteraction_update(ZemPoint2d position, ZemBoolean isPressed, ZemInteraction *interaction);

/// The double-click interval, 0.5 seconds.
double ZemMouseUtility_getDoubleClickInterval(void);

#ifdef __cplusplus
}
#endif
