/**
 * The mouse cursor a window shows: 0 none, 1 pointer, 2 crosshair, 3 hand (open), 4 hand
 * (closed), 5 I-beam, 6 circle; JSON keywords "none", "pointer", "crosshair", "hand-open",
 * "hand-closed", "i-beam", "circle". An unknown keyword (or a JSON value that is not a
 * string) reads as none; a value outside the table writes "none" and "No cursor".
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemCursor;
enum {
    ZemCursor_None = 0,
    ZemCursor_Pointer = 1,
    ZemCursor_Crosshair = 2,
    ZemCursor_HandOpen = 3,
    ZemCursor_HandClosed = 4,
    ZemCursor_IBeam = 5,
    ZemCursor_Circle = 6,
};

extern const char *ZemCursor__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemCursor)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemCursor)

/// True for every value but none (0).
bool ZemCursor_isPopulated(ZemCursor value);

#ifdef __cplusplus
}
#endif
