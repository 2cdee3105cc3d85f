/**
 * Which part of a curve is eased: 0 in, 1 out, 2 in+out, 3 middle; JSON keywords "in", "out",
 * "in+out", "middle". An unknown keyword reads as in; a value outside the table writes the
 * keyword and summary of in. No equality or order. See type/ZemEnumeration.h.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemCurveEasing;
enum {
    ZemCurveEasing_In = 0,
    ZemCurveEasing_Out = 1,
    ZemCurveEasing_InOut = 2,
    ZemCurveEasing_Middle = 3,
};

extern const char *ZemCurveEasing__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemCurveEasing)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemCurveEasing)

#ifdef __cplusplus
}
#endif
