/**
 * The scene renderer: draws a tree of scene objects (type/ZemSceneObject.h) with its camera,
 * lights and per-object shaders into a new image or into a pool surface.
 *
 * A renderer keeps the root most recently set, the camera chosen from it and the render
 * lists built from it (rebuilt at the first render after the root changes), one GL vertex
 * array per pair of mesh and shader, and its own framebuffers and multisampled
 * renderbuffers, made once and reused by every render whatever its size.
 *
 * Ownership: `ZemSceneRenderer_make` returns a heap value with no reference held; callers
 * keep it with `ZemRetain` and drop it with `ZemRelease`. The renderer retains the root, the
 * chosen camera and the camera-name filter. Render operations hand out new images (no
 * reference held) and surfaces that belong to the caller.
 *
 * Sizes: the viewport of `ZemSceneRenderer_regenerateProjectionMatrix` is used by the next
 * renders. A render at a width or height of 0 or above the largest texture the context (and
 * the pool's 16-bit sizes) allow fails with a log line and null results: the node passes the
 * integers a runner sets, so -1 arrives as 4294967295.
 *
 * Threads: any thread may call any operation. The renderer's lock (not re-entrant)
 * serialises them; a render holds it from before it reads the viewport to the end of the
 * frame, so one size is used throughout. GL work runs inside `ZemGlContext_perform`; the
 * context lock is always taken before the renderer's lock, never after.
 */
#pragma once

#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemMultisample.h"
#include "type/ZemSceneObject.h"
#include "type/ZemText.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemSceneRenderer__moduleDetails;

typedef struct ZemSceneRendererInternal *ZemSceneRenderer;

// ---- making ----

/// A new renderer (no reference held) with the default camera, a 0 x 0 viewport and no root.
/// `backingScaleFactor` is pixels per point (text and real-size layers use it). Null when
/// no GL context can be had.
ZemSceneRenderer ZemSceneRenderer_make(float backingScaleFactor);

/// The heap's destructor; users release the renderer instead.
void ZemSceneRenderer_destroy(void *renderer);

// ---- the scene and the camera ----

/// Retains `root` (null allowed: nothing is drawn), releases the previous root and marks the
/// scene changed; the render lists are rebuilt at the next render.
void ZemSceneRenderer_setRootSceneObject(ZemSceneRenderer renderer, ZemSceneObject root);

/// The root of the last drawn tree (lent), not the one most recently set; `*isValid` (may be
/// null) tells whether anything was drawn yet.
ZemSceneObject ZemSceneRenderer_getRootSceneObject(ZemSceneRenderer renderer, bool *isValid);

/// The camera is the first one in the drawn tree whose name contains `cameraName` (null:
/// any camera), else the first named camera, else the default camera. A non-zero
/// `stereoEyeFlag` chooses the right eye of a stereo camera. Takes effect at the next
/// projection or rebuild.
/// The name is retained until the next call replaces it.
void ZemSceneRenderer_setCameraName(ZemSceneRenderer renderer, ZemText cameraName, uint64_t stereoEyeFlag);

/// Stores the viewport size in pixels, chooses the camera and computes its projection.
void ZemSceneRenderer_regenerateProjectionMatrix(ZemSceneRenderer renderer, unsigned int width, unsigned int height);

/// Copies the current projection matrix and inverse camera matrix (16 floats each,
/// column-major; either may be null). For tests and tools.
void ZemSceneRenderer_getMatrices(ZemSceneRenderer renderer, float *projectionMatrix, float *cameraMatrixInverse);

// ---- rendering ----

/// Renders the scene at the viewport size into a new GL_TEXTURE_2D image of that colour
/// depth (`*image`) and, when `depthImage` is not null, a new GL_DEPTH_COMPONENT image of the
/// depth buffer; with `invertDepthImage` depth runs from 1 at the near plane to 0 at the far
/// one. `multisampling` is a sample count (0 and 1: none), capped at the context's maximum.
/// On failure both results are null.
/// Ownership: the images are new with no reference held; whoever keeps one retains it.
void ZemSceneRenderer_renderToImage(ZemSceneRenderer renderer, ZemImage *image, ZemImageColorDepth imageColorDepth,
                                    ZemMultisample multisampling, ZemImage *depthImage, bool invertDepthImage);

/// Renders into a pool surface of the viewport size, which the caller gives back to the
/// pool; null on failure. A depth buffer, when asked for, is used while drawing only.
ZemIoSurface ZemSceneRenderer_renderToIOSurface(ZemSceneRenderer renderer, ZemImageColorDepth imageColorDepth,
                                                ZemMultisample multisampling, bool includeDepthBuffer);

/// The frame set-up both render operations share (inside perform): `*colorTexture` 0 asks
/// for a new pool texture, which is written back; `depthTexture` (may be null) asks for a
/// depth texture. On failure no texture taken here stays taken. Answers success; `*width`
/// and `*height` (may be null) receive the size rendered at.
bool ZemSceneRenderer_renderInternal(ZemSceneRenderer renderer, ZemGlContextObj cgl_ctx, unsigned int *colorTexture,
                                     unsigned int textureTarget, unsigned int internalFormat,
                                     ZemMultisample multisampling, unsigned int *depthTexture, bool invertDepth,
                                     unsigned int *width, unsigned int *height);

/// Draws the scene into the framebuffer bound on the context; called by the frame set-up
/// with the renderer's lock held.
void ZemSceneRenderer_draw(ZemSceneRenderer renderer, ZemGlContextObj cgl_ctx);

/// Whether depth textures are attached as GL_TEXTURE_2D whatever the colour target: the
/// integer preference "force2DDepth" (platform/ZemPreferences.h) when set, else true unless
/// the renderer is one of two old GPUs. Decided once per process, at the first call.
bool ZemSceneRenderer_shouldForce2DDepth(ZemGlContextObj cgl_ctx);

#ifdef __cplusplus
}
#endif
