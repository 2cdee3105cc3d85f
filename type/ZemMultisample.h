/**
 * Multisampling: the number of samples per pixel, 0 (off), 2, 4 or 8; JSON keywords "off",
 * "2", "4", "8" (strings; the JSON number 4 reads as off). An unknown keyword reads as off; a
 * value outside the table writes "off" and "Off". See type/ZemEnumeration.h.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemMultisample;
enum {
    ZemMultisample_Off = 0,
    ZemMultisample_2 = 2,
    ZemMultisample_4 = 4,
    ZemMultisample_8 = 8,
};

extern const char *ZemMultisample__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemMultisample)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemMultisample)
ZEM_ENUMERATION_DECLARE_COMPARISON(ZemMultisample)

#ifdef __cplusplus
}
#endif
