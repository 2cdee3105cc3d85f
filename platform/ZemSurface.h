/**
 * Shared-memory surfaces: pixels that another process can read by a 32-bit id, from 1 to
 * 2^31 - 1 (it is written as a signed 32-bit integer).
 *
 * A surface is one POSIX shared-memory object named "/zem-surface-<uid>-<id>", created
 * owner-only (mode 0600), holding a header (magic, id, width, height, row stride, format,
 * owner process, state, use count, signalled flag) followed by the pixels, 8-bit BGRA,
 * row 0 first (row 0 is the bottom row of the GL texture it was read from).
 *
 * The creating process owns the surface: it fills it, publishes it, and unlinks it when it
 * releases it (or at exit). Another process looks a published surface up by id; the lookup
 * checks the object's owner, mode, size and header before anything is trusted, and an
 * unknown id, a surface whose owner has died, one that is not published or one whose header
 * does not match reads as null. A reader signals the surface when it is done with it, so
 * that the owner may reuse it.
 *
 * Thread safety: every function may be called from any thread; one handle may be used by
 * one thread at a time, except the atomic header fields (state, use count, signalled).
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemSurfaceImpl *ZemSurfaceRef;
typedef uint32_t ZemSurfaceId;

/// The one pixel format of surfaces: 8 bits per channel, bytes blue, green, red, alpha.
#define ZEM_SURFACE_FORMAT_BGRA8 0x42475241u

// ---- owner side ----

/// Creates a surface of that size (1 to 16384 each way), its shared memory reserved in full
/// (a surface the shared-memory file system has no room for is refused rather than left to
/// fail at its first write). Returns a new handle owned by the caller, not yet published, or
/// null (logged).
ZemSurfaceRef ZemSurface_create(uint32_t pixelsWide, uint32_t pixelsHigh);

/// Marks the surface as published (readable by id) and clears its signalled flag.
/// Owner only; call after the pixels are written.
void ZemSurface_publish(ZemSurfaceRef surface);

/// Marks the surface as being written: lookups by id read null until it is published again.
void ZemSurface_unpublish(ZemSurfaceRef surface);

/// Unlinks the surface's shared-memory name: later lookups read null, while the handle, its
/// mapping and the pixels stay valid until the surface is released. Owner only; for the end
/// of the process, so that no name outlives it.
void ZemSurface_unlinkName(ZemSurfaceRef surface);

/// Whether a reader has signalled the surface since it was last published.
bool ZemSurface_isSignalled(ZemSurfaceRef surface);

/// Unlinks the shared-memory objects of surfaces whose owner process has died.
/// Answers how many were removed.
int ZemSurface_reclaimOrphans(void);

// ---- reader side ----

/// Looks up a published surface by id. Returns a new handle, or null for an unknown or
/// stale id (never logs for those: the caller logs).
ZemSurfaceRef ZemSurface_lookup(ZemSurfaceId id);

/// Tells the owner that this reader is done with the pixels.
void ZemSurface_signal(ZemSurfaceRef surface);

// ---- both ----

/// Gives the handle up. The owner's release unmaps and unlinks the surface, so later lookups
/// read null; a reader's mapping is kept for a while (a few, the latest used), so that
/// looking the same surface up again does not map it afresh. Null-tolerant.
void ZemSurface_release(ZemSurfaceRef surface);

ZemSurfaceId ZemSurface_getId(ZemSurfaceRef surface);
uint32_t ZemSurface_getWidth(ZemSurfaceRef surface);
uint32_t ZemSurface_getHeight(ZemSurfaceRef surface);
uint32_t ZemSurface_getBytesPerRow(ZemSurfaceRef surface);
/// The pixels, borrowed, valid until the handle is released.
void *ZemSurface_getBaseAddress(ZemSurfaceRef surface);
/// How many readers hold the surface looked up right now.
uint32_t ZemSurface_getUseCount(ZemSurfaceRef surface);
/// Whether this handle is the owner's.
bool ZemSurface_isOwner(ZemSurfaceRef surface);

#ifdef __cplusplus
}
#endif
