/**
 * What an animation does when time runs past its duration: 0 loop, 1 mirror, 2 none; JSON
 * keywords "loop", "mirror", "none". An unknown keyword reads as loop; any other value writes
 * the empty keyword and the empty summary. No equality or order.
 * See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemLoopType;
enum {
    ZemLoopType_Loop = 0,
    ZemLoopType_Mirror = 1,
    ZemLoopType_None = 2,
};

extern const char *ZemLoopType__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemLoopType)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemLoopType)

#ifdef __cplusplus
}
#endif
