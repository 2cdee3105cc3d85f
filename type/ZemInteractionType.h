/**
 * What the last update of an interaction changed: 0 none, 1 move, 2 press, 3 release,
 * 4 click, 5 drag start, 6 drag, 7 drag finish, 8 canceled; JSON keys "none", "move",
 * "press", "release", "click", "dragStart", "drag", "dragFinish", "canceled". A key that
 * matches no row, and a JSON value that is not a string, read as none; a value outside
 * the table writes "none" and summarises as "". Pure values; any thread.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemInteractionType;
enum {
    ZemInteractionType_None = 0,
    ZemInteractionType_Move = 1,
    ZemInteractionType_Press = 2,
    ZemInteractionType_Release = 3,
    ZemInteractionType_Click = 4,
    ZemInteractionType_DragStart = 5,
    ZemInteractionType_Drag = 6,
    ZemInteractionType_DragFinish = 7,
    ZemInteractionType_Canceled = 8,
};

extern const char *ZemInteractionType__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemInteractionType)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemInteractionType)
/// Plain equality (the type has no order).
bool ZemInteractionType_areEqual(ZemInteractionType a, ZemInteractionType b);

#ifdef __cplusplus
}
#endif
