/**
 * Image resizing under four sizing modes, and recolouring an image through a gradient of
 * colours looked up by each pixel's luminance.
 *
 * Ownership: resize objects and the images they make are new heap values with no reference
 * held; `ZemImage_mapColors` answers its input (not retained) when there are no colours.
 *
 * Threads: any thread; give each thread its own resize object.
 */
#pragma once

#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/list/ZemList_ZemColor.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageResize__moduleDetails;

typedef struct _ZemImageResize *ZemImageResize;

/// Sizing modes.
typedef enum {
    ZemSizingMode_Stretch = 0,
    ZemSizingMode_Fit = 1,     ///< inside, with transparent borders
    ZemSizingMode_Fill = 2,    ///< cover, cropping
    ZemSizingMode_Shrink = 3,  ///< proportionally, never enlarging
} ZemSizingMode;

/// A new resize object: a heap value with no reference held (the caller retains it).
ZemImageResize ZemImageResize_make(void);
/// The heap destructor of a resize object (called by the last release, not by callers).
void ZemImageResize_free(void *resizer);

/// A new image of `pixelsWide` x `pixelsHigh` (mode 3: at most that, proportionally), or
/// null for a null image, a zero size or an image of an unknown texture target. The new image
/// has no reference held; `image` and `resizer` are borrowed.
ZemImage ZemImageResize_resize(ZemImage image, ZemImageResize resizer, int64_t sizingMode, uint64_t pixelsWide,
                               uint64_t pixelsHigh);

/// Each pixel's colour mixed by `amount` with the gradient colour at its luminance.
/// Null for a null image; the input itself (not retained) for a null or empty colour list.
/// A new image has no reference held; `image` and `colors` are borrowed.
ZemImage ZemImage_mapColors(ZemImage image, ZemList_ZemColor colors, double amount);

#ifdef __cplusplus
}
#endif
