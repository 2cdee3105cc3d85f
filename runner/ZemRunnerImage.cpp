#include "runner/ZemRunnerImage.h"

#include "platform/ZemHeap.h"
#include "platform/ZemSurface.h"

#include <json-c/json.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

bool readMember(json_object *js, const char *key, int64_t *value)
{
    json_object *member = nullptr;
    if (!json_object_object_get_ex(js, key, &member) || !json_object_is_type(member, json_type_int))
        return false;
    *value = json_object_get_int64(member);
    return true;
}

// One row of a shared frame (blue, green, red, alpha) as RGBA: whole pixels are moved as
// words, blue and red swap places, green and alpha stay. Written so that the compiler
// vectorises it, and built for AVX2 too where the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_ADDRESS__) &&           \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void swizzleRow(const unsigned char *__restrict from, unsigned char *__restrict to, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        uint32_t p;
        memcpy(&p, from + x * 4, 4);
        p = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
        memcpy(to + x * 4, &p, 4);
    }
}

// One frame's copy: its rows in bands that whoever is free takes, one at a time.
struct FrameCopy {
    const unsigned char *bgra;  // the surface's pixels, row 0 the bottom row
    size_t stride;
    unsigned char *rgba;  // top row first
    uint32_t width, height;
    uint32_t bands;
    std::atomic<uint32_t> next{0};

    static constexpr uint32_t rowsPerBand = 32;

    // Copies bands until none is left.
    void work()
    {
        for (uint32_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            const uint32_t first = band * rowsPerBand, last = std::min(height, first + rowsPerBand);
            for (uint32_t y = first; y < last; ++y)
                swizzleRow(bgra + static_cast<size_t>(height - 1 - y) * stride, rgba + static_cast<size_t>(y) * width * 4,
                           width);
        }
    }
};

// A large frame is copied by the caller and a few helper threads together: one thread
// cannot draw the memory's bandwidth. The caller takes bands too, so a helper that is slow
// to wake (a busy machine) only leaves more of them to the caller; it waits for none that
// no one started. Helpers are made at the first large frame and live as long as the process.
class FrameCopiers {
public:
    static FrameCopiers &shared()
    {
        static FrameCopiers *copiers = new FrameCopiers();  // immortal: its threads never stop
        return *copiers;
    }

    void copy(FrameCopy &frame)
    {
        // One frame at a time is shared out; a frame read meanwhile on another thread is
        // copied by its caller alone.
        std::unique_lock<std::mutex> sharing(sharing_, std::try_to_lock);
        if (!sharing) {
            frame.work();
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!started_)
            start();
        current_ = &frame;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        frame.work();
        lock.lock();
        current_ = nullptr;  // helpers that come now find nothing
        done_.wait(lock, [this] { return working_ == 0; });
    }

private:
    void start()
    {
        started_ = true;
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned helpers = cores > 1 ? std::min(3u, cores - 1) : 0;
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error &) {
                break;  // the caller copies alone
            }
        }
    }

    void serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            FrameCopy *frame = current_;
            if (!frame)
                continue;
            ++working_;
            lock.unlock();
            frame->work();
            lock.lock();
            if (--working_ == 0)
                done_.notify_all();
        }
    }

    std::mutex sharing_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_, done_;
    bool started_ = false;
    FrameCopy *current_ = nullptr;
    uint64_t generation_ = 0;
    unsigned working_ = 0;
};

// Frames smaller than this are copied by the caller alone: they stay in the caches, where one
// thread copies fast enough, and waking helpers costs more than they save.
constexpr size_t sharedCopyPixels = 1024 * 1024;

}  // namespace

extern "C" {

bool ZemRunnerImage_readInterprocessJsonInto(const char *json, unsigned char **rgba, size_t *capacity,
                                             uint64_t *pixelsWide, uint64_t *pixelsHigh)
{
    if (pixelsWide)
        *pixelsWide = 0;
    if (pixelsHigh)
        *pixelsHigh = 0;
    if (!rgba || !capacity) {
        ZemUserLog("Error: no buffer to read a frame into.");
        return false;
    }
    json_object *js = json ? json_tokener_parse(json) : nullptr;
    int64_t id = 0, width = 0, height = 0;
    const bool named = js && json_object_is_type(js, json_type_object) && readMember(js, "ioSurface", &id) &&
                       readMember(js, "pixelsWide", &width) && readMember(js, "pixelsHigh", &height);
    json_object_put(js);
    if (!named || id <= 0 || id > UINT32_MAX || width <= 0 || height <= 0) {
        ZemUserLog("Error: the text names no shared image.");
        return false;
    }
    ZemSurfaceRef surface = ZemSurface_lookup(static_cast<ZemSurfaceId>(id));
    if (!surface) {
        ZemUserLog("Error: IOSurfaceLookup(%u) failed.", static_cast<unsigned>(id));
        return false;
    }
    bool read = false;
    const uint32_t w = ZemSurface_getWidth(surface), h = ZemSurface_getHeight(surface);
    const size_t size = static_cast<size_t>(w) * h * 4;
    if (w != static_cast<uint64_t>(width) || h != static_cast<uint64_t>(height)) {
        ZemUserLog("Error: surface %u is %ux%u, not %lldx%lld.", static_cast<unsigned>(id), w, h,
                   static_cast<long long>(width), static_cast<long long>(height));
    } else if (!*rgba || *capacity < size) {
        // Grown only when too small: a reader that reads frame after frame keeps its pages.
        auto *grown = static_cast<unsigned char *>(malloc(size));
        if (grown) {
            free(*rgba);
            *rgba = grown;
            *capacity = size;
        } else {
            ZemUserLog("Error: out of memory for a %ux%u frame.", w, h);
        }
    }
    if (w == static_cast<uint64_t>(width) && h == static_cast<uint64_t>(height) && *rgba && *capacity >= size) {
        // The surface's row 0 is the bottom row.
        const auto *bgra = static_cast<const unsigned char *>(ZemSurface_getBaseAddress(surface));
        const size_t stride = ZemSurface_getBytesPerRow(surface);
        FrameCopy frame{bgra, stride, *rgba, w, h, (h + FrameCopy::rowsPerBand - 1) / FrameCopy::rowsPerBand};
        if (static_cast<size_t>(w) * h >= sharedCopyPixels)
            FrameCopiers::shared().copy(frame);
        else
            frame.work();
        if (pixelsWide)
            *pixelsWide = w;
        if (pixelsHigh)
            *pixelsHigh = h;
        read = true;
    }
    ZemSurface_signal(surface);
    ZemSurface_release(surface);
    return read;
}

unsigned char *ZemRunnerImage_readInterprocessJson(const char *json, uint64_t *pixelsWide, uint64_t *pixelsHigh)
{
    unsigned char *rgba = nullptr;
    size_t capacity = 0;
    if (!ZemRunnerImage_readInterprocessJsonInto(json, &rgba, &capacity, pixelsWide, pixelsHigh)) {
        free(rgba);
        return nullptr;
    }
    return rgba;
}

bool ZemRunnerImage_writePng(const char *path, const unsigned char *rgba, uint64_t pixelsWide, uint64_t pixelsHigh)
{
    if (!path || !rgba || !pixelsWide || !pixelsHigh || pixelsWide > 0x7fffffff || pixelsHigh > 0x7fffffff) {
        ZemUserLog("Error: nothing to write as PNG.");
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixelsWide);
    image.height = static_cast<png_uint_32>(pixelsHigh);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path, 0, rgba, 0, nullptr)) {
        ZemUserLog("Error: couldn't write %s: %s", path, image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ZemRunnerImage_writeInterprocessJsonAsPng(const char *json, const char *path)
{
    uint64_t w = 0, h = 0;
    unsigned char *rgba = ZemRunnerImage_readInterprocessJson(json, &w, &h);
    const bool written = rgba && ZemRunnerImage_writePng(path, rgba, w, h);
    free(rgba);
    return written;
}

}  // extern "C"
