// Shared by the test stand-ins of the stateful node classes.
#pragma once

#include <stdint.h>

#include "type/ZemImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A new unretained image of the given size that needs no GL (a client-owned texture name
/// that is never drawn). Null for a size of 0.
ZemImage zemStandIn_makeImage(uint64_t pixelsWide, uint64_t pixelsHigh);
/// How many stand-in images are alive.
int64_t zemStandIn_liveImages(void);

#ifdef __cplusplus
}
#endif
