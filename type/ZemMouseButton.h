/**
 * Which mouse button a listener follows: 0 left, 1 middle, 2 right, 3 any; JSON keywords
 * "left", "middle", "right", "any". An unknown keyword (or a JSON value that is not a
 * string) reads as left; a value outside the table writes "" and summarises as "".
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemMouseButton;
enum {
    ZemMouseButton_Left = 0,
    ZemMouseButton_Middle = 1,
    ZemMouseButton_Right = 2,
    ZemMouseButton_Any = 3,
};

extern const char *ZemMouseButton__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemMouseButton)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemMouseButton)

#ifdef __cplusplus
}
#endif
