// Image copies: at another size, flipped, or into a rectangle texture. They are drawn with
// framebuffer blits on the shared context, which copy the pixels as they are (alpha
// included, nothing premultiplied or unpremultiplied) and filter linearly when resizing.

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemImage.h"
#include "type/ZemImage_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

using namespace zem::internal;

namespace {

// Carries one copy request into drawCopy and its result back out, because ZemGlContext_perform
// passes only a single context pointer. copyInto fills everything but the texture, which starts at
// 0. drawCopy sets it only after the blit has succeeded, so 0 afterwards means the copy failed.
struct Copy {
    ZemImage source;
    bool flip;
    unsigned long long width, height;
    GLenum target;
    GLenum baseFormat;
    GLenum internalFormat;
    GLuint texture;
};

// Draws the source into a new pool texture of the copy's target, format and size.
void drawCopy(ZemGlContextObj cgl_ctx, void *context)
{
    auto &c = *static_cast<Copy *>(context);
    ZemImage source = c.source;
    // The size has to pass before the casts below: narrowed to 16 bits, a width of 65537 would
    // turn into 1.
    if (!imageSizeIsValid(cgl_ctx, c.width, c.height, "A copy"))
        return;
    const unsigned short w = static_cast<unsigned short>(c.width), h = static_cast<unsigned short>(c.height);
    // From here on each failing path must hand this texture back to the pool with the same target,
    // format and size it was requested with.
    GLuint texture = ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_Allocate, c.target, c.internalFormat, w, h,
                                          c.baseFormat, nullptr);
    if (!texture)
        return;

    // A source a framebuffer cannot read (luminance, depth) goes through a grey BGRA copy.
    GLenum sourceTarget = static_cast<GLenum>(source->glTextureTarget);
    GLuint sourceTexture = source->glTextureName;
    GLuint temporary = 0;
    const unsigned short sw = static_cast<unsigned short>(source->pixelsWide),
                         sh = static_cast<unsigned short>(source->pixelsHigh);
    // Reads such a source back as BGRA bytes and uploads them to a temporary 2D texture, which
    // then takes the source's place for the rest of the function. Without this the read
    // framebuffer would be incomplete.
    if (!ZemGlTexture_isColorRenderable(source->glInternalFormat)) {
        std::vector<unsigned char> pixels = sampledBgraPixels(source);
        temporary = pixels.empty() ? 0
                                   : ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA,
                                                          sw, sh, GL_BGRA, nullptr);
        // Reached both when the pixels could not be read and when the pool gave no texture. Only
        // the destination exists by now, so it alone is returned.
        if (!temporary) {
            ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, c.target, c.internalFormat, w, h, texture);
            return;
        }
        glBindTexture(GL_TEXTURE_2D, temporary);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sw, sh, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        sourceTarget = GL_TEXTURE_2D;
        sourceTexture = temporary;
    }

    GLuint readFramebuffer, drawFramebuffer;
    copyFramebuffers(&readFramebuffer, &drawFramebuffer);
    // The caller's two framebuffer bindings are remembered separately, since reading and drawing
    // may be bound to different framebuffers.
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, sourceTarget, sourceTexture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.target, texture, 0);
    const GLenum readStatus = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    const GLenum drawStatus = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    const bool complete = readStatus == GL_FRAMEBUFFER_COMPLETE && drawStatus == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        const bool sameSize = sw == w && sh == h;
        // The scissor test also clips blits, so leaving it on could fill only part of the new
        // texture.
        glDisable(GL_SCISSOR_TEST);
        // A flip swaps the destination's y bounds. With h = 100 the blit runs from 100 to 0, so
        // source row 0 lands in row 99. At equal sizes pixels map one to one and nearest filtering
        // keeps their values exact.
        glBlitFramebuffer(0, 0, sw, sh, 0, c.flip ? h : 0, w, c.flip ? 0 : h, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
    } else {
        ZemUserLog("Error: can't copy the image: framebuffer incomplete (%s, %s).", glName(readStatus).c_str(),
                   glName(drawStatus).c_str());
    }
    // The two framebuffers are reused by later copies, so both textures are detached before they
    // can go back to the pool or out to an image.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, sourceTarget, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.target, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    if (temporary)
        ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, sw, sh, temporary);
    const GLenum error = ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
    // An error raised by the blit counts as failure even when both framebuffers were complete, so
    // a texture with undefined contents never becomes an image.
    if (!complete || error != GL_NO_ERROR) {
        ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, c.target, c.internalFormat, w, h, texture);
        return;
    }
    c.texture = texture;
}

// Checks the source, works out the size and format, has drawCopy do the GL work and wraps the
// texture in a new record. A zero width or height is replaced by the source's own, each
// independently: asking for 200 by 0 of a 640 by 480 image gives 200 by 480, so proportions are
// not kept. Returns null for a null image, an unsupported target or a failed draw.
ZemImage copyInto(ZemImage image, bool flip, uint64_t pixelsWide, uint64_t pixelsHigh, bool forceAlpha, GLenum target)
{
    if (!image)
        return nullptr;
    if (image->glTextureTarget != GL_TEXTURE_2D && image->glTextureTarget != GL_TEXTURE_RECTANGLE_ARB) {
        ZemUserLog("Error: Unknown glTextureTarget %s", glName(static_cast<unsigned>(image->glTextureTarget)).c_str());
        return nullptr;
    }
    Copy c{};
    c.source = image;
    c.flip = flip;
    c.width = pixelsWide ? pixelsWide : image->pixelsWide;
    c.height = pixelsHigh ? pixelsHigh : image->pixelsHigh;
    c.target = target;
    // The copy has an alpha channel when the image has one, or when asked to keep one.
    c.baseFormat = forceAlpha || ZemGlTexture_formatHasAlphaChannel(image->glInternalFormat) ? GL_BGRA : GL_BGR;
    // The copy keeps the source's bits per channel, while its channels come from the base format
    // chosen above.
    c.internalFormat = ZemImageColorDepth_getGlInternalFormat(c.baseFormat, ZemImage_getColorDepth(image));
    ZemGlContext_perform(&c, drawCopy);
    if (!c.texture)
        return nullptr;
    ZemImage copy = makeImageRecord(c.texture, c.internalFormat, target, c.width, c.height, nullptr, nullptr);
    if (!copy)
        return nullptr;
    // The scale factor is carried over unchanged even when the copy has another pixel size.
    copy->scaleFactor = image->scaleFactor;
    return copy;
}

}  // namespace

namespace zem::internal {

// Leaves the size check to ZemImage_makeColorImage, so a zero width or height gives null here too.
ZemImage makeColorImageFromJson(json_object *color, unsigned long long pixelsWide, unsigned long long pixelsHigh)
{
    return ZemImage_makeColorImage(ZemColor_makeFromJson(color), pixelsWide, pixelsHigh);
}

}  // namespace zem::internal

extern "C" {

// The result is a GL_TEXTURE_2D image whatever the source's target, so this also turns a rectangle
// image into a 2D one.
ZemImage ZemImage_makeCopy(ZemImage image, bool flip, uint64_t pixelsWide, uint64_t pixelsHigh, bool forceAlpha)
{
    ZemImage copy = copyInto(image, flip, pixelsWide, pixelsHigh, forceAlpha, GL_TEXTURE_2D);
    return copy;
}

// Makes the image by clearing a pool texture through the shared draw framebuffer, with no shader
// or geometry. A zero dimension gives null, unlike in ZemImage_makeCopy, because there is no
// source whose size could stand in.
ZemImage ZemImage_makeColorImage(ZemColor color, uint64_t pixelsWide, uint64_t pixelsHigh)
{
    if (!pixelsWide || !pixelsHigh)
        return nullptr;
    struct Fill {
        float rgba[4];
        uint64_t width, height;
        GLenum internalFormat;
        GLuint texture;
    } f{};
    // The pixels the unlit colour shader draws: the colour premultiplied by its alpha, and
    // only then clamped to what 8 bits hold, so (2, 0, 0, 0.5) gives full red at half alpha.
    auto unit = [](float v) { return v >= 0 ? (v <= 1 ? v : 1.0f) : 0.0f; };  // NaN gives 0
    // Decided on the unclamped alpha: 1 or more gives a texture without an alpha channel, and
    // 0.999 still gets one.
    const bool opaque = color.a >= 1;
    f.rgba[0] = unit(color.r * color.a);
    f.rgba[1] = unit(color.g * color.a);
    f.rgba[2] = unit(color.b * color.a);
    f.rgba[3] = unit(color.a);
    f.width = pixelsWide;
    f.height = pixelsHigh;
    const GLenum baseFormat = opaque ? GL_BGR : GL_BGRA;
    f.internalFormat = ZemImageColorDepth_getGlInternalFormat(baseFormat, ZemImageColorDepth_8bpc);
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        // As in drawCopy, the check must precede the narrowing to 16 bits.
        if (!imageSizeIsValid(cgl_ctx, f.width, f.height, "A colour image"))
            return;
        const auto w = static_cast<unsigned short>(f.width), h = static_cast<unsigned short>(f.height);
        GLuint texture = ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_Allocate, GL_TEXTURE_2D, f.internalFormat, w, h,
                                              baseFormat, nullptr);
        if (!texture)
            return;
        GLuint readFramebuffer, drawFramebuffer;
        copyFramebuffers(&readFramebuffer, &drawFramebuffer);
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // Both the scissor box and the colour mask limit glClear. Either one left over from
            // earlier drawing could leave pixels or channels unfilled.
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(f.rgba[0], f.rgba[1], f.rgba[2], f.rgba[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            ZemUserLog("Error: can't fill a colour image: framebuffer incomplete.");
        }
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
        // The pool gets the texture back on either failure, and f.texture stays 0, which the
        // return below turns into null.
        if (!complete || ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__) != GL_NO_ERROR) {
            ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, GL_TEXTURE_2D, f.internalFormat, w, h, texture);
            return;
        }
        f.texture = texture;
    });
    return f.texture
               ? makeImageRecord(f.texture, f.internalFormat, GL_TEXTURE_2D, pixelsWide, pixelsHigh, nullptr, nullptr)
               : nullptr;
}

// Zero sizes select the source's own size, and alpha is not forced, so the copy has an alpha
// channel only if the source has one.
ZemImage ZemImage_makeGlTextureRectangleCopy(ZemImage image)
{
    // The record names the format the copy really has (the source's may differ: a grey or
    // 8-bit-with-explicit-size source is drawn into an RGB or RGBA texture).
    return copyInto(image, false, 0, 0, false, GL_TEXTURE_RECTANGLE_ARB);
}

}  // extern "C"
