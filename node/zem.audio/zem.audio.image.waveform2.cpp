#include "node/zem.audio/zem.audio.image.waveform2.h"

#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"
#include "type/ZemCurve.h"
#include "type/ZemReal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

const char *zem_audio_image_waveform2__moduleDetails =
    "{\"title\":\"Make Waveform Image\",\"keywords\":[\"amplitudes\",\"oscilloscope\"],\"version\":\"2.0.0\","
    "\"dependencies\":[\"ZemCurve\"],\"node\":{\"exampleCompositions\":[\"ShowLiveAudio.zem\"]}}";

namespace {

// The largest texture side, read once from the shared context.
int64_t maximumTextureSize()
{
    static const int64_t size = [] {
        int64_t s = 0;
        zem::glPerform([&](ZemGlContextObj ctx) { s = ZemGlContext_getMaximumTextureSize(ctx); });
        return s;
    }();
    return size;
}

// A colour component limited to 0..1, NaN as 0, so that every product below stays a
// finite value within a byte.
float unitComponent(float component)
{
    return component > 0 ? (component < 1 ? component : 1) : 0;
}

ZemColor unitColor(ZemColor color)
{
    return ZemColor{unitComponent(color.r), unitComponent(color.g), unitComponent(color.b), unitComponent(color.a)};
}

// The image's size for the two counts and the settings; false when either has no samples.
bool waveformSize(int64_t previousCount, int64_t currentCount, int64_t height, int64_t maximumHeight, int64_t *W,
                  int64_t *H)
{
    if (previousCount <= 0 || currentCount <= 0)
        return false;
    *W = std::min(previousCount, currentCount);
    *H = std::max<int64_t>(height, 3);
    if (maximumHeight > 0)
        *H = std::min(*H, maximumHeight);
    return true;
}

// The rows a drawing wrote, lowest and highest (none when lowest > highest).
struct RowSpan {
    int64_t lowest = INT64_MAX, highest = -1;
    void add(int64_t a, int64_t b)
    {
        lowest = std::min({lowest, a, b});
        highest = std::max({highest, a, b});
    }
};

// Whether the curve's time over its duration is above 0, as ZemReal_curve finds it before
// it clamps the position: both are whole numbers here, so the quotient's sign is theirs (a
// duration of 0 makes a positive time infinite, a time of 0 a position of 0).
bool curveHasStarted(double time, double duration)
{
    return (time > 0 && duration >= 0) || (time < 0 && duration < 0);
}

// One pixel of the fill colour at the given strength.
uint32_t fillPixelFor(double v, ZemColor fill)
{
    const unsigned char p[4] = {(unsigned char)(v * fill.b), (unsigned char)(v * fill.g), (unsigned char)(v * fill.r),
                                (unsigned char)v};
    uint32_t pixel;
    memcpy(&pixel, p, sizeof pixel);
    return pixel;
}

// Draws into `pixels`, W × H zero-filled pixels; the rows written go into `written`.
void drawInto(unsigned char *pixels, int64_t W, int64_t H, const double *previous, int64_t previousCount,
              const double *current, int64_t currentCount, ZemColor fill, ZemColor line, double syncAmplitude,
              double syncCenter, bool attenuateEnds, RowSpan *written = nullptr)
{
    fill = unitColor(fill);
    line = unitColor(line);
    const int64_t half = (H - 1) / 2;

    // The previous buffer followed by the current one, clamped at both ends.
    auto s = [&](int64_t n) -> double {
        if (n < previousCount)
            return previous[std::max<int64_t>(n, 0)];
        return current[std::min(n - previousCount, currentCount - 1)];
    };
    // A row for a value in −1..1, limited to the image.
    auto row = [&](double v) -> int64_t {
        double r = double(half) * (1 + v);
        if (!(r >= 0))  // below the image, or NaN
            return 0;
        return int64_t(std::min(r, double(H - 1)));
    };

    const int64_t bufferSize = ZemAudioSamples_bufferSize;
    double c = ZemReal_clamp(syncCenter, -1, 1);
    int64_t start = int64_t((c / 2 + 0.5) * double(bufferSize));
    int64_t n = start + 1;
    for (; n < start + bufferSize; ++n)
        if (s(n - 1) < syncAmplitude && s(n) >= syncAmplitude)
            break;
    const int64_t offset = n - start;

    const double peak = double(fill.a) * 255;
    const double lineValue = 255 * double(line.a);
    // Where the curve has not started (time over duration not above 0) it gives the full
    // peak, whatever the time and duration: that pixel is worked out once.
    const uint32_t fullPixel =
        fillPixelFor(ZemReal_curve(0, peak, 0, 1, ZemCurve_Linear, ZemCurveEasing_InOut, ZemLoopType_None), fill);
    RowSpan rows;
    for (int64_t j = 0; j < W; ++j) {
        int64_t i = offset + j;
        double attenuation = 1;
        if (attenuateEnds) {
            double e = 1 - (1 - std::cos(double(j) / double(W) * 2 * 3.141592653589793)) / 2;
            attenuation = 1 - e * e;
        }
        double a = s(i - 1) * attenuation, b = s(i) * attenuation, cc = s(i + 1) * attenuation;
        double lo = std::min({a, b, cc}), hi = std::max({a, b, cc});
        double extreme = b > 0 ? hi : lo;

        // Fill: the full peak from the centre up to the sample's row, then falling to 0 at
        // the row of the extreme (a linear curve, eased in and out, not looped).
        int64_t yb = row(b), ye = row(extreme);
        unsigned char *column = pixels + size_t(j) * 4;
        const size_t stride = size_t(W) * 4;
        auto fillPixel = [&](int64_t k, double time, double duration) {
            uint32_t pixel = fullPixel;
            if (curveHasStarted(time, duration))
                pixel = fillPixelFor(
                    ZemReal_curve(time, peak, 0, duration, ZemCurve_Linear, ZemCurveEasing_InOut, ZemLoopType_None),
                    fill);
            memcpy(column + size_t(k) * stride, &pixel, sizeof pixel);
        };
        if (half < yb) {
            const double duration = double(ye - yb + 1);
            for (int64_t k = half; k <= ye; ++k)
                fillPixel(k, double(k - yb + 1), duration);
            if (half <= ye)
                rows.add(half, ye);
        } else {
            const double duration = double(ye - yb - 1);
            for (int64_t k = half; k >= ye; --k)
                fillPixel(k, double(k - yb - 1), duration);
            if (ye <= half)
                rows.add(ye, half);
        }

        // Line: rising linearly from both ends of the span to the full value in its middle
        // (a linear curve, mirrored), added to what the fill left.
        int64_t ylo = row(lo), yhi = row(hi);
        double duration = double(yhi - ylo) / 2 + 1;
        for (int64_t k = ylo; k <= yhi; ++k) {
            double t = double(k - ylo + 1);
            double v = t <= duration ? lineValue * t / duration : lineValue * (2 - t / duration);
            unsigned char *p = column + size_t(k) * stride;
            auto add = [](unsigned char &channel, double amount) {
                channel = (unsigned char)std::min(255.0, double(channel) + amount);
            };
            add(p[0], v * line.b);
            add(p[1], v * line.g);
            add(p[2], v * line.r);
            add(p[3], v);
        }
        if (ylo <= yhi)
            rows.add(ylo, yhi);
    }
    if (written)
        *written = rows;
}

// Waveform buffers handed back by the images that held them, kept for the next drawing:
// a new 2 MB buffer would cost its page faults every time. Each buffer carries a header in
// front of the pixels: its size, and the bytes its last drawing wrote (the rest are still
// the zeros it was made or cleared with; images only read their buffers). Never destroyed,
// since images may hand buffers back while the process exits.
struct BufferHeader {
    size_t bytes;
    size_t writtenBegin, writtenEnd;
};

struct BufferPool {
    static constexpr size_t header = 32;
    static_assert(sizeof(BufferHeader) <= header);
    static constexpr size_t kept = 4;
    std::mutex lock;
    std::vector<unsigned char *> idle;  // the blocks, header first
};

BufferPool &bufferPool()
{
    static BufferPool *pool = new BufferPool;
    return *pool;
}

BufferHeader *headerOf(unsigned char *pixels)
{
    return reinterpret_cast<BufferHeader *>(pixels - BufferPool::header);
}

// `bytes` zeroed bytes from the pool (or new), to be handed back through recycleBuffer;
// noteWritten records what the drawing then writes.
unsigned char *pooledBuffer(size_t bytes)
{
    BufferPool &pool = bufferPool();
    unsigned char *block = nullptr;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        // The buffer handed back last first: its bytes are the likeliest to be in a cache.
        for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it) {
            if (reinterpret_cast<BufferHeader *>(*it)->bytes == bytes) {
                block = *it;
                pool.idle.erase(std::next(it).base());
                break;
            }
        }
    }
    if (block) {
        auto *h = reinterpret_cast<BufferHeader *>(block);
        if (h->writtenBegin < h->writtenEnd)
            memset(block + BufferPool::header + h->writtenBegin, 0, h->writtenEnd - h->writtenBegin);
    } else {
        block = static_cast<unsigned char *>(calloc(1, BufferPool::header + bytes));
        if (!block)
            return nullptr;
    }
    *reinterpret_cast<BufferHeader *>(block) = BufferHeader{bytes, 0, 0};
    return block + BufferPool::header;
}

// The rows of a W-pixel-wide drawing that were written into a pooled buffer.
void noteWritten(unsigned char *pixels, int64_t W, const RowSpan &rows)
{
    if (rows.lowest > rows.highest)
        return;
    BufferHeader *h = headerOf(pixels);
    h->writtenBegin = size_t(rows.lowest) * size_t(W) * 4;
    h->writtenEnd = std::min(h->bytes, size_t(rows.highest + 1) * size_t(W) * 4);
}

void recycleBuffer(void *pixels)
{
    if (!pixels)
        return;
    unsigned char *block = static_cast<unsigned char *>(pixels) - BufferPool::header;
    BufferPool &pool = bufferPool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.idle.size() < BufferPool::kept) {
            pool.idle.push_back(block);
            return;
        }
    }
    free(block);
}

// What one drawing was made from. Two drawings from the same sample arrays (arrays are not
// changed once made) and the same settings are the same image.
struct DrawnFrom {
    const double *previous = nullptr, *current = nullptr;
    int64_t previousCount = 0, currentCount = 0;
    ZemColor fill{}, line{};
    int64_t height = 0;
    double syncAmplitude = 0, syncCenter = 0;
    bool attenuateEnds = false;

    bool operator==(const DrawnFrom &o) const
    {
        // Settings compared bit for bit: a NaN setting draws the same each time too.
        return previous == o.previous && current == o.current && previousCount == o.previousCount &&
               currentCount == o.currentCount && !memcmp(&fill, &o.fill, sizeof fill) &&
               !memcmp(&line, &o.line, sizeof line) && height == o.height &&
               !memcmp(&syncAmplitude, &o.syncAmplitude, sizeof syncAmplitude) &&
               !memcmp(&syncCenter, &o.syncCenter, sizeof syncCenter) && attenuateEnds == o.attenuateEnds;
    }
};

// The instance data: the previous samples first (as the record the node keeps), then the last
// image and what it was drawn from. Once a buffer of samples has been drawn against itself,
// every further event before the next buffer arrives asks for that same drawing again (the
// composition draws on every `time` event, faster than buffers arrive), and gets the image
// already made. The previous samples are retained throughout, so the arrays compared are
// alive and their addresses are theirs.
struct Instance {
    ZemAudioSamples previous;
    ZemImage lastImage;  // retained, or null
    DrawnFrom lastDrawnFrom;
};

void freeInstance(void *record)
{
    auto *instance = static_cast<Instance *>(record);
    ZemRelease(instance->lastImage);
    free(instance);
}

}  // namespace

extern "C" {

unsigned char *zem_audio_image_waveform2_draw(const double *previous, int64_t previousCount, const double *current,
                                              int64_t currentCount, ZemColor fill, ZemColor line, int64_t height,
                                              double syncAmplitude, double syncCenter, bool attenuateEnds,
                                              int64_t maximumHeight, int64_t *outWidth, int64_t *outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    int64_t W = 0, H = 0;
    // A count of 0 is no samples: nothing to look up, not even the first.
    if (!previous || !current || !waveformSize(previousCount, currentCount, height, maximumHeight, &W, &H))
        return nullptr;
    auto *pixels = static_cast<unsigned char *>(calloc(size_t(W) * size_t(H), 4));
    if (!pixels)
        return nullptr;
    drawInto(pixels, W, H, previous, previousCount, current, currentCount, fill, line, syncAmplitude, syncCenter,
             attenuateEnds);
    *outWidth = W;
    *outHeight = H;
    return pixels;
}

void *zem_audio_image_waveform2__nodeInstanceInit(void)
{
    auto *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
    if (!instance)
        return nullptr;
    ZemRegisterF(instance, freeInstance, "node/zem.audio/zem.audio.image.waveform2", __LINE__, "nodeInstanceInit",
                 "instance");
    instance->previous = ZemAudioSamples_alloc(ZemAudioSamples_bufferSize);
    for (ZemInteger i = 0; i < instance->previous.sampleCount; ++i)
        instance->previous.samples[i] = 0.0;
    ZemAudioSamples_retain(instance->previous);
    return instance;
}

void zem_audio_image_waveform2__nodeInstanceEvent(void **instance, ZemAudioSamples samples, ZemColor fillColor,
                                                  ZemColor lineColor, ZemInteger height, ZemReal syncAmplitude,
                                                  ZemReal syncCenter, ZemBoolean attenuateEnds, ZemImage *image)
{
    if (!instance || !*instance || !samples.samples || samples.sampleCount <= 0)
        return;
    auto *self = static_cast<Instance *>(*instance);
    ZemAudioSamples *previous = &self->previous;
    const DrawnFrom from{previous->samples, samples.samples, previous->sampleCount, samples.sampleCount, fillColor,
                         lineColor, height, syncAmplitude, syncCenter, attenuateEnds != 0};
    if (self->lastImage && from == self->lastDrawnFrom) {
        if (image)
            *image = self->lastImage;
    } else {
        int64_t width = 0, pixelsHigh = 0;
        unsigned char *pixels = nullptr;
        if (previous->samples && waveformSize(previous->sampleCount, samples.sampleCount, height,
                                              maximumTextureSize(), &width, &pixelsHigh))
            pixels = pooledBuffer(size_t(width) * size_t(pixelsHigh) * 4);
        if (pixels) {
            RowSpan written;
            drawInto(pixels, width, pixelsHigh, previous->samples, previous->sampleCount, samples.samples,
                     samples.sampleCount, fillColor, lineColor, syncAmplitude, syncCenter, attenuateEnds != 0,
                     &written);
            noteWritten(pixels, width, written);
            ZemImage made = ZemImage_makeFromBuffer(pixels, GL_BGRA, uint64_t(width), uint64_t(pixelsHigh),
                                                    ZemImageColorDepth_8bpc, recycleBuffer);
            if (!made)
                recycleBuffer(pixels);  // no image took the buffer
            ZemRetain(made);
            ZemRelease(self->lastImage);
            self->lastImage = made;
            self->lastDrawnFrom = from;
            if (image)
                *image = made;
        }
    }
    ZemAudioSamples_retain(samples);
    ZemAudioSamples_release(*previous);
    *previous = samples;
}

void zem_audio_image_waveform2__nodeInstanceFini(void **instance)
{
    if (!instance || !*instance)
        return;
    auto *self = static_cast<Instance *>(*instance);
    ZemAudioSamples_release(self->previous);
    ZemRelease(self->lastImage);
    self->lastImage = nullptr;
}

}  // extern "C"
