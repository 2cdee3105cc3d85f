/**
 * The GPU image: a reference-counted record around one GL texture of the shared context,
 * with its size, internal format, target and scale factor, and a cache of CPU copies of its
 * pixels in any requested format.
 *
 * A record never changes after it is made, except its scale factor (set by the makers that
 * render it) and the texture's wrap mode; operations that change pixels make a new image.
 * The record takes one texture reference (platform/ZemGlPool.h) when made and drops it when
 * freed. Makers return a new record with no reference (register-style): whoever keeps it
 * retains it.
 *
 * Rows: row 0 of a buffer is row 0 of the texture (texture coordinate t = 0, the bottom of
 * the image as drawn).
 *
 * Threads: an image may be used from any thread. GL work runs inside `ZemGlContext_perform`.
 * `ZemImage_getBuffer` may also be called inside a perform; the CPU cache lock is never held
 * while waiting for the GL context.
 */
#pragma once

#include "platform/ZemGlContext.h"
#include "platform/ZemSurface.h"
#include "type/ZemColor.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/ZemRectangle.h"

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ZemImageCpuCache;

extern const char *ZemImage__moduleDetails;

typedef struct ZemImageRecord {
    unsigned int glTextureName;     ///< never 0 in a made image
    unsigned int glInternalFormat;  ///< GL_RGBA, GL_RGB, GL_LUMINANCE8, half-float and float formats, ...
    uint64_t glTextureTarget;       ///< GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE_ARB
    uint64_t pixelsWide;
    uint64_t pixelsHigh;
    float scaleFactor;             ///< pixels per point; 1.0 when made
    void *freeCallbackContext;     ///< a client-owned texture's context; null otherwise
    struct ZemImageCpuCache *cpu;  ///< internal
} *ZemImage;

/// Called with the pixels an image took over from `ZemImage_makeFromBuffer`, when the image
/// is freed.
typedef void (*ZemImageBufferFreeCallback)(void *pixels);

// ---- makers (each returns a new record with no reference, or null) ----

/// The record around a GL_TEXTURE_2D texture; null for a zero name or size.
/// Ownership: a new image with no reference held; the image takes over the texture (given back to
/// the pool when it is freed).
ZemImage ZemImage_make(unsigned int glTextureName, unsigned int glInternalFormat, uint64_t pixelsWide,
                       uint64_t pixelsHigh);
/// For a texture the caller owns: when the last reference to it goes, `freeCallback` gets an
/// image record describing it instead of the pool. A null callback is logged and gives null.
/// Ownership: a new image with no reference held; the texture stays the caller's, and
/// `freeCallback` and its context must stay valid until the callback has run.
ZemImage ZemImage_makeClientOwned(unsigned int glTextureName, unsigned int glInternalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, void (*freeCallback)(ZemImage), void *freeCallbackContext);
/// The same for a GL_TEXTURE_RECTANGLE_ARB texture.
/// Ownership as `ZemImage_makeClientOwned`.
ZemImage ZemImage_makeClientOwnedGlTextureRectangle(unsigned int glTextureName, unsigned int glInternalFormat,
                                                    uint64_t pixelsWide, uint64_t pixelsHigh,
                                                    void (*freeCallback)(ZemImage), void *freeCallbackContext);
/// Uploads tightly packed pixels into a new pool texture and takes ownership of `pixels`,
/// which becomes the image's CPU copy; `freeCallback` (required) gets them when the image is
/// freed. On null the pixels stay the caller's.
/// Ownership: a new image with no reference held.
ZemImage ZemImage_makeFromBuffer(void *pixels, unsigned int baseFormat, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 ZemImageColorDepth colorDepth, ZemImageBufferFreeCallback freeCallback);
/// The same with rows `bytesPerRow` apart (0: tightly packed). A stride smaller than a row,
/// or one GL cannot express, is logged and gives null.
/// Ownership as `ZemImage_makeFromBuffer`.
ZemImage ZemImage_makeFromBufferWithStride(void *pixels, unsigned int baseFormat, uint64_t pixelsWide,
                                           uint64_t pixelsHigh, unsigned int bytesPerRow, ZemImageColorDepth colorDepth,
                                           ZemImageBufferFreeCallback freeCallback);

// ---- pixels and queries ----

/// The image's pixels in `requestedFormat`, owned by the image and valid until it is freed;
/// null on failure (logged). Row 0 first, rows tightly packed. Formats: GL_RGB, GL_BGR,
/// GL_RGBA, GL_BGRA, GL_LUMINANCE, GL_LUMINANCE_ALPHA (8 bits per channel);
/// GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA16I_EXT (blue, green, red, alpha as floats,
/// half floats, unsigned shorts); GL_R16; GL_DEPTH_COMPONENT16 (the only format of a depth
/// image). A buffer given to `ZemImage_makeFromBuffer` with tight rows at 8 bits per channel
/// is answered for its own format without a read.
const unsigned char *ZemImage_getBuffer(ZemImage image, unsigned int requestedFormat);
/// Whether the image was live and registered at the time of the call. For pointers that
/// come from outside.
bool ZemImage_isLive(const void *pointer);

ZemImageColorDepth ZemImage_getColorDepth(ZemImage image);
ZemImageWrapMode ZemImage_getWrapMode(ZemImage image);
void ZemImage_setWrapMode(ZemImage image, ZemImageWrapMode wrapMode);

/// Tolerance 0 to 255 per channel.
bool ZemImage_areEqualWithinTolerance(ZemImage a, ZemImage b, unsigned char tolerance);
bool ZemImage_areEqual(ZemImage a, ZemImage b);
bool ZemImage_isLessThan(ZemImage a, ZemImage b);
bool ZemImage_isEmpty(ZemImage image);
bool ZemImage_isBlackOrTransparent(ZemImage image, unsigned char threshold);
bool ZemImage_isPopulated(ZemImage image);
/// The image in composition coordinates: centred at (0, 0), 2 wide, 2 × height ÷ width high
/// (all zero for null or an empty image).
ZemRectangle ZemImage_getRectangle(ZemImage image);

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemImage_makeFromJson`: `ZemImage_makeFromJsonWithDimensions(js, 0, 0)`.
/// - `ZemImage_getJson`: {"pointer": address}; null for a null image. A new reference.
/// - `ZemImage_getSummary`: New HTML text the caller frees ("No image" for null).
/// - `ZemImage_getString`: New text the caller frees; "null" for a null image.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemImage)

// ---- JSON and text forms ----

/// Reads {"pointer"} (only the address of a live image), {"ioSurface", "pixelsWide",
/// "pixelsHigh", "scaleFactor"} and {"pixelsWide", "pixelsHigh", "color"}; at the asked size
/// where one is given (0: the image's own, per dimension). A pointer read at another size
/// gives a resized copy.
/// Ownership: the live image itself (no reference taken) or a new image with no reference held;
/// `js` is borrowed.
ZemImage ZemImage_makeFromJsonWithDimensions(struct json_object *js, uint64_t pixelsWide, uint64_t pixelsHigh);
/// {"ioSurface": id, "pixelsWide", "pixelsHigh", "scaleFactor"} naming a new published surface
/// holding the image's pixels (8-bit BGRA); null for a null image or when no surface could be
/// filled. A new reference.
struct json_object *ZemImage_getInterprocessJson(ZemImage image);
/// New heap text the caller frees.
char *ZemImage_getInterprocessString(ZemImage image);
/// Draws the surface an interprocess form names into the framebuffer bound in the current
/// context (`cgl_ctx`, which must share textures with the shared context), flipped
/// vertically when asked; stretched over the viewport, or pixel for pixel, centred
/// horizontally and anchored at the bottom. Signals the surface. Answers whether it drew.
/// `js` is borrowed for the call.
bool ZemImage_resolveInterprocessJsonOntoFramebuffer(struct json_object *js, ZemGlContextObj cgl_ctx, bool flip,
                                                     bool stretch);
/// Fills a rectangle texture the caller owns with the named surface at the asked size.
/// `*ioSurface` receives the surface looked up (null when the lookup failed); the caller
/// signals it (`ZemIoSurfacePool_signal`) and releases it (`ZemSurface_release`) once done.
bool ZemImage_resolveInterprocessJsonUsingClientTexture(struct json_object *js, unsigned int clientTexture,
                                                        uint64_t pixelsWide, uint64_t pixelsHigh,
                                                        ZemSurfaceRef *ioSurface);
/// Asks `provider` for a rectangle texture of the form's size (written to `*pixelsWide` and
/// `*pixelsHigh`) and fills it with the named surface. Answers the provider's texture (0 when
/// the form is incomplete or the provider gave none); `*ioSurface` as above, null when the
/// lookup or the fill failed (the texture then holds nothing, and there is nothing to release).
/// `provider` is called only during this call; the texture it gives stays the caller's.
unsigned int ZemImage_resolveInterprocessJsonUsingTextureProvider(
    struct json_object *js, unsigned int (*provider)(uint64_t pixelsWide, uint64_t pixelsHigh, void *context),
    void *providerContext, uint64_t *pixelsWide, uint64_t *pixelsHigh, ZemSurfaceRef *ioSurface);

// ---- copies and colour images ----

/// A new 8-bit image of that size filled with the colour (premultiplied by its alpha, as
/// the colour shader draws it); without an alpha channel when the colour is opaque. Null
/// for a zero size.
/// Ownership: a new image with no reference held.
ZemImage ZemImage_makeColorImage(ZemColor color, uint64_t pixelsWide, uint64_t pixelsHigh);

/// A copy of the image, flipped vertically when asked, at that size (0: the image's own, per
/// dimension), with the image's colour depth; with `forceAlpha` the copy keeps an alpha
/// channel even when the image has none.
/// Ownership (both copies): a new image with no reference held (or null); `image` is borrowed.
ZemImage ZemImage_makeCopy(ZemImage image, bool flip, uint64_t pixelsWide, uint64_t pixelsHigh, bool forceAlpha);
/// A copy in a new GL_TEXTURE_RECTANGLE_ARB texture of the image's size and colour depth.
ZemImage ZemImage_makeGlTextureRectangleCopy(ZemImage image);

#ifdef __cplusplus
}
#endif
