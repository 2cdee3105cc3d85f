/*
 * Wraps OpenGL textures in reference-counted image records, uploads pixel buffers into textures,
 * reads textures back into cached CPU copies, and compares or tests images by those pixels. The
 * makers end in makeImageRecord, which takes a texture reference, gives the heap freeImage as
 * destructor and lists the address as live; freeImage undoes these steps. Code that needs pixels
 * goes through ZemImage_getBuffer, which answers from the record's cache or reads on the shared GL
 * context and stores the result. Three kinds of lock guard the live set, the client callbacks and
 * each image's cache, and GL work and client callbacks run with none of them held.
 */
#include "type/ZemImage.h"

#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "platform/ZemSurface.h"
#include "type/ZemImage_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

using namespace zem::internal;

// The CPU copies of one image, keyed by format name (and stride where it is not tight).
// Lock order: an image's cache lock is never held while waiting for the GL context; the GL
// read runs with the lock released and its result is inserted after a second look.
struct ZemImageCpuCache {
    // A buffer is stored with the function that frees it, because uploaded buffers come from the
    // caller's own allocator while readbacks come from malloc.
    struct Entry {
        void *buffer;
        ZemImageBufferFreeCallback freeCallback;
    };
    std::mutex lock;
    // Entries are added but not removed or replaced while the image lives, so a buffer pointer
    // lent by ZemImage_getBuffer stays valid until freeImage runs.
    std::map<std::string, Entry> entries;
};

namespace {

// Every live record, so that an address from outside can be checked before it is used.
std::mutex registryLock;
// Bare addresses, not references: being listed does not keep an image alive, and looking one up
// never dereferences it.
std::unordered_set<const void *> liveImages;

// Declared early because makeImageRecord passes it to the heap before its definition below.
void freeImage(void *pointer);

// The free callbacks of client-owned textures, by texture name: the pool calls
// `clientTextureFreed` when a texture's last reference goes, which hands the client an
// image record describing it. Entries live from the texture's first reference to its last.
struct ClientTexture {
    void (*callback)(ZemImage);
    // Handed back to the client in the record's freeCallbackContext.
    void *context;
};
std::mutex clientTexturesLock;
std::map<unsigned int, ClientTexture> clientTextures;

// Copies the entry out and erases it under the lock, then calls the client after the lock is
// dropped, so a callback that makes another client-owned image does not deadlock on
// clientTexturesLock.
void clientTextureFreed(unsigned int name, unsigned int internalFormat, unsigned int target, unsigned short width,
                        unsigned short height, void *)
{
    ClientTexture client{};
    {
        std::lock_guard<std::mutex> guard(clientTexturesLock);
        auto it = clientTextures.find(name);
        if (it == clientTextures.end())
            return;
        client = it->second;
        // Erased before the callback runs, so a texture name that is used again from inside the
        // callback gets an entry of its own.
        clientTextures.erase(it);
    }
    // A temporary on the stack, unknown to the heap and to liveImages and without a CPU cache. The
    // callback may read its fields, but must not keep the pointer, release it or ask it for
    // pixels.
    ZemImageRecord record{};
    record.glTextureName = name;
    record.glInternalFormat = internalFormat;
    record.glTextureTarget = target;
    record.pixelsWide = width;
    record.pixelsHigh = height;
    record.scaleFactor = 1;
    record.freeCallbackContext = client.context;
    client.callback(&record);
}

// Readback formats: what `ZemImage_getBuffer` can give.
struct ReadFormat {
    // `requested` is what the caller names and the table is searched by; glFormat and glType are
    // what GL is told. Channels times bytesPerChannel gives the bytes per pixel, for example 4 * 2
    // = 8 for GL_RGBA16F_ARB.
    GLenum requested;
    unsigned channels;
    unsigned bytesPerChannel;
    GLenum glFormat;
    GLenum glType;
};
// The four-channel float and 16-bit rows deliver their components in B, G, R, A order, although
// the requested name says RGBA.
constexpr ReadFormat readFormats[] = {
    {GL_RGB, 3, 1, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_BGR, 3, 1, GL_BGR, GL_UNSIGNED_BYTE},
    {GL_RGBA, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_BGRA, 4, 1, GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, 2, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {GL_RGBA32F_ARB, 4, 4, GL_BGRA, GL_FLOAT},
    {GL_RGBA16F_ARB, 4, 2, GL_BGRA, GL_HALF_FLOAT},
    {GL_RGBA16I_EXT, 4, 2, GL_BGRA, GL_UNSIGNED_SHORT},
    {GL_DEPTH_COMPONENT16, 1, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_R16, 1, 2, GL_RED, GL_UNSIGNED_SHORT},
};

// Null for a format without a row, which ZemImage_getBuffer reports as an unknown format.
const ReadFormat *findReadFormat(GLenum requested)
{
    for (const ReadFormat &f : readFormats)
        if (f.requested == requested)
            return &f;
    return nullptr;
}

// GL asks for the current binding with a different constant from the one used to bind. Every
// target other than the rectangle is treated as 2D.
GLenum textureBinding(unsigned long long target)
{
    return target == GL_TEXTURE_RECTANGLE_ARB ? GL_TEXTURE_BINDING_RECTANGLE_ARB : GL_TEXTURE_BINDING_2D;
}

// Frees the malloc'd readback buffers through the same callback type that client buffers use.
void freeWithFree(void *pixels)
{
    free(pixels);
}

// Runs `work` on the shared context with the image's texture bound to its target (the
// previous binding is restored after). Nothing runs for a null image.
template <class Work>
void withBoundTexture(ZemImage image, Work work)
{
    if (!image)
        return;
    // The lambda captures by reference, and ZemImage_getWrapMode reads its result straight
    // afterwards, so both depend on the work being finished when glPerform returns.
    zem::glPerform([&](ZemGlContextObj) {
        const GLenum target = static_cast<GLenum>(image->glTextureTarget);
        GLint previous = 0;
        glGetIntegerv(textureBinding(target), &previous);
        glBindTexture(target, image->glTextureName);
        work(target);
        glBindTexture(target, static_cast<GLuint>(previous));
    });
}

}  // namespace

namespace zem::internal {

// The looked-up name is heap text that is freed here after copying; a null name becomes the empty
// text. Besides log messages, the result serves as the key of the CPU cache, so uploads and reads
// must both build their keys from it.
std::string glName(unsigned int value)
{
    char *name = ZemGl_stringForConstant(value);
    std::string text = name ? name : "";
    free(name);
    return text;
}

// Needs the current context because the limit is asked of it. A zero side is refused silently and
// a side above the limit with a log message; one bad side is enough, so with a limit of 16384 an
// image of 20000x10 fails.
bool imageSizeIsValid(ZemGlContextObj cgl_ctx, unsigned long long pixelsWide, unsigned long long pixelsHigh,
                      const char *what)
{
    if (pixelsWide == 0 || pixelsHigh == 0)
        return false;
    const unsigned long long maximumSize = static_cast<unsigned long long>(ZemGlContext_getMaximumTextureSize(cgl_ctx));
    if (pixelsWide > maximumSize || pixelsHigh > maximumSize) {
        ZemUserLog("Error: %s of %llux%llu pixels is larger than this GL allows (%llu).", what, pixelsWide, pixelsHigh,
                   maximumSize);
        return false;
    }
    return true;
}

// Builds the record completely before its address enters liveImages. Sizes must already fit in 16
// bits, since freeImage narrows them to unsigned short when it releases the texture. Answers null,
// with no reference taken on the texture, if the record cannot be allocated.
ZemImage makeImageRecord(unsigned int glTextureName, unsigned int glInternalFormat, unsigned long long target,
                         unsigned long long pixelsWide, unsigned long long pixelsHigh, void (*freeCallback)(ZemImage),
                         void *freeCallbackContext)
{
    auto *image = static_cast<ZemImageRecord *>(calloc(1, sizeof(ZemImageRecord)));
    if (!image)
        return nullptr;
    image->glTextureName = glTextureName;
    image->glInternalFormat = glInternalFormat;
    image->glTextureTarget = target;
    image->pixelsWide = pixelsWide;
    image->pixelsHigh = pixelsHigh;
    image->scaleFactor = 1;
    image->freeCallbackContext = freeCallbackContext;
    image->cpu = new ZemImageCpuCache;
    ZemRegister(image, freeImage);
    if (freeCallback) {
        std::lock_guard<std::mutex> guard(clientTexturesLock);
        // The first callback registered for a texture name wins. If two images wrap texture 7 with
        // callbacks A and B, A alone is called, once, when the last reference to the texture goes.
        clientTextures.try_emplace(glTextureName, ClientTexture{freeCallback, freeCallbackContext});
    }
    // Comes after the callback entry is stored, so clientTextureFreed can find it whenever the
    // pool calls. ZemGlTexture_release in freeImage balances this reference.
    ZemGlTexture_retain(glTextureName, freeCallback ? clientTextureFreed : nullptr, nullptr);
    std::lock_guard<std::mutex> guard(registryLock);
    liveImages.insert(image);
    return image;
}

// Makes one pair of framebuffers on first use and answers the same pair from then on. The statics
// have no lock and framebuffer names belong to one context, so call this from work running on the
// shared context.
void copyFramebuffers(unsigned int *readFramebuffer, unsigned int *drawFramebuffer)
{
    static GLuint framebuffers[2] = {0, 0};
    if (!framebuffers[0])
        glGenFramebuffers(2, framebuffers);
    *readFramebuffer = framebuffers[0];
    *drawFramebuffer = framebuffers[1];
}

// Gives four bytes per pixel in B, G, R, A order, with grey and depth spread over the three colour
// channels as a shader would see them. The vector is the caller's own copy; it is empty for a null
// image or a failed read, so callers test for that before indexing.
std::vector<unsigned char> sampledBgraPixels(ZemImage image)
{
    std::vector<unsigned char> out;
    if (!image)
        return out;
    const size_t count = image->pixelsWide * image->pixelsHigh;
    const GLenum f = image->glInternalFormat;
    const unsigned channels = ZemGlTexture_getChannelCount(f);
    if (f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16) {
        auto *depth = reinterpret_cast<const uint16_t *>(ZemImage_getBuffer(image, GL_DEPTH_COMPONENT16));
        if (!depth)
            return out;
        out.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            // Keeps the high byte of the 16-bit depth: 0x8000 becomes 128 and 0xFFFF becomes 255.
            const unsigned char v = static_cast<unsigned char>(depth[i] >> 8);
            out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = v;
            out[i * 4 + 3] = 255;
        }
    } else if (channels == 1 || channels == 2) {
        // GL reads luminance back as red only; a shader samples it as grey.
        const GLenum read = channels == 1 ? GL_LUMINANCE : GL_LUMINANCE_ALPHA;
        const unsigned char *l = ZemImage_getBuffer(image, read);
        if (!l)
            return out;
        out.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            // Steps by the channel count: with two channels, pixel 3 has its luminance at byte 6
            // and its alpha at byte 7. A single channel carries no alpha, so the pixel is made
            // opaque.
            out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = l[i * channels];
            out[i * 4 + 3] = channels == 2 ? l[i * 2 + 1] : 255;
        }
    } else {
        const unsigned char *bgra = ZemImage_getBuffer(image, GL_BGRA);
        if (!bgra)
            return out;
        // Already in the output's byte order; GL supplies an alpha of 255 for textures that have
        // none.
        out.assign(bgra, bgra + count * 4);
    }
    return out;
}

}  // namespace zem::internal

namespace {

// The destructor the heap runs for an image. It delists the address first, so ZemImage_isLive
// stops accepting it before any part of the record is torn down.
void freeImage(void *pointer)
{
    auto *image = static_cast<ZemImageRecord *>(pointer);
    {
        // The lock covers the erase alone: releasing the texture below can run a client's
        // callback, and that callback may make images, which takes this lock again.
        std::lock_guard<std::mutex> guard(registryLock);
        liveImages.erase(image);
    }
    // GL copies uploaded pixels (no client storage here), so the texture need not be
    // re-specified before the CPU copies go.
    ZemGlTexture_release(ZemGlTexturePool_Allocate, static_cast<unsigned>(image->glTextureTarget),
                         image->glInternalFormat, static_cast<unsigned short>(image->pixelsWide),
                         static_cast<unsigned short>(image->pixelsHigh), image->glTextureName);
    if (image->cpu) {
        // Runs without the cache lock because no one may still be using an image whose last
        // reference is gone. Each buffer goes back through its own callback, including pixels
        // given to ZemImage_makeFromBuffer.
        for (auto &[key, entry] : image->cpu->entries)
            entry.freeCallback(entry.buffer);
        delete image->cpu;
    }
    free(image);
}

// The cache is made with the record, so every record has one.
ZemImageCpuCache *cacheOf(ZemImage image)
{
    return image->cpu;
}

}  // namespace

extern "C" {

const char *ZemImage__moduleDetails =
    "{\"title\":\"Image\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemGlContext\",\"ZemGlPool\","
    "\"ZemImageColorDepth\",\"ZemImageWrapMode\",\"ZemList_ZemImage\"]}";

// ---- makers ----

ZemImage ZemImage_make(unsigned int glTextureName, unsigned int glInternalFormat, uint64_t pixelsWide,
                       uint64_t pixelsHigh)
{
    // The texture pool takes sizes as unsigned short, so a larger value would wrap: 65536 would
    // become 0.
    if (!glTextureName || !pixelsWide || !pixelsHigh || pixelsWide > 65535 || pixelsHigh > 65535)
        return nullptr;
    return makeImageRecord(glTextureName, glInternalFormat, GL_TEXTURE_2D, pixelsWide, pixelsHigh, nullptr, nullptr);
}

// Shared by the 2D and rectangle makers. A null result means the callback was not registered and
// will not be called, so the texture is still the caller's to delete.
static ZemImage makeClientOwned(unsigned int glTextureName, unsigned int glInternalFormat, uint64_t pixelsWide,
                                uint64_t pixelsHigh, void (*freeCallback)(ZemImage), void *freeCallbackContext,
                                unsigned long long target)
{
    if (!freeCallback) {
        ZemUserLog("Error: freeCallback may not be NULL.");
        return nullptr;
    }
    if (!glTextureName || !pixelsWide || !pixelsHigh || pixelsWide > 65535 || pixelsHigh > 65535)
        return nullptr;
    return makeImageRecord(glTextureName, glInternalFormat, target, pixelsWide, pixelsHigh, freeCallback,
                           freeCallbackContext);
}

ZemImage ZemImage_makeClientOwned(unsigned int glTextureName, unsigned int glInternalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, void (*freeCallback)(ZemImage), void *freeCallbackContext)
{
    return makeClientOwned(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, freeCallback, freeCallbackContext,
                           GL_TEXTURE_2D);
}

// The rectangle target is stored in the record, and reading pixels, wrap-mode calls and the final
// release all use it from there.
ZemImage ZemImage_makeClientOwnedGlTextureRectangle(unsigned int glTextureName, unsigned int glInternalFormat,
                                                    uint64_t pixelsWide, uint64_t pixelsHigh,
                                                    void (*freeCallback)(ZemImage), void *freeCallbackContext)
{
    return makeClientOwned(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, freeCallback, freeCallbackContext,
                           GL_TEXTURE_RECTANGLE_ARB);
}

ZemImage ZemImage_makeFromBuffer(void *pixels, unsigned int baseFormat, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 ZemImageColorDepth colorDepth, ZemImageBufferFreeCallback freeCallback)
{
    // A stride of 0 stands for tightly packed rows.
    return ZemImage_makeFromBufferWithStride(pixels, baseFormat, pixelsWide, pixelsHigh, 0, colorDepth, freeCallback);
}

// Works out how GL must step through the rows, uploads into a pooled texture on the GL context,
// then keeps `pixels` as the image's first CPU copy. The image takes over the buffer at the very
// end; no earlier return calls freeCallback, so after a null result the buffer has not been freed.
ZemImage ZemImage_makeFromBufferWithStride(void *pixels, unsigned int baseFormat, uint64_t pixelsWide,
                                           uint64_t pixelsHigh, unsigned int bytesPerRow, ZemImageColorDepth colorDepth,
                                           ZemImageBufferFreeCallback freeCallback)
{
    if (!pixels)
        return nullptr;
    if (!pixelsWide || !pixelsHigh) {
        ZemUserLog("Error: can't make a %llux%llu image.", static_cast<unsigned long long>(pixelsWide),
                   static_cast<unsigned long long>(pixelsHigh));
        return nullptr;
    }
    if (!freeCallback) {
        // Logged once per process, so a caller that repeats the mistake for every frame does not
        // flood the log.
        static std::once_flag logged;
        std::call_once(logged, [] {
            ZemUserLog(
                "ZemImage_makeFromBuffer() and ZemImage_makeFromBufferWithStride() now take ownership of `pixels`, and "
                "therefore `freeCallback` is required.  Since there's no `freeCallback`, I'm giving up and outputting "
                "an "
                "empty image.  Please update the plugin listed in the backtrace below.");
            ZemLog_backtrace();
        });
        return nullptr;
    }
    // This packed format shares colour between neighbouring pixels and has no whole number of
    // channels per pixel, so its channel count is set by hand and its size fixed at 2 bytes per
    // pixel below.
    const unsigned channels = baseFormat == GL_YCBCR_422_APPLE ? 1 : ZemGlTexture_getChannelCount(baseFormat);
    const unsigned bytesPerChannel = colorDepth == ZemImageColorDepth_16bpc   ? 2
                                     : colorDepth == ZemImageColorDepth_32bpc ? 4
                                                                              : 1;
    if (channels == 0) {
        ZemUserLog("Error: Unknown baseFormat %x (%s)", baseFormat, glName(baseFormat).c_str());
        return nullptr;
    }
    // For example 4 for 8-bit RGBA and 4 * 4 = 16 for 32-bit RGBA.
    const unsigned bytesPerPixel = baseFormat == GL_YCBCR_422_APPLE ? 2 : channels * bytesPerChannel;
    // The deeper formats are floating point: 16 bits means half floats, not integers.
    const GLenum type = colorDepth == ZemImageColorDepth_16bpc   ? GL_HALF_FLOAT
                        : colorDepth == ZemImageColorDepth_32bpc ? GL_FLOAT
                                                                 : ZemGlTexture_getType(baseFormat);
    const unsigned long long row = pixelsWide * bytesPerPixel;

    // Row handling. Tight rows need nothing; rows that are a whole number of pixels apart
    // are told to GL as a row length; rows padded to GL's row alignment as an alignment.
    // Anything else GL cannot read without reading the wrong bytes.
    int alignment = 1, rowLength = 0;
    if (bytesPerRow != 0 && bytesPerRow != row) {
        if (bytesPerRow < row) {
            ZemUserLog("Error: a stride of %u bytes is smaller than a row of %llu pixels (%llu bytes).", bytesPerRow,
                       static_cast<unsigned long long>(pixelsWide), row);
            return nullptr;
        }
        if (bytesPerRow % bytesPerPixel == 0) {
            // GL counts the row length in pixels: a 100-pixel BGRA row of 400 bytes with a stride
            // of 512 gives 512 / 4 = 128.
            rowLength = static_cast<int>(bytesPerRow / bytesPerPixel);
        } else {
            alignment = 0;
            // Looks for an alignment that rounds the tight row up to exactly the stride. 101 BGR
            // pixels take 303 bytes; with a stride of 304 all three alignments fit and the last,
            // 8, is kept, which describes the same layout as the others. A stride of 320 fits none
            // and is refused.
            for (int a : {2, 4, 8})
                if ((row + a - 1) / a * a == bytesPerRow)
                    alignment = a;
            if (!alignment) {
                ZemUserLog("Not sure how to handle this stride:");
                ZemUserLog("\t%llux%llu", static_cast<unsigned long long>(pixelsWide),
                           static_cast<unsigned long long>(pixelsHigh));
                ZemUserLog("\tbytesPerRow   = %u", bytesPerRow);
                ZemUserLog("\tbytesPerPixel = %u", bytesPerPixel);
                ZemUserLog("\tleftoverBytes = %lld", static_cast<long long>(bytesPerRow) - static_cast<long long>(row));
                return nullptr;
            }
        }
    }

    // Carries the arguments into the callback, which cannot capture, and the result back out.
    // `texture` stays 0 unless the whole upload succeeds.
    struct Upload {
        void *pixels;
        GLenum baseFormat, type, internalFormat;
        uint64_t width, height;
        ZemImageColorDepth colorDepth;
        int alignment, rowLength;
        GLuint texture;
    } u{pixels, baseFormat, type, 0, pixelsWide, pixelsHigh, colorDepth, alignment, rowLength, 0};
    ZemGlContext_perform(&u, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &u = *static_cast<Upload *>(context);
        // Tested here because the limit needs a context, and before the sizes are narrowed for the
        // pool.
        if (!imageSizeIsValid(cgl_ctx, u.width, u.height, "An image"))
            return;
        // Kept in the struct because the image record must name the same internal format the
        // texture was taken from the pool with.
        u.internalFormat = ZemImageColorDepth_getGlInternalFormat(u.baseFormat, u.colorDepth);
        GLuint texture = ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_Allocate, GL_TEXTURE_2D, u.internalFormat,
                                              static_cast<unsigned short>(u.width),
                                              static_cast<unsigned short>(u.height), u.baseFormat, nullptr);
        if (!texture)
            return;
        // Deals with errors left by earlier GL calls, so that the glGetError below speaks for this
        // upload.
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        // Unpack settings belong to the context, not the texture. They are put back to GL's
        // defaults, 4 and 0, after the upload, since other uploads on this context would otherwise
        // misread their rows.
        glPixelStorei(GL_UNPACK_ALIGNMENT, u.alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, u.rowLength);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Fills storage the pooled texture already has instead of allocating it anew.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(u.width), static_cast<GLsizei>(u.height),
                        u.baseFormat, u.type, u.pixels);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            ZemUserLog("Error: couldn't upload a %llux%llu %s image (GL error 0x%x).",
                       static_cast<unsigned long long>(u.width), static_cast<unsigned long long>(u.height),
                       glName(u.baseFormat).c_str(), error);
            // Hands the texture back to the pool it came from; `texture` in the struct stays 0,
            // which makes the maker answer null.
            ZemGlTexturePool_disuse(ZemGlTexturePool_Allocate, GL_TEXTURE_2D, u.internalFormat,
                                    static_cast<unsigned short>(u.width), static_cast<unsigned short>(u.height),
                                    texture);
            return;
        }
        u.texture = texture;
    });
    if (!u.texture)
        return nullptr;
    ZemImage image = ZemImage_make(u.texture, u.internalFormat, pixelsWide, pixelsHigh);
    if (!image)
        return nullptr;
    // The pixels are the image's CPU copy; a padded buffer is kept under a key that a
    // request for tight rows never matches.
    std::string key = glName(baseFormat);
    // The number after rowLength is the stride in bytes, not the pixel count given to GL.
    char suffix[48] = "";
    if (rowLength)
        snprintf(suffix, sizeof suffix, " rowLength=%u", bytesPerRow);
    else if (alignment != 1)
        snprintf(suffix, sizeof suffix, " alignment=%d", alignment);
    // Deeper pixels get a marked key as well. A request for plain GL_RGBA then misses a 32-bit
    // float buffer and reads 8-bit values from the texture, instead of receiving floats as bytes.
    if (colorDepth != ZemImageColorDepth_8bpc)
        key += colorDepth == ZemImageColorDepth_16bpc ? " 16bpc" : " 32bpc";
    key += suffix;
    // No lock is needed, as the image has not been handed out yet. From here the image owns
    // `pixels`, and a tight 8-bit buffer is what ZemImage_getBuffer returns for the same format,
    // without a GL read.
    image->cpu->entries.emplace(key, ZemImageCpuCache::Entry{pixels, freeCallback});
    return image;
}

// ---- pixels ----

const unsigned char *ZemImage_getBuffer(ZemImage image, unsigned int requestedFormat)
{
    // The result is lent: it belongs to the cache and lasts as long as the image, so the caller
    // must neither free nor change it, and must hold a reference while using it.
    if (!image)
        return nullptr;
    // The condition holds for either kind of mismatch, but the refusal is for a depth image asked
    // for in another format.
    if ((image->glInternalFormat == GL_DEPTH_COMPONENT) != (requestedFormat == GL_DEPTH_COMPONENT16)) {
        if (image->glInternalFormat == GL_DEPTH_COMPONENT) {
            ZemUserLog("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16.");
            return nullptr;
        }
    }
    ZemImageCpuCache *cache = cacheOf(image);
    const std::string key = glName(requestedFormat);
    {
        // Scoped so the lock is gone before the GL read. Otherwise a thread holding this lock and
        // waiting for the context could block one that is on the context and wants this lock.
        std::lock_guard<std::mutex> guard(cache->lock);
        auto it = cache->entries.find(key);
        if (it != cache->entries.end())
            return static_cast<const unsigned char *>(it->second.buffer);
    }
    const ReadFormat *format = findReadFormat(requestedFormat);
    if (!format) {
        ZemUserLog("Error: Unknown format %s.", key.c_str());
        return nullptr;
    }
    // Tightly packed size: a 1920x1080 image as GL_BGRA takes 4 * 1 * 1920 * 1080 = 8294400 bytes.
    const size_t size =
        static_cast<size_t>(format->channels) * format->bytesPerChannel * image->pixelsWide * image->pixelsHigh;
    void *buffer = malloc(size);
    if (!buffer) {
        ZemUserLog("Error: out of memory for a %zu-byte copy of an image.", size);
        return nullptr;
    }
    // Takes the request into the callback and brings back the GL error and, on a mismatch, the
    // texture's real size for the log.
    struct Read {
        ZemImage image;
        const ReadFormat *format;
        void *buffer;
        GLenum error;
        bool mismatch;
        GLint textureWidth, textureHeight;
    } r{image, format, buffer, GL_NO_ERROR, false, 0, 0};
    const bool performed = ZemGlContext_perform(&r, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &r = *static_cast<Read *>(context);
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);  // an earlier error is not this read's
        const GLenum target = static_cast<GLenum>(r.image->glTextureTarget);
        GLint previous = 0;
        glGetIntegerv(textureBinding(target), &previous);
        // The buffer is sized for tight rows. With GL's default alignment of 4, a 303-byte row of
        // 101 RGB pixels would be written 304 bytes apart and run past the end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(target, r.image->glTextureName);
        // GL writes the texture's own size: a record that names another size is not read.
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
        // A texture larger than the record says would overrun the buffer, which was sized from the
        // record.
        if (static_cast<uint64_t>(width) != r.image->pixelsWide ||
            static_cast<uint64_t>(height) != r.image->pixelsHigh) {
            r.mismatch = true;
            r.textureWidth = width;
            r.textureHeight = height;
        } else {
            glGetTexImage(target, 0, r.format->glFormat, r.format->glType, r.buffer);
        }
        glBindTexture(target, static_cast<GLuint>(previous));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        r.error = glGetError();
    });
    // The read's own GL error says whether it failed: the pixels themselves may be anything.
    if (!performed || r.error != GL_NO_ERROR || r.mismatch) {
        if (r.mismatch)
            ZemUserLog("Error: the image says %llux%llu, but its texture %u is %dx%d.",
                       static_cast<unsigned long long>(image->pixelsWide),
                       static_cast<unsigned long long>(image->pixelsHigh), image->glTextureName, r.textureWidth,
                       r.textureHeight);
        else if (performed)
            ZemUserLog("OpenGL Error: %d", r.error);
        free(buffer);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(cache->lock);
    // The first copy stored stays, because its pointer may already be lent out. A thread that
    // loses the race drops its own buffer and returns the stored one.
    auto [it, inserted] = cache->entries.emplace(key, ZemImageCpuCache::Entry{buffer, freeWithFree});
    if (!inserted)
        free(buffer);  // another thread read the same format meanwhile
    return static_cast<const unsigned char *>(it->second.buffer);
}

// Takes any address, since it compares pointers without reading through them. The answer holds for
// the moment of the call; unless someone holds a reference, the image may go right after.
bool ZemImage_isLive(const void *pointer)
{
    if (!pointer)
        return false;
    std::lock_guard<std::mutex> guard(registryLock);
    return liveImages.count(pointer) != 0 && ZemHeap_isRegistered(pointer);
}

// ---- queries ----

ZemImageColorDepth ZemImage_getColorDepth(ZemImage image)
{
    if (!image)
        return ZemImageColorDepth_8bpc;
    // Decided from the record alone, without GL. Plain depth counts as 16 bits, in line with its
    // readback as GL_DEPTH_COMPONENT16; a format not listed is logged and taken as 8 bits.
    switch (image->glInternalFormat) {
    case GL_RGB:
    case GL_RGBA:
    case GL_BGRA:
    case GL_LUMINANCE8:
    case GL_LUMINANCE8_ALPHA8:
    case GL_RGBA8:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return ZemImageColorDepth_8bpc;
    case GL_RGB16:
    case GL_RGBA16:
    case GL_DEPTH_COMPONENT:
    case GL_RGBA16F_ARB:
    case GL_RGB16F_ARB:
    case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE_ALPHA16F_ARB: return ZemImageColorDepth_16bpc;
    case GL_RGBA32F_ARB:
    case GL_RGB32F_ARB:
    case GL_LUMINANCE32F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB: return ZemImageColorDepth_32bpc;
    default:
        ZemUserLog("Error: Unknown glInternalFormat %x (%s)", image->glInternalFormat,
                   glName(image->glInternalFormat).c_str());
        return ZemImageColorDepth_8bpc;
    }
}

ZemImageWrapMode ZemImage_getWrapMode(ZemImage image)
{
    GLint wrap = 0;
    // Reads the horizontal direction alone, as ZemImage_setWrapMode gives both the same mode. For
    // a null image nothing runs and the value 0 is converted.
    withBoundTexture(image, [&](GLenum target) { glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap); });
    return ZemImageWrapMode_makeFromGlWrap(static_cast<unsigned>(wrap));
}

void ZemImage_setWrapMode(ZemImage image, ZemImageWrapMode wrapMode)
{
    const GLint wrap = static_cast<GLint>(ZemImageWrapMode_getGlWrap(wrapMode));
    // Wrap mode is a property of the texture, so every image that shares this texture name changes
    // with it.
    withBoundTexture(image, [&](GLenum target) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    });
}

// Tries the cheap answers first: null, size and texture name are settled from the records, and
// pixels are fetched only when those leave the question open.
bool ZemImage_areEqualWithinTolerance(ZemImage a, ZemImage b, unsigned char tolerance)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    if (a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh)
        return false;
    if (a->glTextureName == b->glTextureName)
        return true;
    // Both sides are compared as 8-bit BGRA, so differences in deeper images that vanish when
    // reduced to a byte do not count.
    const unsigned char *pa = ZemImage_getBuffer(a, GL_BGRA);
    const unsigned char *pb = ZemImage_getBuffer(b, GL_BGRA);
    // An image that cannot be read is reported as different.
    if (!pa || !pb)
        return false;
    const unsigned ca = ZemGlTexture_getChannelCount(a->glInternalFormat);
    const unsigned cb = ZemGlTexture_getChannelCount(b->glInternalFormat);
    const size_t count = a->pixelsWide * a->pixelsHigh;
    const long width = static_cast<long>(a->pixelsWide);
    // The tolerance is inclusive: with 2, the values 10 and 12 match and 10 and 13 differ. Working
    // in int keeps the subtraction from wrapping.
    auto differs = [tolerance](int x, int y) { return std::abs(x - y) > tolerance; };
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *x = pa + i * 4, *y = pb + i * 4;
        // Grey 128 reads back as B, G, R, A = 0, 0, 128, 255, so a plain byte comparison would
        // call it different from the colour 128, 128, 128, 255 that looks the same.
        if ((ca == 4 && cb == 1) || (ca == 1 && cb == 4)) {
            // A grey image reads back with its value in red: compare it with each colour channel.
            const unsigned char *colour = ca == 4 ? x : y, *grey = ca == 4 ? y : x;
            if (differs(colour[0], grey[2]) || differs(colour[1], grey[2]) || differs(colour[2], grey[2]) ||
                differs(colour[3], grey[3])) {
                // The index turns into column and row: pixel 205 of a 100-wide image is (5,2).
                // Bytes are printed in the order 2, 1, 0, 3 to show BGRA as RGBA.
                if (ZemIsDebugEnabled())
                    ZemUserLog("Difference found at pixel coordinate (%ld,%ld): RGBA %d,%d,%d,%d vs %d,%d,%d,%d",
                               static_cast<long>(i) % width, static_cast<long>(i) / width, x[2], x[1], x[0], x[3], y[2],
                               y[1], y[0], y[3]);
                return false;
            }
            continue;
        }
        for (int c = 0; c < 4; ++c)
            if (differs(x[c], y[c])) {
                if (ZemIsDebugEnabled())
                    ZemUserLog("Difference found at pixel coordinate (%ld,%ld): abs(%d - %d) > %d (RGBA %d,%d,%d,%d vs "
                               "%d,%d,%d,%d)",
                               static_cast<long>(i) % width, static_cast<long>(i) / width, x[c], y[c], tolerance, x[2],
                               x[1], x[0], x[3], y[2], y[1], y[0], y[3]);
                return false;
            }
    }
    return true;
}

bool ZemImage_areEqual(ZemImage a, ZemImage b)
{
    return ZemImage_areEqualWithinTolerance(a, b, 0);
}

// Orders by width, then height, and puts any image before null: 100x50, 100x60, 200x10, null.
// Pixels play no part, so two different images of one size are unordered yet not equal.
bool ZemImage_isLessThan(ZemImage a, ZemImage b)
{
    if (!a || !b)
        return a && !b;
    if (a->pixelsWide != b->pixelsWide)
        return a->pixelsWide < b->pixelsWide;
    return a->pixelsHigh < b->pixelsHigh;
}

// Empty means no pixels at all or an alpha of 0 everywhere; the scan stops at the first pixel with
// any alpha. An image whose pixels cannot be read counts as not empty.
bool ZemImage_isEmpty(ZemImage image)
{
    if (!image || !image->pixelsWide || !image->pixelsHigh)
        return true;
    const unsigned char *pixels = ZemImage_getBuffer(image, GL_BGRA);
    if (!pixels)
        return false;
    const size_t count = image->pixelsWide * image->pixelsHigh;
    for (size_t i = 0; i < count; ++i)
        if (pixels[i * 4 + 3] != 0)
            return false;
    return true;
}

bool ZemImage_isBlackOrTransparent(ZemImage image, unsigned char threshold)
{
    // A missing image is not black here, whereas ZemImage_isEmpty calls it empty; a failed read
    // also gives false.
    if (!image || !image->pixelsWide || !image->pixelsHigh)
        return false;
    // Each pixel's luminance byte is its brightest channel. (GL reads a colour texture's
    // luminance back as its red channel alone, which would take pure blue for black; a sum of
    // the channels would take a mid grey for white.) Premultiplied transparent pixels are 0.
    const std::vector<unsigned char> pixels = sampledBgraPixels(image);
    if (pixels.empty())
        return false;
    // Looks at blue, green and red and leaves out alpha. The threshold itself still passes: with
    // 10, a brightest channel of 10 is black and 11 is not.
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) > threshold)
            return false;
    return true;
}

bool ZemImage_isPopulated(ZemImage image)
{
    return image && image->pixelsWide && image->pixelsHigh;
}

ZemRectangle ZemImage_getRectangle(ZemImage image)
{
    if (!ZemImage_isPopulated(image))
        return ZemRectangle_make(0, 0, 0, 0);
    // Always 2 wide, with the height following the aspect ratio: 1920x1080 gives 2 * 1080 / 1920 =
    // 1.125. The check above keeps the width from being 0, and dividing as doubles keeps the
    // fraction.
    return ZemRectangle_make(
        0, 0, 2,
        static_cast<float>(2.0 * static_cast<double>(image->pixelsHigh) / static_cast<double>(image->pixelsWide)));
}

void ZemImage_retain(ZemImage image)
{
    ZemRetain(image);
}

void ZemImage_release(ZemImage image)
{
    // Dropping the last reference leads to freeImage, after which every buffer lent by
    // ZemImage_getBuffer is gone too.
    ZemRelease(image);
}

}  // extern "C"
