/**
 * Vertical alignment: 0 top, 1 center, 2 bottom; JSON keywords "top", "center", "bottom".
 * An unknown keyword reads as top; a value outside the table writes "top" and "Top".
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemVerticalAlignment;
enum {
    ZemVerticalAlignment_Top = 0,
    ZemVerticalAlignment_Center = 1,
    ZemVerticalAlignment_Bottom = 2,
};

extern const char *ZemVerticalAlignment__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemVerticalAlignment)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemVerticalAlignment)
ZEM_ENUMERATION_DECLARE_COMPARISON(ZemVerticalAlignment)

#ifdef __cplusplus
}
#endif
