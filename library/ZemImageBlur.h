/**
 * Blurs images on the GPU: a two-pass blur of four kernel shapes, a one-pass directional
 * (motion) blur and a radial or zoom blur about a centre, each with an optional mask that
 * scales the radius per pixel, an optional growth of the output by the kernel's reach and a
 * quality that trades samples for noise.
 *
 * Ownership: blur objects and the images they make are new heap values with no reference
 * held. Blurs given nothing to do (a null image, a radius below 0.0001) answer their input.
 *
 * Threads: any thread; a blur object may be shared (its shaders serialise their uniforms,
 * but two threads blurring through one object at once may see each other's settings, so
 * give each thread its own object).
 */
#pragma once

#include "type/ZemImage.h"
#include "type/ZemPoint2d.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageBlur__moduleDetails;

typedef struct _ZemImageBlur *ZemImageBlur;

/// Kernel shapes.
typedef enum {
    ZemImageBlur_Gaussian = 0,
    ZemImageBlur_Linear = 1,
    ZemImageBlur_Box = 2,
    ZemImageBlur_Disc = 3,
} ZemImageBlur_Shape;

/// A new blur object (its two shaders made and held): a heap value with no reference held.
ZemImageBlur ZemImageBlur_make(void);
/// The heap destructor of a blur object (called by the last release, not by callers).
void ZemImageBlur_free(void *blur);

/// Blurs `image` by `radius` points. `mask` (may be null) scales the radius by its lightness;
/// `expandBounds` grows the output by the kernel's reach on every side. A new image with no
/// reference held (the input itself, not retained, when there is nothing to do); the blur
/// object and images are borrowed.
ZemImage ZemImageBlur_blur(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, bool expandBounds,
                           double radius, double quality);
/// Blurs along `angle` degrees; `symmetric` samples both ways, else only behind the pixel.
/// Ownership as `ZemImageBlur_blur`.
ZemImage ZemImageBlur_blurDirectionally(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, bool symmetric,
                                        bool expandBounds, double radius, double quality, double angle);
/// Blurs about `center` (composition coordinates): `dispersion` 1 spins, else zooms;
/// `direction` 0 one way, 1 the other, 2 both. Ownership as `ZemImageBlur_blur`.
ZemImage ZemImageBlur_blurRadially(ZemImageBlur blur, ZemImage image, ZemImage mask, int64_t shape, int64_t dispersion,
                                   int64_t direction, ZemPoint2d center, double radius, double quality,
                                   bool expandBounds);
/// A gaussian blur at quality 1, no mask, no growth. Ownership as `ZemImageBlur_blur`.
ZemImage ZemImage_blur(ZemImage image, double radius);

/// The one-sided kernel weights (index 0 at the centre) for a shape at a radius in pixels.
/// Writes at most `capacity` weights to `weights` (may be null) and answers how many the
/// kernel has (at most 16384).
uint64_t ZemImageBlur_calculateWeights(int64_t shape, double radius, float *weights, uint64_t capacity);

#ifdef __cplusplus
}
#endif
