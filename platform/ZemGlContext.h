/**
 * The one shared GL context of the process.
 *
 * All image, shader, mesh and scene GL work runs inside `ZemGlContext_perform`, which makes
 * the shared context current on the calling thread, runs the work and returns. The context
 * is a headless EGL context on Mesa's surfaceless platform with the compatibility profile
 * (GLSL 120 sources compile as written), made on first use and kept for the life of the
 * process. Framebuffers and vertex arrays are not shared between contexts, so every pooled
 * GL object is made and used in this one context; a large read may be split over helper
 * contexts that share its objects (`ZemGlContext_performInParts`). Perform does not flush: the context is
 * released without a flush where EGL allows it, and the commands of one perform are followed
 * in order by those of the next, on whichever thread; what leaves the context (a surface's
 * pixels, a texture read back) is read synchronously.
 *
 * Thread safety: `ZemGlContext_perform` may be called from any thread; calls are serialised
 * by a recursive lock, so work may call it again (the inner work runs at once on the same
 * context). Lock order: the context lock is taken before any pool lock (platform/ZemGlPool.h)
 * and never while holding an image's CPU-cache lock from another thread's point of view:
 * code inside a perform must not wait for work that itself needs the context.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The handle passed to work run on the shared context (stands where a CGL context would).
/// Opaque; it is the same value for every call of the process.
typedef struct ZemGlContextImpl *ZemGlContextObj;

/// Work run on the shared context: `cgl_ctx` is the shared context, `context` the caller's.
typedef void (*ZemGlContextFunction)(ZemGlContextObj cgl_ctx, void *context);

// ---- running work ----

/// Runs `work` at once, synchronously, with the shared context current. Re-entrant.
/// Answers false (and logs once) when no GL context can be made; `work` then does not run.
/// `context` is borrowed for the call.
bool ZemGlContext_perform(void *context, ZemGlContextFunction work);

/// Whether the calling thread is inside `ZemGlContext_perform` right now.
bool ZemGlContext_isCurrentThreadPerforming(void);

/// Work split into parts: `part` runs from 0 to `parts` - 1. Part 0 runs with the shared
/// context current; every other part runs on a helper thread with a context of its own.
typedef void (*ZemGlContextPartFunction)(ZemGlContextObj cgl_ctx, unsigned int part, unsigned int parts,
                                         void *context);

/// Call inside perform. Finishes the shared context's commands, then runs `work` in up to
/// `parts` parts at once and returns when every part has returned; answers how many parts
/// ran: at least 1, fewer than asked when fewer helper contexts could be made, 0 (and
/// nothing runs) outside perform.
///
/// A helper context shares the shared context's textures, buffers and programs, and sees
/// what the finished commands left in them once it attaches or binds them anew; it has its
/// own framebuffers and vertex arrays, and nothing may change the shared objects it reads
/// while the parts run. Parts 1 and on always run on the same helper threads, each in its
/// own context, so a part may keep objects of its context in thread-local storage. Helpers
/// are made on first need (at most 7) and live as long as the process. `context` is borrowed
/// for the call.
unsigned int ZemGlContext_performInParts(unsigned int parts, void *context, ZemGlContextPartFunction work);

// ---- queries (call inside perform) ----

/// Whether the context is an OpenGL 3.2 Core profile context. Always false here: the
/// shared context is a compatibility-profile context.
bool ZemGlContext_isOpenGL32Core(ZemGlContextObj cgl_ctx);

/// The largest multisample count (GL_MAX_SAMPLES).
int ZemGlContext_getMaximumSupportedMultisampling(ZemGlContextObj cgl_ctx);

/// The largest texture width or height (GL_MAX_TEXTURE_SIZE).
int ZemGlContext_getMaximumTextureSize(ZemGlContextObj cgl_ctx);

/// Reports every pending GL error with the caller's source position. Answers the first
/// pending error, 0 when there was none.
unsigned int ZemGl_checkError(ZemGlContextObj cgl_ctx, const char *file, unsigned int line, const char *function);
#define ZemGlCheckError(cgl_ctx) ZemGl_checkError((cgl_ctx), __FILE__, __LINE__, __func__)

// ---- pixel formats for windows ----

/// A description of the pixel format a window's own context is made with.
typedef struct ZemGlPixelFormat {
    bool hasDepthBuffer;
    bool isMultisampled;
    int displayMask;
} ZemGlPixelFormat;
typedef ZemGlPixelFormat *ZemGlPixelFormatObj;

/// Returns a new pixel format owned by the caller (free it with
/// `ZemGlContext_destroyPlatformPixelFormat`).
ZemGlPixelFormatObj ZemGlContext_makePlatformPixelFormat(bool hasDepthBuffer, bool isMultisampled, int displayMask);
void ZemGlContext_destroyPlatformPixelFormat(ZemGlPixelFormatObj pixelFormat);

// ---- shader context map ----

/// The GL program last made current in `cgl_ctx` (0 when none). The shader code guards
/// every access with its one-slot semaphore; the map also has a lock of its own.
unsigned int ZemShaderContextMap_getProgram(ZemGlContextObj cgl_ctx);
/// Records `program` (0 to reset) as the one current in `cgl_ctx`.
void ZemShaderContextMap_setProgram(ZemGlContextObj cgl_ctx, unsigned int program);

#ifdef __cplusplus
}

#include <utility>

namespace zem {
/// C++ convenience: runs a callable (taking the context) inside `ZemGlContext_perform`.
template <class F>
bool glPerform(F &&f)
{
    return ZemGlContext_perform(&f, [](ZemGlContextObj cgl_ctx, void *context) {
        (*static_cast<std::remove_reference_t<F> *>(context))(cgl_ctx);
    });
}
}  // namespace zem
#endif
