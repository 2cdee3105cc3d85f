/**
 * Pools of GL objects on the shared context: textures, buffers and surfaces, and the
 * texture-format queries.
 *
 * Textures and buffers are recycled by kind and size: a texture or buffer given back goes
 * to an idle list and is handed out again for the next request of the same kind; idle
 * objects are deleted when a list grows long or an object has waited long. Every texture
 * handed out has its filters set to GL_LINEAR and its wrap mode to GL_CLAMP_TO_EDGE, so that
 * no state of an earlier user (an image's wrap mode) reaches the next.
 *
 * Reference counts: `ZemGlTexture_retain` and `ZemGlTexture_release` count references to a
 * texture name; the release that leaves none gives the texture back to the pool or, when it
 * was retained with a free callback, hands it to the callback instead.
 *
 * Surfaces (platform/ZemSurface.h) stand where IOSurfaces would: each pool surface has a
 * rectangle texture (GL_RGBA8) that renders go into; giving the surface back as published
 * copies the texture into the shared memory that another process reads by id. When the
 * process exits, the surfaces' shared-memory names are unlinked and nothing else: a surface
 * still handed out stays valid for its user.
 *
 * Threads: the functions that take a context run inside `ZemGlContext_perform`; reference
 * counting, statistics and surface queries take none and may be called from any thread.
 * Lock order: the GL context lock, then the pool lock; no callback runs under the pool lock.
 */
#pragma once

#include "platform/ZemGlContext.h"
#include "platform/ZemSurface.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Called when the last reference to a client-owned texture goes, with what describes the
/// texture (its name, internal format, target, width and height) and the context given at
/// retain time.
typedef void (*ZemGlTextureFreeCallback)(unsigned int name, unsigned int internalFormat, unsigned int target,
                                         unsigned short width, unsigned short height, void *context);

// ---- textures ----

/// Allocation kinds of `ZemGlTexturePool_use`.
enum {
    ZemGlTexturePool_NoAllocation = 0,      ///< a name only; the caller specifies the storage
    ZemGlTexturePool_Allocate = 1,          ///< storage of the asked format and size
    ZemGlTexturePool_AllocateIOSurface = 2  ///< a rectangle texture filled from a surface
};

/// A texture of that kind, 0 when none can be had (a zero size or one above the GL limit is
/// logged). The texture has no reference: the caller retains it or gives it back.
unsigned int ZemGlTexturePool_use(ZemGlContextObj cgl_ctx, int allocation, unsigned int target,
                                  unsigned int internalFormat, unsigned short width, unsigned short height,
                                  unsigned int baseFormat, ZemSurfaceRef ioSurface);
/// Gives a texture from `ZemGlTexturePool_use` back at once, without counting references.
void ZemGlTexturePool_disuse(int allocation, unsigned int target, unsigned int internalFormat, unsigned short width,
                             unsigned short height, unsigned int name);

/// Counts one reference to `name`. Pool textures pass null for both; a client-owned texture
/// passes its free callback and the context its image record carries.
void ZemGlTexture_retain(unsigned int name, ZemGlTextureFreeCallback freeCallback, void *freeCallbackContext);
/// Drops one reference; see above for what the last one does. An unknown name is logged.
void ZemGlTexture_release(int allocation, unsigned int target, unsigned int internalFormat, unsigned short width,
                          unsigned short height, unsigned int name);

// ---- format queries ----

/// The GL data type of 8-bit pixels of that base format.
unsigned int ZemGlTexture_getType(unsigned int baseFormat);
/// Channels of a base or internal format (0 when unknown).
unsigned int ZemGlTexture_getChannelCount(unsigned int format);
/// Bytes per pixel of a texture of that internal format read in that base format.
unsigned int ZemGlTexture_getBytesPerPixel(unsigned int internalFormat, unsigned int baseFormat);
bool ZemGlTexture_formatHasAlphaChannel(unsigned int internalFormat);
/// Whether a texture of that internal format can be a framebuffer's colour attachment.
bool ZemGlTexture_isColorRenderable(unsigned int internalFormat);
/// 0: the context reports no limit.
unsigned long ZemGlTexture_getMaximumTextureBytes(ZemGlContextObj cgl_ctx);

/// A new heap text (the caller frees it with free()) naming a GL constant; one constant
/// always gives the same text and two constants never give the same one.
char *ZemGl_stringForConstant(unsigned int value);

// ---- buffers ----

/// A buffer with `size` bytes of storage; type 0 array buffer, 1 element array buffer.
/// No reference is held: retain it with `ZemGlPool_retainF`.
unsigned int ZemGlPool_use(ZemGlContextObj cgl_ctx, int type, unsigned long size);
/// Counts one reference to the buffer `name`; the release that leaves none gives it back to the
/// pool. `file`, `line` and `function` name the caller in logs; they are not kept.
void ZemGlPool_retainF(unsigned int name, const char *file, unsigned int line, const char *function);
void ZemGlPool_releaseF(int type, unsigned long size, unsigned int name, const char *file, unsigned int line,
                        const char *function);
#define ZemGlPool_retain(name) ZemGlPool_retainF((name), __FILE__, __LINE__, __func__)
#define ZemGlPool_release(type, size, name) ZemGlPool_releaseF((type), (size), (name), __FILE__, __LINE__, __func__)
/// Accounting of GL memory made outside the pools.
void ZemGlPool_logVRAMAllocated(unsigned long bytes);
void ZemGlPool_logVRAMFreed(unsigned long bytes);

// ---- surfaces ----

typedef struct ZemIoSurfacePoolEntry *ZemIoSurface;

/// A surface of that size and the rectangle texture (GL_RGBA8) that stands for it, written
/// to `*textureName` (0 and null on failure).
/// Ownership: the surface is the caller's until it hands it back (`ZemIoSurfacePool_disuse`); the
/// texture stays the surface's.
ZemIoSurface ZemIoSurfacePool_use(ZemGlContextObj cgl_ctx, unsigned short width, unsigned short height,
                                  unsigned int *textureName);
/// Hands the surface back. With `published` true the texture's pixels are copied into the
/// shared memory and the surface waits, readable by id, until a reader signals it (or it is
/// reclaimed); with false it is free for reuse at once.
void ZemIoSurfacePool_disuse(ZemIoSurface surface, bool published);
/// Hands the surface back published with the pixels of another texture of its size whose
/// internal format is 8-bit RGBA (a copy that needs no draw). Answers whether it was
/// published (false, and the surface is free again, when GL fails).
bool ZemIoSurfacePool_disuseWithPixelsOf(ZemIoSurface surface, unsigned int target, unsigned int texture);
/// Hands the surface back published with the pixels of a colour texture of its size (2-D or
/// rectangle; RGBA with float or half-float channels) converted to 8 bits, each channel as a
/// blit into an 8-bit texture converts it: a float texture read back in bands and converted
/// by the CPU, a half-float one by a GPU compute pass straight into the shared memory.
/// Answers false, and the surface stays the caller's and unpublished, for another format or
/// when this GL can't convert so (or fails): the caller then fills the surface's texture and
/// hands it back with `ZemIoSurfacePool_disuse`.
bool ZemIoSurfacePool_disuseConverting(ZemIoSurface surface, unsigned int target, unsigned int texture,
                                       unsigned int internalFormat);
uint32_t ZemIoSurfacePool_getId(ZemIoSurface surface);
unsigned short ZemIoSurfacePool_getWidth(ZemIoSurface surface);
unsigned short ZemIoSurfacePool_getHeight(ZemIoSurface surface);
unsigned int ZemIoSurfacePool_getTexture(ZemIoSurface surface);
/// Borrowed: the surface's own, valid while the caller holds the surface.
ZemSurfaceRef ZemIoSurfacePool_getIOSurfaceRef(ZemIoSurface surface);
/// A reader that has copied a surface it looked up signals it for reuse.
void ZemIoSurfacePool_signal(ZemSurfaceRef ioSurfaceRef);

// ---- statistics (for tests and benchmarks) ----

typedef struct ZemGlPoolStatistics {
    size_t texturesOutstanding;  ///< handed out and not yet back
    size_t texturesIdle;         ///< waiting in the pool
    size_t texturesReferenced;   ///< names with references
    size_t buffersOutstanding;
    size_t buffersIdle;
    size_t surfacesOutstanding;  ///< handed out and not yet back
    size_t surfacesPublished;    ///< waiting for a reader's signal
    size_t surfacesIdle;
} ZemGlPoolStatistics;
void ZemGlPool_getStatistics(ZemGlPoolStatistics *statistics);

/// Deletes every idle texture, buffer and surface and reclaims published surfaces (tests).
void ZemGlPool_drain(void);

#ifdef __cplusplus
}
#endif
