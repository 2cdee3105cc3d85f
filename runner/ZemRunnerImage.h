/**
 * Frames for the runner: an image given as its interprocess JSON ({"ioSurface",
 * "pixelsWide", "pixelsHigh", "scaleFactor"}, as a composition answers for a published image
 * port) read into RGBA pixels, and RGBA pixels written as a PNG file.
 *
 * Reading needs no GL: it looks the shared surface up by id, copies its pixels and signals
 * it, so that the composition may reuse it. Pixels come out as the image is seen: the top
 * row first, 4 bytes per pixel (red, green, blue, alpha), as the composition stored them
 * (a composition that renders premultiplied colours gives premultiplied bytes).
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// New RGBA pixels (the caller frees them with free()) of the image the JSON text names,
/// with its size in `pixelsWide` and `pixelsHigh`; null (logged) for text that names no
/// image, an unknown or stale surface, or one whose size differs from the text's.
unsigned char *ZemRunnerImage_readInterprocessJson(const char *json, uint64_t *pixelsWide, uint64_t *pixelsHigh);

/// As ZemRunnerImage_readInterprocessJson, into a buffer the caller keeps from frame to
/// frame: `*rgba` (null or from malloc(), of `*capacity` bytes) is replaced by a larger one
/// only when the image does not fit, and the caller frees it with free(). Answers whether
/// the image was read; the buffer stays the caller's either way.
bool ZemRunnerImage_readInterprocessJsonInto(const char *json, unsigned char **rgba, size_t *capacity,
                                             uint64_t *pixelsWide, uint64_t *pixelsHigh);

/// Writes RGBA pixels (top row first) as an 8-bit RGBA PNG file. Answers whether it did.
bool ZemRunnerImage_writePng(const char *path, const unsigned char *rgba, uint64_t pixelsWide, uint64_t pixelsHigh);

/// Both: reads the image the JSON text names and writes it to `path`.
bool ZemRunnerImage_writeInterprocessJsonAsPng(const char *json, const char *path);

#ifdef __cplusplus
}
#endif
