/**
 * "Adjust Image Colors": saturation, vibrance, hue, temperature, tint, contrast,
 * brightness, exposure and gamma of an image, in one shader pass.
 *
 * Inputs are in user units (hue shift in degrees, the others around 0 meaning unchanged,
 * gamma 1 unchanged). Threads: the node's event runs under its node lock.
 */
#pragma once

#include "type/ZemImage.h"
#include "type/ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_image_color_adjust__moduleDetails;
/// The shader's fragment source.
extern const char *zem_image_color_adjust__fragmentSource;
/// The fragment source used when only the hue moves (every other input neutral): the same
/// image up to float rounding, with the steps that change nothing left out.
extern const char *zem_image_color_adjust__hueFragmentSource;

/// New instance data: a record holding the node's shader. Ownership: registered with the heap
/// with no reference held; the composition retains it and releases it after fini.
void *zem_image_color_adjust__nodeInstanceInit(void);
/// `*adjustedImage` := the adjusted image (new, no reference held), or null for a null image.
/// `image` is borrowed.
void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage);
/// Releases what the record holds (its shaders); the record itself goes with its last release.
void zem_image_color_adjust__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
