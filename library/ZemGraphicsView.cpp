// The content view of a graphics window: the viewport its layer draws in, and the cursor
// shown over the content.
#include <algorithm>
#include <cmath>
#include <vector>

#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemHeap.h"

extern "C" const char *ZemGraphicsView__moduleDetails;
const char *ZemGraphicsView__moduleDetails = "{\"title\":\"ZemGraphicsView\",\"dependencies\":[\"ZemGraphicsLayer\"]}";

namespace {

constexpr int circleSize = 48;

// The circle cursor: an oval inset by 1 point, filled white at alpha 0.75, then stroked
// black at alpha 0.15 (one point wide), as premultiplied B, G, R, A bytes, rows top first.
// Coverage is sampled 4 × 4 per pixel.
const std::vector<uint8_t> &circleImage()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> image(circleSize * circleSize * 4);
        const double centre = circleSize / 2.0, radius = circleSize / 2.0 - 1;
        for (int row = 0; row < circleSize; ++row)
            for (int column = 0; column < circleSize; ++column) {
                double fill = 0, stroke = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double x = column + (sx + 0.5) / 4 - centre, y = row + (sy + 0.5) / 4 - centre;
                        const double d = std::sqrt(x * x + y * y);
                        if (d <= radius)
                            fill += 1.0 / 16;
                        if (std::fabs(d - radius) <= 0.5)
                            stroke += 1.0 / 16;
                    }
                // White at 0.75 × fill coverage, then black at 0.15 × stroke coverage over it.
                const double fillAlpha = 0.75 * fill, strokeAlpha = 0.15 * stroke;
                const double alpha = strokeAlpha + fillAlpha * (1 - strokeAlpha);
                const double white = fillAlpha * (1 - strokeAlpha);  // premultiplied grey level
                uint8_t *p = &image[(static_cast<size_t>(row) * circleSize + column) * 4];
                const auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
                p[0] = p[1] = p[2] = byte(white);
                p[3] = byte(alpha);
            }
        return image;
    }();
    return pixels;
}

}  // namespace

ZemGraphicsView::ZemGraphicsView(ZemGraphicsWindow *window) : window(window)
{
    // Until the first frame, the viewport is the view's frame.
    const zem::internal::Rect content = window->currentContentRect();
    viewport = {0, 0, content.width, content.height};
}

zem::internal::Rect ZemGraphicsView::getViewport() const
{
    std::lock_guard<std::mutex> lock(viewportLock);
    return viewport;
}

void ZemGraphicsView::setViewport(const zem::internal::Rect &value)
{
    std::lock_guard<std::mutex> lock(viewportLock);
    viewport = value;
}

void ZemGraphicsView::resetCursorRects()
{
    ZemNativeWindow *native = window->native;
    switch (window->cursor) {
    case 0: {
        static const uint8_t transparent[4] = {0, 0, 0, 0};
        ZemNativeWindow_setCursorImage(native, transparent, 1, 1, 0, 0);
        break;
    }
    case 1: ZemNativeWindow_setCursorNamed(native, "default"); break;
    case 2: ZemNativeWindow_setCursorNamed(native, "crosshair"); break;
    case 3: ZemNativeWindow_setCursorNamed(native, "grab"); break;
    case 4: ZemNativeWindow_setCursorNamed(native, "grabbing"); break;
    case 5: ZemNativeWindow_setCursorNamed(native, "text"); break;
    case 6:
        ZemNativeWindow_setCursorImage(native, circleImage().data(), circleSize, circleSize, circleSize / 2,
                                       circleSize / 2);
        break;
    default: break;  // no cursor of ours: the cursor stays as it is
    }
}
