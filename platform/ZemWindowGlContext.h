/**
 * A window's own GL context: EGL on its X11 platform (Mesa), drawing into one X window
 * through an X connection of its own, so that it can draw on any thread without touching
 * the window toolkit's connection.
 *
 * It shares no objects with the shared context (platform/ZemGlContext.h): pixels reach it
 * through memory. It is a compatibility-profile context, so GLSL 120 stages compile as
 * written.
 *
 * Thread safety: one thread at a time per context (the owner's serial queue); it may be
 * current on one thread at a time, and `ZemGlContext_perform` on the same thread replaces
 * it, so make it current again after such a call.
 */
#pragma once

#include <stdbool.h>

#include "platform/ZemGlContext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemWindowGlContextImpl ZemWindowGlContext;

/// Makes a context drawing into the X window `xid` of the display named `displayName`, with
/// a depth buffer and multisampling as `pixelFormat` asks (null: neither). Returns a new
/// context owned by the caller, or null (logged).
/// `displayName` and `pixelFormat` are read during the call only.
ZemWindowGlContext *ZemWindowGlContext_create(const char *displayName, unsigned long xid,
                                              const ZemGlPixelFormat *pixelFormat);

/// Makes the context current on the calling thread; false (logged) on failure.
bool ZemWindowGlContext_makeCurrent(ZemWindowGlContext *context);

/// Makes no context current on the calling thread.
void ZemWindowGlContext_clearCurrent(ZemWindowGlContext *context);

/// Presents what was drawn (current context only); false (logged) on failure.
bool ZemWindowGlContext_swapBuffers(ZemWindowGlContext *context);

/// The drawable's size in pixels as the server knows it (zeros when unknown).
void ZemWindowGlContext_getDrawableSize(ZemWindowGlContext *context, int *width, int *height);

/// Destroys the context and closes its connection (null-tolerant). Call it before the X
/// window goes away.
void ZemWindowGlContext_destroy(ZemWindowGlContext *context);

#ifdef __cplusplus
}
#endif
