/**
 * Orientation: 0 horizontal, 1 vertical; JSON keywords "horizontal", "vertical".
 * An unknown keyword reads as horizontal; a value outside the table writes "horizontal".
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemOrientation;
enum {
    ZemOrientation_Horizontal = 0,
    ZemOrientation_Vertical = 1,
};

extern const char *ZemOrientation__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemOrientation)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemOrientation)
ZEM_ENUMERATION_DECLARE_COMPARISON(ZemOrientation)

#ifdef __cplusplus
}
#endif
