#include "library/ZemImageTextCache.h"

#include "library/ZemImageText.h"
#include "library/ZemImageText_internal.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A less-than for floats that is a strict weak order even with NaN (NaN after every
// number, equal to itself), so that no value can break the map's ordering.
bool floatLess(double a, double b)
{
    bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn)
        return !an && bn;
    return a < b;
}

// The font part of a key. Copies retain the font's name; destruction releases it.
struct ZemFontClass {
    ZemFont font;
    float backingScaleFactor, verticalScale, rotation, wrapWidth;

    ZemFontClass(ZemFont f, float s, float v, float r, float w)
        : font(f), backingScaleFactor(s), verticalScale(v), rotation(r), wrapWidth(w)
    {
        ZemFont_retain(font);
    }
    ZemFontClass(const ZemFontClass &o)
        : font(o.font), backingScaleFactor(o.backingScaleFactor), verticalScale(o.verticalScale), rotation(o.rotation),
          wrapWidth(o.wrapWidth)
    {
        ZemFont_retain(font);
    }
    ZemFontClass &operator=(const ZemFontClass &) = delete;
    ~ZemFontClass() { ZemFont_release(font); }

    // Every field of the font in a fixed order, then the four floats.
    bool operator<(const ZemFontClass &o) const
    {
        int names = strcmp(font.fontName ? font.fontName : "", o.font.fontName ? o.font.fontName : "");
        if (names != 0)
            return names < 0;
        const double mine[] = {font.pointSize,
                               double(font.underline != 0),
                               font.color.r,
                               font.color.g,
                               font.color.b,
                               font.color.a,
                               double(font.alignment),
                               font.characterSpacing,
                               font.lineSpacing,
                               backingScaleFactor,
                               verticalScale,
                               rotation,
                               wrapWidth};
        const double theirs[] = {o.font.pointSize,
                                 double(o.font.underline != 0),
                                 o.font.color.r,
                                 o.font.color.g,
                                 o.font.color.b,
                                 o.font.color.a,
                                 double(o.font.alignment),
                                 o.font.characterSpacing,
                                 o.font.lineSpacing,
                                 o.backingScaleFactor,
                                 o.verticalScale,
                                 o.rotation,
                                 o.wrapWidth};
        for (size_t i = 0; i < sizeof mine / sizeof mine[0]; ++i) {
            if (floatLess(mine[i], theirs[i]))
                return true;
            if (floatLess(theirs[i], mine[i]))
                return false;
        }
        return false;
    }
};

struct Entry {
    ZemImage image;
    ZemPoint2d corners[4];
    double lastUse;
};

using Key = std::pair<std::string, ZemFontClass>;

struct Cache {
    ZemDispatchSemaphore semaphore = ZemDispatchSemaphore_create(1);
    std::map<Key, Entry> entries;
    ZemDispatchTimer timer = nullptr;
};

Cache *cache = nullptr;  // made at the first text that gets past the checks
// The record once finalised, kept (and reachable) for late callers.
[[gnu::used]] Cache *finalisedCache = nullptr;
ZemDispatchOnce cacheOnce = ZEM_DISPATCH_ONCE_INIT;

void lock()
{
    ZemDispatchSemaphore_wait(cache->semaphore, ZEM_DISPATCH_TIME_FOREVER);
}

void unlock()
{
    ZemDispatchSemaphore_signal(cache->semaphore);
}

void sweep(double olderThan)
{
    if (!cache)
        return;
    std::vector<ZemImage> unused;
    lock();
    double now = ZemLogGetTime();
    for (auto it = cache->entries.begin(); it != cache->entries.end();) {
        if (now - it->second.lastUse > olderThan) {
            unused.push_back(it->second.image);
            it = cache->entries.erase(it);
        } else {
            ++it;
        }
    }
    unlock();
    for (ZemImage image : unused)
        ZemRelease(image);
}

void makeCache(void *)
{
    cache = new Cache();
    cache->timer = ZemDispatchTimer_create(ZemDispatchQueue_getGlobal(), nullptr, [](void *) { sweep(1.0); });
    ZemDispatchTimer_set(cache->timer, ZEM_DISPATCH_TIME_NOW, 1.0, 1.0);
    ZemDispatchTimer_resume(cache->timer);
}

// Renders without the cache: the image (no reference held) and its corners, or null.
ZemImage render(ZemText text, ZemFont font, float s, float v, float r, float w, ZemPoint2d corners[4])
{
    ZemImageTextData data = ZemImageTextData_make();
    ZemRetain(data);
    ZemImageTextTransform transform;
    ZemImageTextLines lines = ZemImageText_createCTLines(text, font, s, v, r, w, false, data, &transform);
    ZemImage image = nullptr;
    uint64_t width = uint64_t(data->width), height = uint64_t(data->height);
    if (lines && width > 0 && height > 0 && width < (1u << 15) && height < (1u << 15)) {
        auto *pixels = static_cast<unsigned char *>(calloc(size_t(width * height), 4));
        if (pixels) {
            for (int k = 0; k < 4; ++k)
                corners[k] = data->transformedCorners[k];
            ZemImageTextLines_draw(lines, data, font, r, transform, pixels);
            image = ZemImage_makeFromBuffer(pixels, GL_BGRA, width, height, ZemImageColorDepth_8bpc, free);
            if (!image)
                free(pixels);  // a buffer that made no image is still ours
        }
    } else if (lines) {
        ZemUserLog("Error: a text image of %llu x %llu pixels cannot be made.", (unsigned long long)width,
                   (unsigned long long)height);
    }
    ZemImageTextLines_free(lines);
    ZemRelease(data);
    return image;
}

bool exiting = false;

struct Finaliser {
    ~Finaliser()
    {
        exiting = true;
        ZemImageTextCache_fini();
    }
};

}  // namespace

extern "C" {

ZemImage ZemImage_makeText(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale, float rotation,
                           float wrapWidth, ZemPoint2d *outCorners)
{
    if (ZemText_isEmpty(text) || !(verticalScale >= 0.00001) || !std::isfinite(backingScaleFactor) ||
        !(backingScaleFactor > 0) || !std::isfinite(rotation) ||
        !zem::internal::textSizeCanBeLaidOut(font.pointSize, backingScaleFactor, __func__))
        return nullptr;
    ZemDispatch_once(&cacheOnce, nullptr, makeCache);
    if (!cache)
        return nullptr;  // finalised

    Key key(text, ZemFontClass(font, backingScaleFactor, verticalScale, rotation, wrapWidth));
    lock();
    auto found = cache->entries.find(key);
    if (found != cache->entries.end()) {
        if (outCorners)
            std::copy(found->second.corners, found->second.corners + 4, outCorners);
        found->second.lastUse = ZemLogGetTime();
        ZemImage image = found->second.image;
        unlock();
        return image;
    }
    unlock();

    ZemPoint2d corners[4] = {};
    ZemImage image = render(text, font, backingScaleFactor, verticalScale, rotation, wrapWidth, corners);
    if (!image)
        return nullptr;
    lock();
    auto [it, inserted] = cache->entries.emplace(key, Entry{image, {}, ZemLogGetTime()});
    if (inserted) {
        ZemRetain(image);
        std::copy(corners, corners + 4, it->second.corners);
    } else {
        // Another thread rendered the same text meanwhile: keep its image.
        ZemRetain(image);
        ZemRelease(image);
        image = it->second.image;
        it->second.lastUse = ZemLogGetTime();
    }
    if (outCorners)
        std::copy(it->second.corners, it->second.corners + 4, outCorners);
    unlock();
    return image;
}

ZemRectangle ZemImage_getTextRectangle(ZemText text, ZemFont font, float backingScaleFactor, float verticalScale,
                                       float rotation, float wrapWidth)
{
    ZemPoint2d c[4];
    if (!ZemImage_makeText(text, font, backingScaleFactor, verticalScale, rotation, wrapWidth, c))
        return ZemRectangle_make(0, 0, 0, 0);
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const ZemPoint2d &p : c) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return ZemRectangle_make(0, 0, maxX - minX, maxY - minY);
}

size_t ZemImageTextCache_getCount(void)
{
    if (!cache)
        return 0;
    lock();
    size_t count = cache->entries.size();
    unlock();
    return count;
}

void ZemImageTextCache_sweep(double seconds)
{
    sweep(seconds);
}

void ZemImageTextCache_preinit(void)
{
    // The cache (and its timer) does not exist until the first text is drawn.
}

void ZemImageTextCache_fini(void)
{
    if (!cache)
        return;
    // Once cancelling returns, no sweep runs or will run.
    ZemDispatchTimer_cancel(cache->timer);
    ZemDispatchTimer_release(cache->timer);
    cache->timer = nullptr;
    lock();
    std::vector<ZemImage> images;
    for (auto &[key, entry] : cache->entries)
        images.push_back(entry.image);
    cache->entries.clear();
    unlock();
    // At process exit the GL context may already be gone, so the textures go with the
    // process; called earlier, the images are released.
    if (!exiting)
        for (ZemImage image : images)
            ZemRelease(image);
    finalisedCache = cache;  // the record itself stays: late callers find no cache
    cache = nullptr;
}

}  // extern "C"

// Bracket the cache's life with the module's own initialiser and finaliser.
static const int textCachePreinit = (ZemImageTextCache_preinit(), 0);
static Finaliser textCacheFinaliser;
