/**
 * Text rendered into images, with a process-wide cache.
 *
 * The same text is asked for on every frame, so rendered images are kept, keyed by the text
 * and everything that changes its pixels (font, backing scale factor, vertical scale,
 * rotation, wrap width); a timer drops entries unused for more than a second.
 *
 * Ownership: `ZemImage_makeText` answers the cache's image; a caller that keeps it retains it.
 * Threads: any thread; rendering runs outside the cache's lock.
 */
#pragma once

#include "type/ZemFont.h"
#include "type/ZemImage.h"
#include "type/ZemPoint2d.h"
#include "type/ZemRectangle.h"
#include "type/ZemText.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The text's image, or null (empty text, point size or vertical scale below 0.00001, a font
/// size the layout can't honour (logged once), or a backing scale factor or rotation that is
/// not a finite number). `outCorners` (may be null)
/// receives the text's four corners in the image, in pixels. The image is the cache's: a caller
/// that keeps it retains it; `text` and `font` are borrowed.
ZemImage ZemImage_makeText(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale, float rotation,
                           float wrapWidth, ZemPoint2d *outCorners);

/// A rectangle centred at (0, 0) whose size is the extent of the four corners, in pixels
/// (0 × 0 when the text gives no image). `text` and `font` are borrowed.
ZemRectangle ZemImage_getTextRectangle(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale,
                                       float rotation, float wrapWidth);

/// How many images the cache holds (for tests).
size_t ZemImageTextCache_getCount(void);
/// Drops the entries unused for more than `seconds` now, as the sweep does every second with
/// one second (for tests).
void ZemImageTextCache_sweep(double seconds);

void ZemImageTextCache_preinit(void);
void ZemImageTextCache_fini(void);

#ifdef __cplusplus
}
#endif
