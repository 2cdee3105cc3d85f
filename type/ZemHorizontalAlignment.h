/**
 * Horizontal alignment: 0 left, 1 center, 2 right; JSON keywords "left", "center", "right".
 * An unknown keyword reads as left; a value outside the table writes "left" and "Left".
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemHorizontalAlignment;
enum {
    ZemHorizontalAlignment_Left = 0,
    ZemHorizontalAlignment_Center = 1,
    ZemHorizontalAlignment_Right = 2,
};

extern const char *ZemHorizontalAlignment__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemHorizontalAlignment)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemHorizontalAlignment)
ZEM_ENUMERATION_DECLARE_COMPARISON(ZemHorizontalAlignment)

#ifdef __cplusplus
}
#endif
