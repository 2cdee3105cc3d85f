/**
 * The unit a coordinate uses: 0 points, 1 pixels, 2 composition coordinates; JSON keywords
 * "points", "pixels", "zem". An unknown keyword reads as points; a value outside the table
 * writes "points". See type/ZemEnumeration.h for the shared contract.
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemCoordinateUnit;
enum {
    ZemCoordinateUnit_Points = 0,
    ZemCoordinateUnit_Pixels = 1,
    ZemCoordinateUnit_Zem = 2,
};

extern const char *ZemCoordinateUnit__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemCoordinateUnit)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemCoordinateUnit)
ZEM_ENUMERATION_DECLARE_COMPARISON(ZemCoordinateUnit)

#ifdef __cplusplus
}
#endif
