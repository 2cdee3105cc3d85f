// Scene renderer: render targets (new images and pool surfaces) and the frame set-up around
// a draw.
#include "library/ZemSceneRenderer_internal.h"

#include "platform/ZemHeap.h"
#include "platform/ZemPreferences.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

/// Textures whose storage the pool allocates.
constexpr int allocate = ZemGlTexturePool_Allocate;

/// The largest width or height a render may have: the context's texture limit, and the
/// pool's 16-bit sizes.
unsigned int maximumRenderSize(ZemGlContextObj cgl_ctx)
{
    int textureLimit = ZemGlContext_getMaximumTextureSize(cgl_ctx);
    GLint renderbufferLimit = 0;
    // A failed query leaves the value at 0, and a limit that is not positive is skipped below
    // instead of clamping every render to nothing.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferLimit);
    // Sizes are later cast to unsigned short for the pools, so this ceiling holds even where GL
    // allows more. Without it a width of 65536 would wrap to 0 and one of 100000 to 34464.
    unsigned int limit = 65535;
    if (textureLimit > 0)
        limit = std::min(limit, unsigned(textureLimit));
    if (renderbufferLimit > 0)
        limit = std::min(limit, unsigned(renderbufferLimit));
    return limit;
}

const char *rendererName()
{
    // glGetString answers null when it fails, for example with no current context. The empty
    // string keeps the result valid for strcmp.
    const GLubyte *name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char *>(name) : "";
}

}  // namespace

extern "C" bool ZemSceneRenderer_shouldForce2DDepth(ZemGlContextObj cgl_ctx)
{
    // The choice is made once per process, by whichever context asks first. Later calls get that
    // answer even for a context with another renderer, so a depth texture is taken from the pool
    // and given back under the same target.
    static std::once_flag once;
    static bool force2DDepth = true;
    std::call_once(once, [&] {
        bool exists = false;
        // The exists flag tells a stored 0, which turns the forcing off, from the default 0 of an
        // unset preference, which leaves the choice to the renderer's name.
        int64_t value = ZemPreferences_getInteger("force2DDepth", 0, &exists);
        if (exists) {
            force2DDepth = value != 0;
        } else {
            const char *name = rendererName();
            // Both comparisons must differ, so the answer is true except on the two named
            // renderers.
            force2DDepth = std::strcmp(name, "NVIDIA GeForce GT 650M OpenGL Engine") != 0 &&
                           std::strcmp(name, "NVIDIA GeForce 9400M OpenGL Engine") != 0;
        }
        if (ZemIsDebugEnabled())
            ZemUserLog("force2DDepth = %d", int(force2DDepth));
    });
    return force2DDepth;
}

extern "C" bool ZemSceneRenderer_renderInternal(ZemSceneRenderer r, ZemGlContextObj cgl_ctx, unsigned int *colorTexture,
                                                unsigned int textureTarget, unsigned int internalFormat,
                                                ZemMultisample multisampling, unsigned int *depthTexture,
                                                bool invertDepth, unsigned int *width, unsigned int *height)
{
    if (!r || !colorTexture)
        return false;
    bool force2DDepth = ZemSceneRenderer_shouldForce2DDepth(cgl_ctx);
    // The depth texture is made with the target it is attached with.
    GLenum depthTarget = force2DDepth ? GL_TEXTURE_2D : textureTarget;

    // The lock is taken before the viewport is read, so that the texture size, the GL
    // viewport, the projection and the image record all agree even while another thread
    // regenerates the projection.
    std::lock_guard<std::mutex> guard(r->lock);
    const unsigned int w = r->viewportWidth, h = r->viewportHeight;
    // The sizes are written before any check, so a caller receives them even when the render
    // fails.
    if (width)
        *width = w;
    if (height)
        *height = h;
    unsigned int limit = maximumRenderSize(cgl_ctx);
    // Returning here or at the memory check leaves *colorTexture and *depthTexture untouched,
    // which is why callers set them to 0 beforehand.
    if (!w || !h || w > limit || h > limit) {
        ZemUserLog("Error: can't render a %ux%u image (sizes run from 1 to %u).", w, h, limit);
        return false;
    }

    // Estimate the memory before allocating anything.
    unsigned int colourBytesPerPixel = ZemGlTexture_getBytesPerPixel(internalFormat, GL_BGRA);
    // The product is formed in double because it can pass 32 bits: 40000 x 40000 at 4 bytes is 6.4
    // billion.
    double bytes = double(w) * h * colourBytesPerPixel;
    if (depthTexture)
        bytes += double(w) * h * ZemGlTexture_getBytesPerPixel(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT);
    // The request is cut to what the context supports, so 8 samples on a context that allows 4
    // become 4. The next line turns a negative count into 0.
    int samples = std::min(int(multisampling), ZemGlContext_getMaximumSupportedMultisampling(cgl_ctx));
    samples = std::max(samples, 0);
    double needed = bytes;
    if (samples) {
        float factor = std::strcmp(rendererName(), "Intel HD Graphics 3000") == 0 ? 2.5f : 1.0f;
        // The multisampled buffers exist alongside the textures they resolve into, hence the extra
        // single-sample term. A 1920 x 1080 render at 4 bytes per pixel without depth takes
        // 8,294,400 bytes; with 4 samples and factor 1 that becomes 41,472,000, logged as 39 MB.
        needed = float(bytes * samples * factor + bytes);
    }
    unsigned long maximumBytes = ZemGlTexture_getMaximumTextureBytes(cgl_ctx);
    // A maximum of 0 switches this check off.
    if (maximumBytes && double(maximumBytes) < needed) {
        ZemUserLog("Not enough graphics memory for a %dx%d (%d bytes/pixel * %d sample) render%s.  Requires %lu MB, "
                   "have %lu MB.",
                   int(w), int(h), int(colourBytesPerPixel), samples ? samples : 1,
                   depthTexture ? " with depth buffer" : "", (unsigned long)needed >> 20, maximumBytes >> 20);
        return false;
    }

    bool tookColour = false;
    // A nonzero value on entry is the caller's own texture, such as a surface's, and is drawn into
    // as it is. Only a texture taken here sets tookColour.
    if (!*colorTexture) {
        *colorTexture = ZemGlTexturePool_use(cgl_ctx, allocate, textureTarget, internalFormat, (unsigned short)w,
                                             (unsigned short)h, GL_BGRA, nullptr);
        tookColour = *colorTexture != 0;
    }
    unsigned int depth = 0;
    if (depthTexture) {
        depth = ZemGlTexturePool_use(cgl_ctx, allocate, depthTarget, GL_DEPTH_COMPONENT, (unsigned short)w,
                                     (unsigned short)h, GL_DEPTH_COMPONENT, nullptr);
        *depthTexture = depth;
    }
    // Gives back what this render took (never a texture the caller passed in).
    auto giveBack = [&] {
        // The pool is given the same target, format and size the texture was taken with. Clearing
        // the caller's variable afterwards keeps it from returning the texture a second time.
        if (tookColour) {
            ZemGlTexturePool_disuse(allocate, textureTarget, internalFormat, (unsigned short)w, (unsigned short)h,
                                    *colorTexture);
            *colorTexture = 0;
        }
        if (depth) {
            ZemGlTexturePool_disuse(allocate, depthTarget, GL_DEPTH_COMPONENT, (unsigned short)w, (unsigned short)h,
                                    depth);
            *depthTexture = 0;
        }
    };
    // One texture may have been obtained and the other not; giveBack handles each separately.
    if (!*colorTexture || (depthTexture && !depth)) {
        giveBack();
        return false;
    }

    r->renderingWithDepth = depth != 0;
    glBindFramebuffer(GL_FRAMEBUFFER, r->renderFramebuffer);
    // A count of 1 is drawn straight into the textures, like 0.
    bool multisampled = samples > 1;
    // Multisampled drawing goes to renderbuffers, and the textures are filled by the blit after
    // the draw.
    if (multisampled) {
        glBindRenderbuffer(GL_RENDERBUFFER, r->multisampleColorRenderbuffer);
        // Storage is specified anew for each render, since size, format and sample count may all
        // have changed since the last one.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, GLsizei(w), GLsizei(h));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  r->multisampleColorRenderbuffer);
        if (depth) {
            glBindRenderbuffer(GL_RENDERBUFFER, r->multisampleDepthRenderbuffer);
            // Depth uses the same sample count as colour, as the framebuffer would otherwise be
            // incomplete.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT, GLsizei(w), GLsizei(h));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      r->multisampleDepthRenderbuffer);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, *colorTexture, 0);
        if (depth)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, depth, 0);
    }
    // Clears both kinds of attachment, so it serves either path above. It acts on whatever is
    // bound to GL_FRAMEBUFFER, which must be renderFramebuffer when it is called.
    auto detach = [&] {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        ZemUserLog("Error: the framebuffer for a %ux%u render is incomplete.", w, h);
        // Detaching comes first, so that the pool does not get back a texture this framebuffer
        // still holds.
        detach();
        giveBack();
        return false;
    }

    // Clear value, range and comparison must change together. With the range reversed, a
    // normalized depth of -0.5 is stored as 0.75 instead of 0.25; nearer means larger, so the
    // buffer starts at 0 and the greater value wins.
    if (invertDepth) {
        glClearDepth(0);
        glDepthRange(1, 0);
        glDepthFunc(GL_GREATER);
    } else {
        // Set explicitly because the context keeps these values, and an earlier render may have
        // left them inverted.
        glClearDepth(1);
        glDepthRange(0, 1);
        glDepthFunc(GL_LESS);
    }
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    ZemSceneRenderer_clearAndDraw(r, cgl_ctx, !depth && !multisampled);

    if (multisampled) {
        // The textures are attached to a second framebuffer, since a blit needs separate source
        // and destination.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->resolveFramebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, *colorTexture, 0);
        if (depth)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, depth, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, r->renderFramebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // Both rectangles have the same size, as resolving samples requires, and GL_NEAREST is the
        // only filter allowed when depth is copied.
        glBlitFramebuffer(0, 0, GLsizei(w), GLsizei(h), 0, 0, GLsizei(w), GLsizei(h),
                          GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0), GL_NEAREST);
        // The later detach reaches only renderFramebuffer, so the resolve framebuffer lets go of
        // the textures here.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Both bindings are 0 at this point, and detach would fail on the default framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, r->renderFramebuffer);
    }
    detach();
    // Submits the commands without waiting for them to finish.
    glFlush();
    return true;
}

extern "C" void ZemSceneRenderer_renderToImage(ZemSceneRenderer r, ZemImage *image, ZemImageColorDepth imageColorDepth,
                                               ZemMultisample multisampling, ZemImage *depthImage,
                                               bool invertDepthImage)
{
    // Both results are cleared before any early return, so a failed render leaves null in them.
    if (image)
        *image = nullptr;
    if (depthImage)
        *depthImage = nullptr;
    // A depth image cannot be requested alone: without a colour image nothing is rendered.
    if (!r || !image)
        return;
    unsigned int internalFormat = ZemImageColorDepth_getGlInternalFormat(GL_BGRA, imageColorDepth);
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        // The zero colour name makes renderInternal take a texture from the pool.
        unsigned int colour = 0, depth = 0, w = 0, h = 0;
        if (!ZemSceneRenderer_renderInternal(r, cgl_ctx, &colour, GL_TEXTURE_2D, internalFormat, multisampling,
                                             depthImage ? &depth : nullptr, invertDepthImage, &w, &h))
            return;
        *image = ZemImage_make(colour, internalFormat, w, h);
        // A successful render that was asked for depth has a nonzero depth texture.
        if (depthImage)
            *depthImage = ZemImage_make(depth, GL_DEPTH_COMPONENT, w, h);
    });
}

extern "C" ZemIoSurface ZemSceneRenderer_renderToIOSurface(ZemSceneRenderer r, ZemImageColorDepth imageColorDepth,
                                                           ZemMultisample multisampling, bool includeDepthBuffer)
{
    if (!r)
        return nullptr;
    unsigned int internalFormat = ZemImageColorDepth_getGlInternalFormat(GL_BGRA, imageColorDepth);
    ZemIoSurface answer = nullptr;
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        unsigned int w, h;
        {
            // The lock is held only for this read. renderInternal locks the same non-recursive
            // mutex, so keeping it would deadlock.
            std::lock_guard<std::mutex> guard(r->lock);
            w = r->viewportWidth;
            h = r->viewportHeight;
        }
        // Checked before the surface is taken, because the casts to unsigned short below would
        // wrap a larger size.
        if (!w || !h || w > maximumRenderSize(cgl_ctx) || h > maximumRenderSize(cgl_ctx)) {
            ZemUserLog("Error: can't render a %ux%u surface.", w, h);
            return;
        }
        unsigned int texture = 0;
        ZemIoSurface surface = ZemIoSurfacePool_use(cgl_ctx, (unsigned short)w, (unsigned short)h, &texture);
        if (!surface || !texture) {
            // A surface without a texture cannot be drawn into, so it goes back to its pool.
            if (surface)
                ZemIoSurfacePool_disuse(surface, false);
            return;
        }
        unsigned int depth = 0, renderedWidth = 0, renderedHeight = 0;
        // Since texture is nonzero, renderInternal draws into the surface and leaves it alone on
        // failure; giving it back is this function's task.
        bool done = ZemSceneRenderer_renderInternal(r, cgl_ctx, &texture, GL_TEXTURE_RECTANGLE_ARB, internalFormat,
                                                    multisampling, includeDepthBuffer ? &depth : nullptr, false,
                                                    &renderedWidth, &renderedHeight);
        // The surface was taken at the size read above; a render at another size (the
        // viewport changed in between) does not fit it.
        if (done && (renderedWidth != w || renderedHeight != h)) {
            ZemUserLog("Error: the viewport changed during a surface render.");
            done = false;
        }
        // Depth serves only the draw and is not handed to the caller. It goes back at the rendered
        // size, which is the size it was taken at even if the viewport changed. After a failed
        // render it is already 0 and is not returned twice.
        if (depth)
            ZemGlTexturePool_disuse(
                allocate, ZemSceneRenderer_shouldForce2DDepth(cgl_ctx) ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB,
                GL_DEPTH_COMPONENT, (unsigned short)renderedWidth, (unsigned short)renderedHeight, depth);
        // Covers a failed render and a size mismatch alike; answer stays null.
        if (!done) {
            ZemIoSurfacePool_disuse(surface, false);
            return;
        }
        answer = surface;
    });
    return answer;
}
