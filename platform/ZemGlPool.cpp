#include "platform/ZemGlPool.h"

#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Idle objects beyond this many per kind, or idle longer than this, are deleted.
constexpr size_t maximumIdlePerKind = 8;
// Nothing here runs on a timer: the limit is checked when a use function next runs, so an idle
// object can outlive it until then or until ZemGlPool_drain.
constexpr auto maximumIdleTime = std::chrono::seconds(10);
// Published surfaces that no reader has signalled are reclaimed beyond this many, or after
// this long, so that a reader that never signals cannot fill the shared memory.
constexpr size_t maximumPublishedSurfaces = 8;
// Measured from the moment handBack published the surface, and checked only by sweepSurfaces.
constexpr auto maximumPublishedTime = std::chrono::seconds(10);

// An object waiting for reuse. New ones are pushed at the back of their list, so each list is
// ordered by `since` with the oldest at the front; collectExpired and the eviction of surplus
// objects rely on that order.
struct Idle {
    GLuint name;
    Clock::time_point since;
};

// ---- textures ----

using TextureKey = std::tuple<GLenum, GLenum, unsigned, unsigned>;  // target, internal format, width, height

// Reference count of one texture name. The callback and its context are those given at the first
// retain; when a callback is present, it takes over the texture at the last release in place of
// the pool.
struct TextureReference {
    long count = 0;
    ZemGlTextureFreeCallback freeCallback = nullptr;
    void *freeCallbackContext = nullptr;
};

// Guards every table below. Lock order: GL context, then this; no GL call and no callback
// is made under it except by functions that already hold the context.
std::mutex poolLock;
// The allocation kind is not part of the key, so a texture once filled from a surface can be
// reused for a plain request of the same target, format and size.
std::map<TextureKey, std::deque<Idle>> idleTextures;
// Names handed out and not yet returned. The set only feeds the statistics; returning a name that
// is not in it is not treated as an error.
std::set<GLuint> outstandingTextures;
// Holds an entry only while the count is above zero. ZemGlTexturePool_use does not add one, so a
// texture has no references until someone retains it.
std::map<GLuint, TextureReference> textureReferences;

// ---- buffers ----

using BufferKey = std::pair<int, unsigned long>;
// Keyed by type and exact byte size: a 1000-byte request is never served by an idle 1024-byte
// buffer.
std::map<BufferKey, std::deque<Idle>> idleBuffers;
std::set<GLuint> outstandingBuffers;
// Counts start at zero on the first retain, and the entry is removed with the last release, which
// is also what returns the buffer to the idle lists.
std::map<GLuint, long> bufferReferences;
std::atomic<long long> vramOutsidePools{0};

// Type 1 means an index buffer and every other value a vertex buffer. ZemGlPool_use repeats this
// test to choose the binding it saves, so the two must agree.
GLenum bufferTarget(int type)
{
    return type == 1 ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// The query that tells which texture is bound to a target. Zero means the target is not one
// handled here; the caller then skips the query and restores binding 0.
GLenum bindingOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_RECTANGLE_ARB: return GL_TEXTURE_BINDING_RECTANGLE_ARB;
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    default: return 0;
    }
}

// Filters and wrap mode of every texture handed out, whatever its last user left.
void resetTextureState(GLenum target, GLuint name)
{
    // Needs the context current. The target is left with no texture bound, so a caller that cares
    // about the earlier binding must restore it afterwards.
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
}

// Removes idle objects that waited too long; answers their names (delete them under the context).
template <class Key>
void collectExpired(std::map<Key, std::deque<Idle>> &idle, std::vector<GLuint> &expired)
{
    // The time is read once, so every list is judged against the same moment.
    const auto now = Clock::now();
    for (auto it = idle.begin(); it != idle.end();) {
        auto &list = it->second;
        // The front is the oldest, so the loop can stop at the first entry that is still young
        // enough; the ones behind it were filed later.
        while (!list.empty() && now - list.front().since > maximumIdleTime) {
            expired.push_back(list.front().name);
            list.pop_front();
        }
        // Empty lists are dropped here, including those emptied by a use function taking their
        // last object, so the map does not keep a key for every size ever requested.
        it = list.empty() ? idle.erase(it) : std::next(it);
    }
}

// Despite its name, this deletes before it returns, because ZemGlContext_perform is synchronous.
// It enters the context itself, so callers need not be inside perform, but they must have dropped
// the pool lock: the context lock comes first in the lock order.
void deleteTexturesLater(std::vector<GLuint> names)
{
    if (names.empty())
        return;
    ZemGlContext_perform(&names, [](ZemGlContextObj, void *context) {
        auto *list = static_cast<std::vector<GLuint> *>(context);
        glDeleteTextures(static_cast<GLsizei>(list->size()), list->data());
    });
}

// Files a texture under its kind (pool lock held); answers a texture to delete, or 0.
GLuint fileIdleTexture(int allocation, GLenum target, GLenum internalFormat, unsigned width, unsigned height,
                       GLuint name)
{
    // The caller must delete the answered name after dropping the pool lock. The name may be the
    // one just passed in, when it cannot be reused, or an older one pushed out by it.
    outstandingTextures.erase(name);
    if (allocation == ZemGlTexturePool_NoAllocation || width == 0 || height == 0)
        return name;  // storage unknown: not reusable
    auto &list = idleTextures[TextureKey{target, internalFormat, width, height}];
    list.push_back({name, Clock::now()});
    // With eight textures already waiting, the ninth makes the size 9, so the front one, idle the
    // longest, is taken out and answered for deletion. The list thus never stays above eight.
    if (list.size() <= maximumIdlePerKind)
        return 0;
    GLuint oldest = list.front().name;
    list.pop_front();
    return oldest;
}

// ---- surfaces ----

enum class SurfaceState { Outstanding, Published, Idle };

}  // namespace

// One shared surface with the texture that is rendered to on its behalf. The entry owns the
// surface reference, the texture and the pixel buffer. Its state moves from Outstanding to
// Published or straight to Idle when handed back, from Published to Idle once readers are done,
// and from Idle to Outstanding on reuse.
struct ZemIoSurfacePoolEntry {
    ZemSurfaceRef surface;
    GLuint texture;
    unsigned short width;
    unsigned short height;
    SurfaceState state;
    // When the entry was made, last handed back, or turned idle by a sweep, whichever came last.
    // Both time limits and the oldest-first sort use it.
    Clock::time_point since;
    GLuint pixelBuffer = 0;  // a buffer over the shared pixels themselves, made at the first conversion
};

namespace {

// Never destroyed: a user may hand its surface back after the static destructors have run.
std::vector<ZemIoSurfacePoolEntry *> &surfaceEntries = *new std::vector<ZemIoSurfacePoolEntry *>;
std::once_flag surfaceStartOnce;
bool surfaceNamesUnlinked = false;  // the process is exiting: a new surface's name goes at once

// The entries must already be out of surfaceEntries, and the pool lock must not be held, because
// the GL deletions enter the context. The entries and their surface references are gone on return.
void destroySurfaceEntries(std::vector<ZemIoSurfacePoolEntry *> entries)
{
    if (entries.empty())
        return;
    std::vector<GLuint> textures, buffers;
    for (ZemIoSurfacePoolEntry *entry : entries) {
        textures.push_back(entry->texture);
        if (entry->pixelBuffer)
            buffers.push_back(entry->pixelBuffer);
    }
    // The buffers over the shared memory go before the memory is unmapped.
    deleteTexturesLater(std::move(textures));
    // This runs synchronously, so the buffers are deleted before the loop below releases the
    // memory they lie over.
    if (!buffers.empty())
        ZemGlContext_perform(&buffers, [](ZemGlContextObj, void *context) {
            auto *list = static_cast<std::vector<GLuint> *>(context);
            glDeleteBuffers(static_cast<GLsizei>(list->size()), list->data());
        });
    // Freed last, since the names collected above came from these entries and the pixel buffers
    // point into their surfaces.
    for (ZemIoSurfacePoolEntry *entry : entries) {
        ZemSurface_release(entry->surface);
        delete entry;
    }
}

// Unlinks the name of every surface this process still has when it exits, so that none
// outlives it. Only the names go: the entries, their surfaces and mappings stay valid, since
// a user may still hold one (an exit handler that runs after this one, a worker rendering
// while `exit` runs) and the GL driver may still read or write the pixels of any of them.
void unlinkSurfacesAtExit()
{
    std::lock_guard<std::mutex> guard(poolLock);
    surfaceNamesUnlinked = true;
    for (ZemIoSurfacePoolEntry *entry : surfaceEntries)
        ZemSurface_unlinkName(entry->surface);
}

// Signalled published surfaces become idle; old or surplus unsignalled ones are removed.
// Pool lock held; answers the entries to destroy.
std::vector<ZemIoSurfacePoolEntry *> sweepSurfaces(bool all)
{
    std::vector<ZemIoSurfacePoolEntry *> doomed;
    const auto now = Clock::now();
    size_t published = 0;
    for (ZemIoSurfacePoolEntry *entry : surfaceEntries)
        if (entry->state == SurfaceState::Published) {
            // Both conditions are needed: a signalled surface that still has users stays
            // published, because reusing it would overwrite pixels that are being read.
            if (ZemSurface_isSignalled(entry->surface) && ZemSurface_getUseCount(entry->surface) == 0) {
                ZemSurface_unpublish(entry->surface);
                entry->state = SurfaceState::Idle;
                // The idle period starts now, not at publication. Without this, a surface read
                // slowly could count as expired the moment it became idle.
                entry->since = now;
            } else {
                ++published;
            }
        }
    size_t idle = 0;
    // Oldest first: entries are kept in the order they were last handed back.
    std::stable_sort(surfaceEntries.begin(), surfaceEntries.end(),
                     [](auto *a, auto *b) { return a->since < b->since; });
    for (auto it = surfaceEntries.begin(); it != surfaceEntries.end();) {
        ZemIoSurfacePoolEntry *entry = *it;
        bool remove = false;
        if (entry->state == SurfaceState::Published) {
            // The count falls with each removal, so only the surplus goes. With ten unsignalled
            // surfaces, all younger than the time limit, the two oldest are removed while the
            // count is 10 and 9, and the rest stay once it reaches 8.
            remove = all || published > maximumPublishedSurfaces || now - entry->since > maximumPublishedTime;
            if (remove)
                --published;
        } else if (entry->state == SurfaceState::Idle) {
            // Outstanding entries match neither branch, so a surface in use is not removed, even
            // when `all` is set.
            remove = all || now - entry->since > maximumIdleTime;
            if (!remove)
                ++idle;
        }
        if (remove) {
            doomed.push_back(entry);
            it = surfaceEntries.erase(it);
        } else {
            ++it;
        }
    }
    // Keep only the newest few idle ones.
    for (auto it = surfaceEntries.begin(); idle > maximumIdlePerKind && it != surfaceEntries.end();) {
        if ((*it)->state == SurfaceState::Idle) {
            doomed.push_back(*it);
            it = surfaceEntries.erase(it);
            --idle;
        } else {
            ++it;
        }
    }
    // The entries answered are no longer listed, so no other thread can find them while the caller
    // destroys them outside the lock.
    return doomed;
}

}  // namespace

extern "C" {

// ---- textures ----

unsigned int ZemGlTexturePool_use(ZemGlContextObj cgl_ctx, int allocation, unsigned int target,
                                  unsigned int internalFormat, unsigned short width, unsigned short height,
                                  unsigned int baseFormat, ZemSurfaceRef ioSurface)
{
    // Without allocation the caller gets a bare name with its filters and wrap mode set but no
    // storage, and must define the storage itself. Such a texture is never reused: fileIdleTexture
    // has it deleted when it comes back.
    if (allocation == ZemGlTexturePool_NoAllocation) {
        GLuint name = 0;
        glGenTextures(1, &name);
        resetTextureState(target, name);
        std::lock_guard<std::mutex> guard(poolLock);
        outstandingTextures.insert(name);
        return name;
    }
    if (width == 0 || height == 0) {
        ZemUserLog("Error: can't make a %ux%u texture.", width, height);
        return 0;
    }
    const int maximumSize = ZemGlContext_getMaximumTextureSize(cgl_ctx);
    if (width > maximumSize || height > maximumSize) {
        ZemUserLog("Error: a %ux%u texture is larger than this GL allows (%d).", width, height, maximumSize);
        return 0;
    }
    // The upload below reads width * height * 4 bytes from the surface's base address, so a
    // surface of another size would be read past its end or with its rows skewed.
    if (allocation == ZemGlTexturePool_AllocateIOSurface &&
        (!ioSurface || ZemSurface_getWidth(ioSurface) != width || ZemSurface_getHeight(ioSurface) != height)) {
        ZemUserLog("Error: no %ux%u surface to fill the texture from.", width, height);
        return 0;
    }

    // Zero stands for no texture found yet, which GL never uses as the name of a generated
    // texture.
    GLuint name = 0;
    std::vector<GLuint> expired;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        collectExpired(idleTextures, expired);
        auto it = idleTextures.find(TextureKey{target, internalFormat, width, height});
        if (it != idleTextures.end() && !it->second.empty()) {
            // The newest idle texture is taken, which lets the older ones at the front reach their
            // time limit when demand falls. A reused texture still holds the pixels of its last
            // user.
            name = it->second.back().name;
            it->second.pop_back();
        }
    }
    // Runs after the pool lock is dropped. It calls GL directly because this function is called
    // with the context already current.
    if (!expired.empty())
        glDeleteTextures(static_cast<GLsizei>(expired.size()), expired.data());

    const GLenum binding = bindingOf(target);
    GLint previous = 0;
    if (binding)
        glGetIntegerv(binding, &previous);
    ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);  // don't take an earlier error for ours
    if (!name) {
        glGenTextures(1, &name);
        glBindTexture(target, name);
        // The null pointer reserves storage without defining its contents, but the base format and
        // type must still form a pair GL accepts, hence ZemGlTexture_getType.
        glTexImage2D(target, 0, static_cast<GLint>(internalFormat), width, height, 0, baseFormat,
                     ZemGlTexture_getType(baseFormat), nullptr);
    }
    if (allocation == ZemGlTexturePool_AllocateIOSurface) {
        glBindTexture(target, name);
        // Rows of four-byte pixels are always a multiple of four bytes long, so this alignment
        // adds no padding, whatever the width.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(target, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                        ZemSurface_getBaseAddress(ioSurface));
    }
    glBindTexture(target, static_cast<GLuint>(previous));
    // Covers both the allocation and the upload. On failure the texture is deleted, even one that
    // came from the idle list, and nothing has been added to the outstanding set yet.
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        char *formatName = ZemGl_stringForConstant(internalFormat);
        ZemUserLog("Error: couldn't allocate a %ux%u %s texture (GL error 0x%x).", width, height, formatName, error);
        free(formatName);
        glDeleteTextures(1, &name);
        return 0;
    }
    resetTextureState(target, name);
    // Resetting the state left the target unbound, so the earlier binding has to be put back a
    // second time; when it was 0 there is nothing to do.
    if (previous)
        glBindTexture(target, static_cast<GLuint>(previous));
    std::lock_guard<std::mutex> guard(poolLock);
    outstandingTextures.insert(name);
    return name;
}

// Returns a texture without looking at its reference count, for textures that were never retained.
// The target, format and size must be those it was made with, because they decide which later
// requests receive it.
void ZemGlTexturePool_disuse(int allocation, unsigned int target, unsigned int internalFormat, unsigned short width,
                             unsigned short height, unsigned int name)
{
    if (!name)
        return;
    GLuint doomed;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        doomed = fileIdleTexture(allocation, target, internalFormat, width, height, name);
    }
    if (doomed)
        deleteTexturesLater({doomed});
}

// Only the first retain records the callback; those passed by later retains are ignored until the
// count has dropped to zero and started again.
void ZemGlTexture_retain(unsigned int name, ZemGlTextureFreeCallback freeCallback, void *freeCallbackContext)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(poolLock);
    TextureReference &reference = textureReferences[name];
    if (reference.count++ == 0) {
        reference.freeCallback = freeCallback;
        reference.freeCallbackContext = freeCallbackContext;
    }
}

// After two retains, the first release lowers the count to 1 and returns, and the second takes it
// to 0 and gives the texture up. The format and size passed with the last release are the ones it
// is filed under, so they must match its real storage.
void ZemGlTexture_release(int allocation, unsigned int target, unsigned int internalFormat, unsigned short width,
                          unsigned short height, unsigned int name)
{
    if (!name)
        return;
    TextureReference last;
    GLuint doomed = 0;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        auto it = textureReferences.find(name);
        if (it == textureReferences.end()) {
            ZemUserLog("Error: texture %u was released more often than it was retained.", name);
            return;
        }
        if (--it->second.count > 0)
            return;
        // Copied before the entry is erased, since the callback runs after the lock is dropped.
        last = it->second;
        textureReferences.erase(it);
        // A texture with a callback is neither filed nor deleted here: its owner decides what
        // becomes of it, and the pool only stops counting it as outstanding.
        if (!last.freeCallback)
            doomed = fileIdleTexture(allocation, target, internalFormat, width, height, name);
        else
            outstandingTextures.erase(name);
    }
    // Called without the pool lock, so the callback may call back into the pool; the mutex is not
    // recursive and would otherwise deadlock.
    if (last.freeCallback)
        last.freeCallback(name, internalFormat, target, width, height, last.freeCallbackContext);
    if (doomed)
        deleteTexturesLater({doomed});
}

// ---- format queries ----

unsigned int ZemGlTexture_getType(unsigned int baseFormat)
{
    switch (baseFormat) {
    case GL_YCBCR_422_APPLE: return GL_UNSIGNED_SHORT_8_8_APPLE;
    case GL_DEPTH_COMPONENT: return GL_UNSIGNED_SHORT;
    default: return GL_UNSIGNED_BYTE;
    }
}

// Accepts base formats and internal formats alike. An unknown format gives 0, which makes
// ZemGlTexture_getBytesPerPixel answer 0 as well.
unsigned int ZemGlTexture_getChannelCount(unsigned int format)
{
    switch (format) {
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
    case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE32F_ARB:
    case GL_RED:
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32: return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB:
    case GL_YCBCR_422_APPLE:
    case GL_RG:
    case GL_RG8: return 2;
    case GL_RGB:
    case GL_BGR:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGB16F_ARB:
    case GL_RGB32F_ARB:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return 3;
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA16F_ARB:
    case GL_RGBA32F_ARB:
    case GL_RGBA16I_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 4;
    default: return 0;
    }
}

// The channel size comes from the internal format and the number of channels from the base format.
// GL_RGBA16F_ARB with GL_RGBA gives 2 * 4 = 8 bytes, and GL_RGBA8 with GL_BGRA gives 1 * 4 = 4.
unsigned int ZemGlTexture_getBytesPerPixel(unsigned int internalFormat, unsigned int baseFormat)
{
    unsigned int bytesPerChannel = 1;
    switch (internalFormat) {
    case GL_RGB16F_ARB:
    case GL_RGBA16F_ARB:
    case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_RGB16:
    case GL_RGBA16:
    case GL_RGBA16I_EXT:
    case GL_R16:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16: bytesPerChannel = 2; break;
    case GL_RGB32F_ARB:
    case GL_RGBA32F_ARB:
    case GL_LUMINANCE32F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB:
    case GL_R32F: bytesPerChannel = 4; break;
    default: break;
    }
    // Packed 4:2:2 video takes 16 bits per pixel whatever the internal format, so the channel
    // product is bypassed.
    if (baseFormat == GL_YCBCR_422_APPLE)
        return 2;
    return bytesPerChannel * ZemGlTexture_getChannelCount(baseFormat);
}

bool ZemGlTexture_formatHasAlphaChannel(unsigned int internalFormat)
{
    switch (internalFormat) {
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA16F_ARB:
    case GL_RGBA32F_ARB:
    case GL_RGBA16I_EXT:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return true;
    default: return false;
    }
}

// Answers from a fixed list and does not ask GL. Luminance, depth and compressed formats are not
// on it and give false.
bool ZemGlTexture_isColorRenderable(unsigned int internalFormat)
{
    switch (internalFormat) {
    case GL_RGB:
    case GL_RGBA:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_RGB16:
    case GL_RGBA16:
    case GL_RGB16F_ARB:
    case GL_RGBA16F_ARB:
    case GL_RGB32F_ARB:
    case GL_RGBA32F_ARB:
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F:
    case GL_RG8: return true;
    default: return false;
    }
}

unsigned long ZemGlTexture_getMaximumTextureBytes(ZemGlContextObj)
{
    return 0;
}

// The answer is a new string that the caller must free, or null when memory runs out. A value not
// in the table, such as 0x1234, gives "(unknown: 1234)".
char *ZemGl_stringForConstant(unsigned int value)
{
    // One name per value; where GL has several names for one value the first listed wins.
#define ZEM_GL_CONSTANT(name) {name, #name},
    static const struct {
        unsigned int value;
        const char *name;
    } names[] = {
        ZEM_GL_CONSTANT(GL_TEXTURE_2D) ZEM_GL_CONSTANT(GL_TEXTURE_RECTANGLE_ARB) ZEM_GL_CONSTANT(
            GL_TEXTURE_CUBE_MAP) ZEM_GL_CONSTANT(GL_TEXTURE_3D) ZEM_GL_CONSTANT(GL_TEXTURE_1D) ZEM_GL_CONSTANT(GL_RGB)
            ZEM_GL_CONSTANT(GL_RGBA) ZEM_GL_CONSTANT(GL_BGR) ZEM_GL_CONSTANT(GL_BGRA) ZEM_GL_CONSTANT(
                GL_RED) ZEM_GL_CONSTANT(GL_RG) ZEM_GL_CONSTANT(GL_ALPHA) ZEM_GL_CONSTANT(GL_LUMINANCE)
                ZEM_GL_CONSTANT(GL_LUMINANCE_ALPHA) ZEM_GL_CONSTANT(GL_LUMINANCE8) ZEM_GL_CONSTANT(
                    GL_LUMINANCE8_ALPHA8) ZEM_GL_CONSTANT(GL_RGB8) ZEM_GL_CONSTANT(GL_RGBA8) ZEM_GL_CONSTANT(GL_RGB16)
                    ZEM_GL_CONSTANT(GL_RGBA16) ZEM_GL_CONSTANT(GL_R8) ZEM_GL_CONSTANT(GL_R16) ZEM_GL_CONSTANT(
                        GL_RG8) ZEM_GL_CONSTANT(GL_R16F) ZEM_GL_CONSTANT(GL_R32F) ZEM_GL_CONSTANT(GL_RGBA32F_ARB)
                        ZEM_GL_CONSTANT(GL_RGB32F_ARB) ZEM_GL_CONSTANT(GL_RGBA16F_ARB) ZEM_GL_CONSTANT(GL_RGB16F_ARB)
                            ZEM_GL_CONSTANT(GL_LUMINANCE16F_ARB) ZEM_GL_CONSTANT(GL_LUMINANCE32F_ARB) ZEM_GL_CONSTANT(
                                GL_LUMINANCE_ALPHA16F_ARB) ZEM_GL_CONSTANT(GL_LUMINANCE_ALPHA32F_ARB)
                                ZEM_GL_CONSTANT(GL_RGBA16I_EXT) ZEM_GL_CONSTANT(GL_YCBCR_422_APPLE) ZEM_GL_CONSTANT(
                                    GL_DEPTH_COMPONENT) ZEM_GL_CONSTANT(GL_DEPTH_COMPONENT16)
                                    ZEM_GL_CONSTANT(GL_DEPTH_COMPONENT24) ZEM_GL_CONSTANT(GL_DEPTH_COMPONENT32)
                                        ZEM_GL_CONSTANT(GL_COMPRESSED_RGB_S3TC_DXT1_EXT) ZEM_GL_CONSTANT(
                                            GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ZEM_GL_CONSTANT(GL_UNSIGNED_BYTE)
                                            ZEM_GL_CONSTANT(GL_UNSIGNED_SHORT) ZEM_GL_CONSTANT(
                                                GL_FLOAT) ZEM_GL_CONSTANT(GL_HALF_FLOAT)
                                                ZEM_GL_CONSTANT(GL_UNSIGNED_INT_8_8_8_8_REV) ZEM_GL_CONSTANT(
                                                    GL_UNSIGNED_SHORT_8_8_APPLE) ZEM_GL_CONSTANT(GL_CLAMP_TO_BORDER)
                                                    ZEM_GL_CONSTANT(GL_CLAMP_TO_EDGE) ZEM_GL_CONSTANT(
                                                        GL_REPEAT) ZEM_GL_CONSTANT(GL_MIRRORED_REPEAT)
                                                        ZEM_GL_CONSTANT(GL_LINEAR) ZEM_GL_CONSTANT(
                                                            GL_NEAREST) ZEM_GL_CONSTANT(GL_VERTEX_SHADER)
                                                            ZEM_GL_CONSTANT(GL_FRAGMENT_SHADER) ZEM_GL_CONSTANT(
                                                                GL_GEOMETRY_SHADER) ZEM_GL_CONSTANT(GL_ARRAY_BUFFER)
                                                                ZEM_GL_CONSTANT(GL_ELEMENT_ARRAY_BUFFER) ZEM_GL_CONSTANT(
                                                                    GL_TRIANGLES) ZEM_GL_CONSTANT(GL_TRIANGLE_STRIP)
                                                                    ZEM_GL_CONSTANT(
                                                                        GL_TRIANGLE_FAN) ZEM_GL_CONSTANT(GL_LINES)
                                                                        ZEM_GL_CONSTANT(GL_LINE_STRIP) ZEM_GL_CONSTANT(
                                                                            GL_POINTS) ZEM_GL_CONSTANT(GL_INVALID_ENUM)
                                                                            ZEM_GL_CONSTANT(GL_INVALID_VALUE) ZEM_GL_CONSTANT(
                                                                                GL_INVALID_OPERATION)
                                                                                ZEM_GL_CONSTANT(GL_OUT_OF_MEMORY) ZEM_GL_CONSTANT(
                                                                                    GL_INVALID_FRAMEBUFFER_OPERATION)
                                                                                    ZEM_GL_CONSTANT(
                                                                                        GL_FRAMEBUFFER_COMPLETE)
                                                                                        ZEM_GL_CONSTANT(
                                                                                            GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)
                                                                                            ZEM_GL_CONSTANT(
                                                                                                GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT)
                                                                                                ZEM_GL_CONSTANT(
                                                                                                    GL_FRAMEBUFFER_UNSUPPORTED)};
#undef ZEM_GL_CONSTANT
    if (value == 0)
        return strdup("(none)");
    for (const auto &entry : names)
        if (entry.value == value)
            return strdup(entry.name);
    char *text = nullptr;
    if (asprintf(&text, "(unknown: %x)", value) < 0)
        return nullptr;
    return text;
}

// ---- buffers ----

unsigned int ZemGlPool_use(ZemGlContextObj, int type, unsigned long size)
{
    if (size == 0) {
        ZemUserLog("Error: can't make an empty buffer.");
        return 0;
    }
    GLuint name = 0;
    std::vector<GLuint> expired;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        collectExpired(idleBuffers, expired);
        auto it = idleBuffers.find(BufferKey{type, size});
        if (it != idleBuffers.end() && !it->second.empty()) {
            name = it->second.back().name;
            it->second.pop_back();
        }
    }
    if (!expired.empty())
        glDeleteBuffers(static_cast<GLsizei>(expired.size()), expired.data());
    if (!name) {
        const GLenum target = bufferTarget(type);
        GLint previous = 0;
        // The index buffer binding belongs to the bound vertex array, so leaving the new buffer
        // bound would change what that array draws with.
        glGetIntegerv(type == 1 ? GL_ELEMENT_ARRAY_BUFFER_BINDING : GL_ARRAY_BUFFER_BINDING, &previous);
        glGenBuffers(1, &name);
        glBindBuffer(target, name);
        glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
        glBindBuffer(target, static_cast<GLuint>(previous));
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            ZemUserLog("Error: couldn't allocate a %lu-byte buffer (GL error 0x%x).", size, error);
            glDeleteBuffers(1, &name);
            return 0;
        }
    }
    std::lock_guard<std::mutex> guard(poolLock);
    outstandingBuffers.insert(name);
    return name;
}

void ZemGlPool_retainF(unsigned int name, const char *, unsigned int, const char *)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(poolLock);
    ++bufferReferences[name];
}

// The type and size must be those the buffer was made with: they form the key it is filed under,
// and a wrong size would hand a later caller a buffer of another length. The source position is
// used only for the log.
void ZemGlPool_releaseF(int type, unsigned long size, unsigned int name, const char *file, unsigned int line,
                        const char *function)
{
    if (!name)
        return;
    GLuint doomed = 0;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        auto it = bufferReferences.find(name);
        if (it == bufferReferences.end()) {
            ZemLog(file, line, function, "Error: buffer %u was released more often than it was retained.", name);
            return;
        }
        if (--it->second > 0)
            return;
        bufferReferences.erase(it);
        outstandingBuffers.erase(name);
        auto &list = idleBuffers[BufferKey{type, size}];
        list.push_back({name, Clock::now()});
        // As with textures, the ninth idle buffer of a kind pushes out the oldest, which is
        // deleted after the lock is dropped.
        if (list.size() > maximumIdlePerKind) {
            doomed = list.front().name;
            list.pop_front();
        }
    }
    // The release may come from outside perform, so the deletion enters the context itself.
    if (doomed)
        ZemGlContext_perform(
            &doomed, [](ZemGlContextObj, void *context) { glDeleteBuffers(1, static_cast<GLuint *>(context)); });
}

void ZemGlPool_logVRAMAllocated(unsigned long bytes)
{
    vramOutsidePools += static_cast<long long>(bytes);
}
void ZemGlPool_logVRAMFreed(unsigned long bytes)
{
    vramOutsidePools -= static_cast<long long>(bytes);
}

// ---- surfaces ----

ZemIoSurface ZemIoSurfacePool_use(ZemGlContextObj cgl_ctx, unsigned short width, unsigned short height,
                                  unsigned int *textureName)
{
    if (textureName)
        *textureName = 0;
    std::call_once(surfaceStartOnce, [] {
        ZemSurface_reclaimOrphans();
        atexit(unlinkSurfacesAtExit);
    });
    const int maximumSize = ZemGlContext_getMaximumTextureSize(cgl_ctx);
    if (width == 0 || height == 0 || width > maximumSize || height > maximumSize) {
        ZemUserLog("Error: can't make a %ux%u surface.", width, height);
        return nullptr;
    }
    ZemIoSurfacePoolEntry *found = nullptr;
    std::vector<ZemIoSurfacePoolEntry *> doomed;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        doomed = sweepSurfaces(false);
        for (ZemIoSurfacePoolEntry *entry : surfaceEntries)
            if (entry->state == SurfaceState::Idle && entry->width == width && entry->height == height) {
                entry->state = SurfaceState::Outstanding;
                found = entry;
                break;
            }
    }
    destroySurfaceEntries(std::move(doomed));
    if (!found) {
        ZemSurfaceRef surface = ZemSurface_create(width, height);
        if (!surface)
            return nullptr;
        GLuint texture = 0;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &previous);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, static_cast<GLuint>(previous));
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            ZemUserLog("Error: couldn't allocate a %ux%u surface texture (GL error 0x%x).", width, height, error);
            glDeleteTextures(1, &texture);
            ZemSurface_release(surface);
            return nullptr;
        }
        found = new ZemIoSurfacePoolEntry{surface, texture, width, height, SurfaceState::Outstanding, Clock::now()};
        std::lock_guard<std::mutex> guard(poolLock);
        if (surfaceNamesUnlinked)
            ZemSurface_unlinkName(surface);
        surfaceEntries.push_back(found);
    }
    resetTextureState(GL_TEXTURE_RECTANGLE_ARB, found->texture);
    if (textureName)
        *textureName = found->texture;
    return found;
}

}  // extern "C"

namespace {

// ---- float frames converted by the CPU ----

// One channel as a blit into an 8-bit texture converts it: round(clamp(c, 0, 1) * 255), the
// rounding to nearest even; NaN gives 0.
inline unsigned char eightBitsOf(float c)
{
    // For example, 0.5 becomes 127.5 and rounds to 128, 2.0 is limited to 255 and -0.3 to 0. The
    // comparison with zero must be written this way round: it is false for NaN, which therefore
    // takes the 0 branch.
    float u = c * 255.0f;
    u = u > 0.0f ? u : 0.0f;
    u = u < 255.0f ? u : 255.0f;
    return static_cast<unsigned char>(std::lrint(u));
}

// Swaps red and blue on the way: the floats (1, 0.5, 0, 1) become the bytes 0, 128, 255, 255. It
// handles any pixel count, including 0, and finishes the tail of the AVX2 form.
void floatsToBgraScalar(const float *rgba, unsigned char *bgra, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, rgba += 4, bgra += 4) {
        bgra[0] = eightBitsOf(rgba[2]);
        bgra[1] = eightBitsOf(rgba[1]);
        bgra[2] = eightBitsOf(rgba[0]);
        bgra[3] = eightBitsOf(rgba[3]);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Two pixels' channels scaled, clamped (NaN to 0) and rounded to nearest even, as the
// scalar form does.
__attribute__((target("avx2"))) inline __m256i eightChannels(const float *p)
{
    const __m256 scale = _mm256_set1_ps(255.0f);
    __m256 v = _mm256_mul_ps(_mm256_loadu_ps(p), scale);
    // The comparison is false for negative values and for NaN, so the mask turns both into 0. This
    // has to come before the minimum, which would not treat NaN that way.
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
    v = _mm256_min_ps(v, scale);
    // Rounds by the processor's current mode, as lrint does in the scalar form, so both forms
    // agree on ties.
    return _mm256_cvtps_epi32(v);
}

// Eight pixels a step, packed to bytes and red and blue swapped.
__attribute__((target("avx2"))) void floatsToBgraAvx2(const float *rgba, unsigned char *bgra, size_t pixels)
{
    // Puts the four-byte pixels back in sequence after the packs: taking positions 0, 4, 1, 5 and
    // so on from the order 0 2 4 6 1 3 5 7 gives 0 1 2 3 4 5 6 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Exchanges bytes 0 and 2 of every pixel. The pattern is written twice because the shuffle
    // works on each 128-bit lane separately.
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                          10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = 0;
    // The test uses i + 8, so a step never reads or writes beyond the last pixel. With 1921
    // pixels, 240 steps handle 1920 and the scalar call below does the last one.
    for (; i + 8 <= pixels; i += 8) {
        const float *p = rgba + i * 4;
        // Lanes hold pixels (0|1), (2|3), (4|5), (6|7); the packs keep to lanes.
        const __m256i words = _mm256_packus_epi32(eightChannels(p), eightChannels(p + 8));
        const __m256i words2 = _mm256_packus_epi32(eightChannels(p + 16), eightChannels(p + 24));
        __m256i bytes = _mm256_packus_epi16(words, words2);  // 0 2 4 6 | 1 3 5 7
        bytes = _mm256_permutevar8x32_epi32(bytes, order);
        bytes = _mm256_shuffle_epi8(bytes, swap);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bgra + i * 4), bytes);
    }
    floatsToBgraScalar(rgba + i * 4, bgra + i * 4, pixels - i);
}
#endif

// Picks the fastest form the processor can run. The AVX2 form is compiled for its own target, so
// it must not be reached before the processor check.
void floatsToBgra(const float *rgba, unsigned char *bgra, size_t pixels)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        floatsToBgraAvx2(rgba, bgra, pixels);
        return;
    }
#endif
    floatsToBgraScalar(rgba, bgra, pixels);
}

// A float texture's pixels converted into the entry's shared memory by the CPU: read back in
// bands that stay in the cache (a read of floats is a plain copy) and converted band by band.
// llvmpipe's own passes cost several times the processor time for the same bytes, which a
// loaded machine feels. A large frame is split into runs of rows read at once in helper
// contexts (one thread copies about 10 GB/s here, and a 1080p frame is 33 MB of floats).
// Needs GL 4.5's texture sub-image read; false when GL fails.
struct FloatRead {
    GLenum target;
    GLuint texture;
    size_t width, height;
    unsigned char *bgra;
    // The only member that changes while the parts run. Each part writes a separate run of rows in
    // `bgra`, so the pixels need no lock.
    std::atomic<bool> failed{false};
};

// Rows [first, end) of the texture, read in bands into `band` and converted.
void readFloatRows(FloatRead &read, unsigned part, unsigned parts, std::vector<float> &band)
{
    const size_t width = read.width;
    // Multiplying before dividing makes one part's end the next part's start, with no gap or
    // overlap. For 1001 rows in 4 parts the bounds are 0, 250, 500, 750 and 1001.
    const size_t first = read.height * part / parts, end = read.height * (part + 1) / parts;
    // Sixteen bytes a pixel and 65536 pixels make the megabyte. At a width of 1920 this gives 34
    // rows a band; for a width above 65536 the minimum of 1 keeps the loop moving. The width must
    // not be 0, which ZemIoSurfacePool_use ensures.
    const size_t rowsPerBand = std::max<size_t>(1, (size_t(64) << 10) / width);  // about 1 MB of floats
    band.resize(width * std::min<size_t>(rowsPerBand, std::max<size_t>(1, end - first)) * 4);
    // Part 0 reads in the shared context, without touching its framebuffer bindings; the
    // helpers read through a framebuffer of their own, which unlike a texture read takes no
    // lock of the texture, so the parts copy at the same time.
    static thread_local GLuint framebuffer = 0;
    if (part > 0) {
        if (!framebuffer)
            glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, read.target, read.texture, 0);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Checking the flag on every band lets the other parts stop early once one has failed. Relaxed
    // order is enough, since the flag guards no other data.
    for (size_t y = first; y < end && !read.failed.load(std::memory_order_relaxed); y += rowsPerBand) {
        // The last band of a part may be shorter than the rest: 270 rows in bands of 34 make seven
        // full bands and one of 32.
        const size_t rows = std::min<size_t>(rowsPerBand, end - y);
        if (part == 0)
            glGetTextureSubImage(read.texture, 0, 0, static_cast<GLint>(y), 0, static_cast<GLsizei>(width),
                                 static_cast<GLsizei>(rows), 1, GL_RGBA, GL_FLOAT,
                                 static_cast<GLsizei>(rows * width * 4 * sizeof(float)), band.data());
        else
            glReadPixels(0, static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(rows), GL_RGBA,
                         GL_FLOAT, band.data());
        if (glGetError() != GL_NO_ERROR) {
            read.failed = true;
            break;
        }
        // Row y of the texture lands in row y of the surface. Rows are packed without padding, so
        // the offset is y * width * 4 bytes.
        floatsToBgra(band.data(), read.bgra + y * width * 4, rows * width);
    }
    if (part > 0) {
        // The texture is not kept alive by a helper's framebuffer.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, read.target, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

// Call inside perform. False means the surface's pixels are incomplete and another method must
// fill all of them again.
bool readFloatsInto(ZemIoSurfacePoolEntry *entry, GLenum target, GLuint texture)
{
    // Asked once, on the first call, and kept for the process; this relies on the shared context
    // being current at that time.
    static const bool available = [] {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        return major > 4 || (major == 4 && minor >= 5);
    }();
    if (!available)
        return false;
    FloatRead read{target, texture, entry->width, entry->height,
                   static_cast<unsigned char *>(ZemSurface_getBaseAddress(entry->surface))};
    // A part for every quarter megapixel, up to four: below that, waking a helper costs about
    // what it saves.
    const unsigned parts = static_cast<unsigned>(std::clamp<size_t>(read.width * read.height / (256 << 10), 1, 4));
    // The inner `parts` is used for the split, not the number asked for, because fewer helpers may
    // be available and the rows must still all be covered.
    ZemGlContext_performInParts(parts, &read, [](ZemGlContextObj, unsigned part, unsigned parts, void *context) {
        static thread_local std::vector<float> band;  // kept for the thread's next frame
        readFloatRows(*static_cast<FloatRead *>(context), part, parts, band);
    });
    // Read after every part has returned, so no part can still set it.
    return !read.failed;
}

// Converts a colour texture to the surfaces' 8-bit BGRA on the GPU, writing straight into
// the shared memory: a compute pass over a buffer whose storage is the surface's own pixels
// (AMD_pinned_memory). One pass instead of a draw into an 8-bit texture and a read of it
// back (which swizzles on the CPU), and no copy after it. A float or half channel becomes
// round(clamp(c, 0, 1) * 255), as a blit into an 8-bit texture makes it. Where this GL has
// no compute shaders or pinned memory, `available` is false and callers convert by a blit.
// llvmpipe spends several times the processor time of the CPU's own conversion on it, so
// float frames take that (readFloatsInto) and this pass serves half-float ones.
// Used only in the shared context, which one thread holds at a time.
class SurfaceConverter {
public:
    // Whether it can convert a texture of this target and internal format.
    bool canConvert(GLenum target, GLenum internalFormat)
    {
        if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE_ARB)
            return false;
        // An 8-bit texture is read back with a plain swizzle instead: llvmpipe's compute
        // costs more processor time than that.
        if (internalFormat != GL_RGBA16F && internalFormat != GL_RGBA32F)
            return false;
        probe();
        return available_;
    }

    // Fills the entry's shared pixels from `texture`; answers whether GL did (false leaves
    // the pixels undefined and GL as it was).
    bool convert(ZemIoSurfacePoolEntry *entry, GLenum target, GLuint texture)
    {
        // Four bytes for each pixel, computed in size_t so that the product is not limited to the
        // range of int.
        const size_t bytes = static_cast<size_t>(entry->width) * entry->height * 4;
        // Made once and kept with the entry, since the surface's memory stays the same through
        // every reuse. destroySurfaceEntries deletes it before that memory is released.
        if (!entry->pixelBuffer) {
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, buffer);
            glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, static_cast<GLsizeiptr>(bytes),
                         ZemSurface_getBaseAddress(entry->surface), GL_STREAM_READ);
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
            if (glGetError() != GL_NO_ERROR) {
                glDeleteBuffers(1, &buffer);
                return false;
            }
            entry->pixelBuffer = buffer;
        }
        // The order must match probe, which builds the 2D program first and the rectangle one
        // second, because their sampler types differ.
        const Program &program = target == GL_TEXTURE_2D ? programs_[0] : programs_[1];
        // The program and the active texture unit are saved because the caller's drawing state
        // lives in the same context; both are put back before the result is checked.
        GLint previousProgram = 0, previousUnit = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
        glUseProgram(program.name);
        glUniform2i(program.sizeLocation, entry->width, entry->height);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, texture);
        glBindSampler(0, sampler_);  // its own filters make any texture complete for the fetch
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, entry->pixelBuffer);
        // Each group covers 128 pixels of one row, so the width is rounded up. A width of 1000
        // gives 1127 / 128 = 8 groups, or 1024 invocations, and the shader's test against size.x
        // discards the last 24.
        glDispatchCompute((entry->width + groupWidth - 1) / groupWidth, entry->height, 1);
        // Shader writes to a buffer are not visible to the CPU by default. The barrier orders them
        // ahead of CPU access, and glFinish below then waits until they have happened.
        glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        glBindSampler(0, 0);
        glBindTexture(target, 0);
        glActiveTexture(static_cast<GLenum>(previousUnit));
        glUseProgram(static_cast<GLuint>(previousProgram));
        // The pixels are in the shared memory once GL is done with the pass.
        glFinish();
        return glGetError() == GL_NO_ERROR;
    }

private:
    // A name of 0 means the program did not build.
    struct Program {
        GLuint name = 0;
        GLint sizeLocation = -1;
    };
    // Used both in the shader's local size and in the dispatch arithmetic; the two have to stay
    // equal or parts of each row would be missed.
    static constexpr unsigned groupWidth = 128;

    void probe()
    {
        if (probed_)
            return;
        // Set before the checks, so that a failed probe is not repeated, nor its error logged, for
        // every frame.
        probed_ = true;
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Compute shaders and storage buffers came with GL 4.3. Any early return leaves available_
        // false, which canConvert answers from then on.
        if (major < 4 || (major == 4 && minor < 3) || !hasExtension("GL_AMD_pinned_memory"))
            return;
        programs_[0] = build("sampler2D", "texelFetch(image, p, 0)");
        programs_[1] = build("sampler2DRect", "texelFetch(image, p)");
        // Both programs are required, so that a successful probe holds for either target and
        // convert need not check again.
        if (!programs_[0].name || !programs_[1].name)
            return;
        glGenSamplers(1, &sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        available_ = glGetError() == GL_NO_ERROR;
    }

    // Compares whole names one by one, so an extension whose name merely begins with the one
    // sought does not match.
    static bool hasExtension(const char *name)
    {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const auto *extension = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (extension && std::strcmp(extension, name) == 0)
                return true;
        }
        return false;
    }

    // One invocation per pixel; row y of the texture is row y of the surface (bottom first).
    static Program build(const char *samplerType, const char *fetch)
    {
        // The text must fit in this buffer with its terminating zero; snprintf would cut a longer
        // one short and the shader would not compile.
        char source[1024];
        std::snprintf(source, sizeof source,
                      "#version 430\n"
                      "layout(local_size_x = %u) in;\n"
                      "layout(binding = 0) uniform %s image;\n"
                      "layout(std430, binding = 0) writeonly buffer Pixels { uint pixels[]; };\n"
                      "uniform ivec2 size;\n"
                      "void main()\n"
                      "{\n"
                      "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                      "    if (p.x < size.x)\n"
                      "        pixels[p.y * size.x + p.x] = packUnorm4x8(%s.bgra);\n"
                      "}\n",
                      groupWidth, samplerType, fetch);
        Program program;
        GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        const char *text = source;
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok) {
            program.name = glCreateProgram();
            glAttachShader(program.name, shader);
            glLinkProgram(program.name);
            glGetProgramiv(program.name, GL_LINK_STATUS, &ok);
            if (!ok) {
                glDeleteProgram(program.name);
                program.name = 0;
            } else {
                program.sizeLocation = glGetUniformLocation(program.name, "size");
            }
        }
        // Once linked, the program no longer needs the shader. While it is still attached, GL only
        // marks it and frees it together with the program.
        glDeleteShader(shader);
        if (!program.name)
            ZemUserLog("Error: the GL surface conversion's shader didn't build; surfaces are filled by a blit.");
        return program;
    }

    // Says that the probe has run, not that it succeeded; available_ has no meaning until this is
    // true.
    bool probed_ = false;
    bool available_ = false;
    Program programs_[2];
    GLuint sampler_ = 0;
};

SurfaceConverter &surfaceConverter()
{
    static SurfaceConverter *converter = new SurfaceConverter();  // immortal: its GL objects go with the context
    return *converter;
}

// Copies an 8-bit RGBA texture into the entry's shared memory; answers whether GL did.
bool copyIntoSurface(ZemIoSurfacePoolEntry *entry, GLenum target, GLuint texture)
{
    struct Copy {
        ZemIoSurfacePoolEntry *entry;
        GLenum target;
        GLuint texture;
        // Starts as false, so the answer is also false when no context can be made and the work
        // never runs.
        bool copied;
    } c{entry, target, texture, false};
    ZemGlContext_perform(&c, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &c = *static_cast<Copy *>(context);
        // Clears errors left by earlier work, so that the check after the read reports only this
        // copy.
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        glBindTexture(c.target, c.texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Reads the whole level, so the texture must have exactly the entry's width and height.
        // The read is synchronous, and the pixels are in the shared memory when it returns.
        glGetTexImage(c.target, 0, GL_BGRA, GL_UNSIGNED_BYTE, ZemSurface_getBaseAddress(c.entry->surface));
        glBindTexture(c.target, 0);
        c.copied = glGetError() == GL_NO_ERROR;
    });
    if (!c.copied)
        ZemUserLog("Error: couldn't copy a rendered texture into its surface.");
    return c.copied;
}

// Ends the caller's use of the entry: from here another thread may be given it. For a published
// entry the pixels must already be in the shared memory, because readers can find the surface as
// soon as it is published.
void handBack(ZemIoSurfacePoolEntry *entry, bool published)
{
    std::lock_guard<std::mutex> guard(poolLock);
    entry->since = Clock::now();
    if (published) {
        ZemSurface_publish(entry->surface);
        entry->state = SurfaceState::Published;
    } else {
        entry->state = SurfaceState::Idle;
    }
}

}  // namespace

extern "C" {

void ZemIoSurfacePool_disuse(ZemIoSurface entry, bool published)
{
    if (!entry)
        return;
    // The rendered texture's pixels go into the shared memory before readers can find it.
    handBack(entry, published && copyIntoSurface(entry, GL_TEXTURE_RECTANGLE_ARB, entry->texture));
}

// Takes the pixels from the caller's texture and not from the entry's own. The entry is handed
// back whether or not the copy works; the answer only says whether it was published.
bool ZemIoSurfacePool_disuseWithPixelsOf(ZemIoSurface entry, unsigned int target, unsigned int texture)
{
    if (!entry)
        return false;
    const bool published = copyIntoSurface(entry, target, texture);
    handBack(entry, published);
    return published;
}

// Unlike the other two ways of handing back, a false answer leaves the entry Outstanding, so the
// caller still holds it and must fill it another way or disuse it.
bool ZemIoSurfacePool_disuseConverting(ZemIoSurface entry, unsigned int target, unsigned int texture,
                                       unsigned int internalFormat)
{
    if (!entry)
        return false;
    struct Conversion {
        ZemIoSurfacePoolEntry *entry;
        GLenum target, internalFormat;
        GLuint texture;
        bool converted;
    } c{entry, target, internalFormat, texture, false};
    ZemGlContext_perform(&c, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &c = *static_cast<Conversion *>(context);
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        // Only 32-bit float textures try the CPU path. If it is unavailable or fails partway, the
        // compute pass gets its turn and writes every pixel again; half-float textures go straight
        // there.
        if (c.internalFormat == GL_RGBA32F && (c.target == GL_TEXTURE_2D || c.target == GL_TEXTURE_RECTANGLE_ARB) &&
            readFloatsInto(c.entry, c.target, c.texture)) {
            c.converted = true;
            return;
        }
        SurfaceConverter &converter = surfaceConverter();
        c.converted =
            converter.canConvert(c.target, c.internalFormat) && converter.convert(c.entry, c.target, c.texture);
    });
    // Published only after a complete conversion, with the context already released.
    if (c.converted)
        handBack(entry, true);
    return c.converted;
}

// This and the four queries below accept null and answer 0 or null. They read without the pool
// lock, as these members stay fixed for the life of an entry.
uint32_t ZemIoSurfacePool_getId(ZemIoSurface entry)
{
    return entry ? ZemSurface_getId(entry->surface) : 0;
}
unsigned short ZemIoSurfacePool_getWidth(ZemIoSurface entry)
{
    return entry ? entry->width : 0;
}
unsigned short ZemIoSurfacePool_getHeight(ZemIoSurface entry)
{
    return entry ? entry->height : 0;
}
unsigned int ZemIoSurfacePool_getTexture(ZemIoSurface entry)
{
    return entry ? entry->texture : 0;
}
ZemSurfaceRef ZemIoSurfacePool_getIOSurfaceRef(ZemIoSurface entry)
{
    return entry ? entry->surface : nullptr;
}

// Only marks the surface as read. The entry becomes idle at the next sweep, in
// ZemIoSurfacePool_use or ZemGlPool_drain, provided its use count is zero by then.
void ZemIoSurfacePool_signal(ZemSurfaceRef ioSurfaceRef)
{
    ZemSurface_signal(ioSurfaceRef);
}

// ---- statistics ----

void ZemGlPool_getStatistics(ZemGlPoolStatistics *statistics)
{
    if (!statistics)
        return;
    // One lock for the whole count, so the figures all describe the same moment.
    std::lock_guard<std::mutex> guard(poolLock);
    *statistics = {};
    statistics->texturesOutstanding = outstandingTextures.size();
    for (auto &[key, list] : idleTextures)
        statistics->texturesIdle += list.size();
    statistics->texturesReferenced = textureReferences.size();
    statistics->buffersOutstanding = outstandingBuffers.size();
    for (auto &[key, list] : idleBuffers)
        statistics->buffersIdle += list.size();
    for (ZemIoSurfacePoolEntry *entry : surfaceEntries) {
        if (entry->state == SurfaceState::Outstanding)
            ++statistics->surfacesOutstanding;
        else if (entry->state == SurfaceState::Published)
            ++statistics->surfacesPublished;
        else
            ++statistics->surfacesIdle;
    }
}

// Removes whatever nobody holds: idle textures and buffers, idle surfaces, and published surfaces
// even if no reader has signalled them. Objects still handed out stay valid and can be returned
// later as usual.
void ZemGlPool_drain(void)
{
    std::vector<GLuint> textures, buffers;
    std::vector<ZemIoSurfacePoolEntry *> doomed;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        // The names are copied out under the lock and the lists emptied at once, so no other
        // thread can be given an object that is about to be deleted.
        for (auto &[key, list] : idleTextures)
            for (const Idle &idle : list)
                textures.push_back(idle.name);
        idleTextures.clear();
        for (auto &[key, list] : idleBuffers)
            for (const Idle &idle : list)
                buffers.push_back(idle.name);
        idleBuffers.clear();
        doomed = sweepSurfaces(true);
    }
    // All deletion happens after the lock is dropped, since each of these calls enters the context
    // and the context lock must be taken first.
    destroySurfaceEntries(std::move(doomed));
    deleteTexturesLater(std::move(textures));
    if (!buffers.empty())
        ZemGlContext_perform(&buffers, [](ZemGlContextObj, void *context) {
            auto *list = static_cast<std::vector<GLuint> *>(context);
            glDeleteBuffers(static_cast<GLsizei>(list->size()), list->data());
        });
}

}  // extern "C"
