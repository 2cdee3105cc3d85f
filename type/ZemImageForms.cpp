// The forms an image crosses port and process boundaries in: the same-process form
// {"pointer"}, the interprocess form naming a shared surface, and the HTML summary.

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "platform/ZemSurface.h"
#include "type/ZemImage.h"
#include "type/ZemText.h"
#include "type/ZemImage_internal.h"
#include "type/ZemTypeProtocol_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zem::internal;

namespace {

// Takes over the caller's reference to js. The printed text belongs to the JSON object, so it is
// duplicated before the object is released. Null is accepted and prints as "null".
char *printPlain(json_object *js)
{
    char *text = strdup(js ? json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN) : "null");
    json_object_put(js);
    return text;
}

// A non-negative integer member; false when missing or of another type.
bool readUnsigned(json_object *js, const char *key, uint64_t *value)
{
    // The member is borrowed from js, so it is not released here.
    json_object *member = nullptr;
    if (!json_object_object_get_ex(js, key, &member) || !json_object_is_type(member, json_type_int))
        return false;
    // Read as signed, so that a negative number can be refused rather than turn into a huge
    // unsigned size.
    const int64_t v = json_object_get_int64(member);
    if (v < 0)
        return false;
    *value = static_cast<uint64_t>(v);
    return true;
}

// The surface's pixels uploaded into a new 2-D pool texture (8-bit RGBA), independent of it.
ZemImage imageFromSurface(ZemSurfaceRef surface, uint64_t width, uint64_t height)
{
    // Request and result of the GL step below. The texture stays 0 on failure, and then no record
    // is made.
    struct Upload {
        ZemSurfaceRef surface;
        uint64_t width, height;
        GLuint texture;
    } u{surface, width, height, 0};
    ZemGlContext_perform(&u, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &u = *static_cast<Upload *>(context);
        // Must pass before the size is narrowed to 16 bits on the next line.
        if (!imageSizeIsValid(cgl_ctx, u.width, u.height, "A shared image"))
            return;
        const auto w = static_cast<unsigned short>(u.width), h = static_cast<unsigned short>(u.height);
        GLuint texture =
            ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, GL_BGRA, nullptr);
        if (!texture)
            return;
        // Errors left by earlier calls are dealt with here, so that the glGetError check after the
        // upload tells of the upload alone.
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL reads w × h × 4 bytes from the surface's memory before this call returns. The caller
        // must therefore have checked that the surface really has this size, and may release it
        // afterwards.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, ZemSurface_getBaseAddress(u.surface));
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, texture);
            return;
        }
        u.texture = texture;
    });
    return u.texture ? ZemImage_make(u.texture, GL_RGBA, width, height) : nullptr;
}

// Fills a pool surface with the image as 8-bit BGRA and publishes it; answers its id or 0.
uint32_t publishSurface(ZemImage image)
{
    // The id stays 0 unless the pixels reached the surface, and 0 is what callers take as failure.
    struct Publish {
        ZemImage image;
        uint32_t id;
    } p{image, 0};
    ZemGlContext_perform(&p, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &p = *static_cast<Publish *>(context);
        ZemImage image = p.image;
        if (!imageSizeIsValid(cgl_ctx, image->pixelsWide, image->pixelsHigh, "A shared image"))
            return;
        const auto w = static_cast<unsigned short>(image->pixelsWide),
                   h = static_cast<unsigned short>(image->pixelsHigh);
        GLuint surfaceTexture = 0;
        // The surface comes with a rectangle texture bound to its size, which the slower paths
        // below draw into. From here on, each way out has to hand the surface back to the pool
        // exactly once.
        ZemIoSurface surface = ZemIoSurfacePool_use(cgl_ctx, w, h, &surfaceTexture);
        if (!surface)
            return;
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        {
            // Converted on the GPU straight into the shared memory, where this GL can.
            const uint32_t id = ZemIoSurfacePool_getId(surface);
            // Three ways are tried in turn, and this is the first. When it answers true the
            // surface has already been given back, which is why the id was read beforehand. When
            // it answers false the surface is still in use here and the next way goes on with it.
            if (ZemIoSurfacePool_disuseConverting(surface, static_cast<unsigned>(image->glTextureTarget),
                                                  image->glTextureName, image->glInternalFormat)) {
                p.id = id;
                return;
            }
        }
        if (image->glInternalFormat == GL_RGBA || image->glInternalFormat == GL_RGBA8) {
            // Already 8-bit RGBA: its pixels go straight into the shared memory.
            const uint32_t id = ZemIoSurfacePool_getId(surface);
            // This call gives the surface back whether or not it succeeds, so both outcomes return
            // without reaching the disuse at the end. Only success publishes the id.
            if (ZemIoSurfacePool_disuseWithPixelsOf(surface, static_cast<unsigned>(image->glTextureTarget),
                                                    image->glTextureName))
                p.id = id;
            return;
        }
        bool drawn = false;
        // Formats a framebuffer can read are blitted, which converts them to the surface's format
        // on the way. The others are sampled on the CPU in the branch below.
        if (ZemGlTexture_isColorRenderable(image->glInternalFormat)) {
            // Converted to 8 bits per channel on the GPU (a float readback is slow on the CPU).
            GLuint readFramebuffer, drawFramebuffer;
            copyFramebuffers(&readFramebuffer, &drawFramebuffer);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                   static_cast<GLenum>(image->glTextureTarget), image->glTextureName, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, surfaceTexture,
                                   0);
            // Blitting from or to an incomplete framebuffer is a GL error, so both ends are
            // checked first. On failure drawn stays false and no id is published.
            if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
                glDisable(GL_SCISSOR_TEST);
                // Source and destination have the same size, so nearest filtering moves each pixel
                // to its own place.
                glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                drawn = true;
            } else {
                ZemUserLog("Error: can't share the image: framebuffer incomplete.");
            }
            // The textures are detached while the two framebuffers are still bound. The surface's
            // texture is about to go back to the pool and the image's may be freed later.
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                   static_cast<GLenum>(image->glTextureTarget), 0, 0);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            // An empty result means the pixels could not be read. Nothing is uploaded then, and
            // the image counts as not shared.
            std::vector<unsigned char> pixels = sampledBgraPixels(image);
            if (!pixels.empty()) {
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, surfaceTexture);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
                drawn = true;
            }
        }
        // A GL error in either branch means the surface may hold wrong pixels, so its id is
        // withheld.
        if (ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__) != GL_NO_ERROR)
            drawn = false;
        // The id is read while the surface is still held, before the next call hands it back.
        if (drawn)
            p.id = ZemIoSurfacePool_getId(surface);
        // Reached by the blit and upload paths alone. An undrawn surface has to be returned as
        // well, and the flag tells the pool which case it is.
        ZemIoSurfacePool_disuse(surface, drawn);
    });
    return p.id;
}

// Here width and height are the size the form states for the surface, while the asked size is what
// the caller wants and may be 0 per dimension. The pixels are first copied out at the stated size
// and resized afterwards if needed.
ZemImage makeFromInterprocessJson(json_object *js, uint64_t width, uint64_t height, uint64_t askedWidth,
                                  uint64_t askedHeight)
{
    uint64_t id = 0;
    // The range is checked before the cast to a surface id, because 4294967297 would otherwise
    // wrap to 1 and name another surface.
    if (!readUnsigned(js, "ioSurface", &id) || id == 0 || id > UINT32_MAX)
        return nullptr;
    ZemSurfaceRef surface = ZemSurface_lookup(static_cast<ZemSurfaceId>(id));
    if (!surface) {
        ZemUserLog("Error: IOSurfaceLookup(%u) failed.", static_cast<unsigned>(id));
        return nullptr;
    }
    ZemImage image = nullptr;
    // The upload reads as many bytes as the form's size implies, so a form that disagrees with the
    // real surface must be refused here.
    if (ZemSurface_getWidth(surface) != width || ZemSurface_getHeight(surface) != height)
        ZemUserLog("Error: surface %u is %ux%u, not %llux%llu.", static_cast<unsigned>(id),
                   ZemSurface_getWidth(surface), ZemSurface_getHeight(surface), static_cast<unsigned long long>(width),
                   static_cast<unsigned long long>(height));
    else
        image = imageFromSurface(surface, width, height);
    // Signalled on a mismatch or a failed upload too, so the publisher hears that this reader is
    // done. It follows the upload because the pixels must be copied out first, and precedes the
    // release because it still needs the surface.
    ZemIoSurfacePool_signal(surface);
    ZemSurface_release(surface);
    if (!image)
        return nullptr;
    // A form of 640×480 asked for at 320 by 0 gives 320×480.
    const uint64_t w = askedWidth ? askedWidth : width, h = askedHeight ? askedHeight : height;
    if (w != width || h != height) {
        // The intermediate image starts with no reference. Taking one and dropping it after the
        // copy frees it together with its texture. If the copy fails, resized is null and so is
        // the answer.
        ZemImage_retain(image);
        ZemImage resized = ZemImage_makeCopy(image, false, w, h, false);
        ZemImage_release(image);
        image = resized;
    }
    return image;
}

}  // namespace

extern "C" {

json_object *ZemImage_getJson(ZemImage image)
{
    if (!image)
        return nullptr;
    json_object *js = json_object_new_object();
    // Only the address is written and no reference is taken, so the form is of use only in this
    // process and only while someone else keeps the image alive.
    json_object_object_add(js, "pointer",
                           json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(image))));
    return js;
}

char *ZemImage_getString(ZemImage image)
{
    return printPlain(ZemImage_getJson(image));
}

ZemImage ZemImage_makeFromJson(json_object *js)
{
    return ZemImage_makeFromJsonWithDimensions(js, 0, 0);
}

ZemImage ZemImage_makeFromJsonWithDimensions(json_object *js, uint64_t pixelsWide, uint64_t pixelsHigh)
{
    if (!js || !json_object_is_type(js, json_type_object))
        return nullptr;

    json_object *member = nullptr;
    // This form is tried first, so other members are ignored when "pointer" is present, even if
    // its value turns out to be unusable.
    if (json_object_object_get_ex(js, "pointer", &member)) {
        // The address comes from outside (a runner may set image ports): only a live image's
        // address is taken, anything else reads as null.
        if (!json_object_is_type(member, json_type_int)) {
            ZemUserLog("Error: the image pointer is not an integer.");
            return nullptr;
        }
        auto *image = reinterpret_cast<ZemImage>(static_cast<intptr_t>(json_object_get_int64(member)));
        // The address must be checked before any field is read through it, since it may be any
        // integer at all.
        if (!ZemImage_isLive(image)) {
            ZemUserLog("Error: %p is not a live image.", static_cast<void *>(image));
            return nullptr;
        }
        const uint64_t w = pixelsWide ? pixelsWide : image->pixelsWide, h = pixelsHigh ? pixelsHigh : image->pixelsHigh;
        // The same record is handed out, not a copy, so several readers of one pointer share one
        // image.
        if (w == image->pixelsWide && h == image->pixelsHigh)
            return image;
        // Another size is another texture: the record always tells its texture's true size.
        return ZemImage_makeCopy(image, false, w, h, false);
    }

    uint64_t width = 0, height = 0;
    // Both remaining forms need a stated size, so a missing, negative or zero dimension ends the
    // reading here.
    if (!readUnsigned(js, "pixelsWide", &width) || !readUnsigned(js, "pixelsHigh", &height) || !width || !height)
        return nullptr;
    double scaleFactor = 1;
    // Integers are accepted as well because a JSON writer may print a factor of 2.0 as 2. A factor
    // of another type is ignored and leaves 1.
    if (json_object_object_get_ex(js, "scaleFactor", &member) &&
        (json_object_is_type(member, json_type_double) || json_object_is_type(member, json_type_int)))
        scaleFactor = json_object_get_double(member);

    // Comes before the surface form, so a form with both members reads as a colour.
    if (json_object_object_get_ex(js, "color", &member))
        return zem::internal::makeColorImageFromJson(member, width, height);

    if (json_object_object_get_ex(js, "ioSurface", nullptr)) {
        ZemImage image = makeFromInterprocessJson(js, width, height, pixelsWide, pixelsHigh);
        // Set after any resizing, so the form's factor replaces the one the resized copy took from
        // the intermediate image.
        if (image)
            image->scaleFactor = static_cast<float>(scaleFactor);
        return image;
    }
    return nullptr;
}

ZemImage ZemImage_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemImage>(text, ZemImage_makeFromJson);
}

json_object *ZemImage_getInterprocessJson(ZemImage image)
{
    if (!image)
        return nullptr;
    // Publishing comes first, so that no JSON is built when there is no surface to name.
    const uint32_t id = publishSurface(image);
    if (!id)
        return nullptr;
    json_object *js = json_object_new_object();
    // Ids are unsigned 32-bit numbers. One such as 3000000000 does not fit a signed 32-bit
    // integer, so it is written as 64 bits.
    json_object_object_add(js, "ioSurface", json_object_new_int64(id));
    json_object_object_add(js, "pixelsWide", json_object_new_int64(static_cast<int64_t>(image->pixelsWide)));
    json_object_object_add(js, "pixelsHigh", json_object_new_int64(static_cast<int64_t>(image->pixelsHigh)));
    json_object_object_add(js, "scaleFactor", json_object_new_double(image->scaleFactor));
    return js;
}

char *ZemImage_getInterprocessString(ZemImage image)
{
    // A null image and a failed publication both print as "null".
    return printPlain(ZemImage_getInterprocessJson(image));
}

char *ZemImage_getSummary(ZemImage image)
{
    if (!image)
        return strdup("No image");
    const char *description;
    // Matches the exact internal format the record holds, and a format without a case of its own
    // is described as unknown.
    switch (image->glInternalFormat) {
    case GL_DEPTH_COMPONENT:
    case GL_LUMINANCE16F_ARB: description = "intensity, 16-bit signed float"; break;
    case GL_RGB: description = "RGB, each channel 8-bit unsigned integer"; break;
    case GL_RGBA: description = "RGBA, each channel 8-bit unsigned integer"; break;
    case GL_LUMINANCE8: description = "intensity, 8-bit unsigned integer"; break;
    case GL_LUMINANCE8_ALPHA8: description = "intensity+alpha, each channel 8-bit unsigned integer"; break;
    case GL_RGBA32F_ARB: description = "RGBA, each channel 32-bit signed float"; break;
    case GL_RGB32F_ARB: description = "RGB, each channel 32-bit signed float"; break;
    case GL_LUMINANCE32F_ARB: description = "intensity, 32-bit signed float"; break;
    case GL_LUMINANCE_ALPHA32F_ARB: description = "intensity+alpha, each channel 32-bit signed float"; break;
    case GL_RGBA16F_ARB: description = "RGBA, each channel 16-bit signed float"; break;
    case GL_RGB16F_ARB: description = "RGB, each channel 16-bit signed float"; break;
    case GL_LUMINANCE_ALPHA16F_ARB: description = "intensity+alpha, each channel 16-bit signed float"; break;
    default: description = "(unknown)"; break;
    }
    // The strings glName returns live until the end of this statement, long enough for the
    // formatter to read them. The factor is printed without trailing zeros, so 2.0 appears as
    // "2x".
    return ZemText_format("<div>%lu×%lu pixels @ %gx</div><div>%s</div><div>OpenGL: %s, %s, ID %u</div>",
                          static_cast<unsigned long>(image->pixelsWide), static_cast<unsigned long>(image->pixelsHigh),
                          static_cast<double>(image->scaleFactor), description,
                          glName(static_cast<unsigned>(image->glTextureTarget)).c_str(),
                          glName(image->glInternalFormat).c_str(), image->glTextureName);
}

}  // extern "C"
