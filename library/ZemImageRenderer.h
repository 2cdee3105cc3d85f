/**
 * Renders a shader over a full-frame quad into a new image.
 *
 * Every image filter (colour adjustment, blur, resize, colour mapping, copies, colour
 * images, the interprocess form) makes its output this way. One vertex array, quad buffer
 * and framebuffer, made at the first draw, serve every render of the process; output
 * textures come from the texture pool.
 *
 * Threads: any thread; draws are serialised by the shared GL context.
 */
#pragma once

#include "platform/ZemGlContext.h"
#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemShader.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageRenderer__moduleDetails;

/// A new image (no reference held) of the given size and colour depth with the shader drawn
/// over all of it, or null (zero size, or drawing failed). The image takes the scale factor
/// of the shader's first image uniform (1 when it has none).
/// `shader` is borrowed.
ZemImage ZemImageRenderer_render(ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 ZemImageColorDepth colorDepth);

/// Draws into a pool texture (a rectangle texture when `outputToGlTextureRectangle`), into
/// `outputToSpecifiedTexture` when it is not 0, or into a surface when `outputToIOSurface`.
/// Answers the texture name, or the surface id for surface output; 0 on failure.
/// `outputInternalFormat` (may be null) receives the internal format chosen.
/// The texture answered is the caller's: a pool texture with no reference held (retain it or give
/// it back), or the published surface's id.
unsigned int ZemImageRenderer_draw_internal(ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                            ZemImageColorDepth colorDepth, bool outputToIOSurface,
                                            bool outputToGlTextureRectangle, unsigned int outputToSpecifiedTexture,
                                            unsigned int *outputInternalFormat);

/// Older callers' renderer object no longer exists: `make` answers null and `draw` ignores it.
void *ZemImageRenderer_make(void);
/// Ownership as `ZemImageRenderer_render`.
ZemImage ZemImageRenderer_draw(void *renderer, ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                               ZemImageColorDepth colorDepth);

#ifdef __cplusplus
}
#endif
