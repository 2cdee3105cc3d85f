// The content view of a graphics window: the viewport its layer draws in, and the cursor
// shown over the content.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "library/ZemGraphicsView.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemHeap.h"

// Holds the viewport of a graphics window's content, sets the cursor shown over it, and passes
// touches, pinches and swipes on to registered trigger functions. Adding, removing and firing
// triggers are all posted as work items on the main queue, so the trigger sets need no lock, while
// the viewport has a mutex of its own. Each work item carries a shared flag telling whether the
// window still exists and tests it before following the window pointer, so an item may outlast its
// window. The circle cursor's pixels are computed on first use and then kept.
const char *ZemGraphicsView__moduleDetails = "{\"title\":\"ZemGraphicsView\",\"dependencies\":[\"ZemGraphicsLayer\"]}";

namespace {

constexpr int circleSize = 48;

// The circle cursor: an oval inset by 1 point, filled white at alpha 0.75, then stroked
// black at alpha 0.15 (one point wide), as premultiplied B, G, R, A bytes, rows top first.
// Coverage is sampled 4 × 4 per pixel.
void addOnce(std::vector<void *> &set, void *function)
{
    // Null is skipped so that a caller can register just some of the four functions; a function
    // already present keeps its place, and triggers are later called in the order they were added.
    if (function && std::find(set.begin(), set.end(), function) == set.end())
        set.push_back(function);
}

void removeAll(std::vector<void *> &set, void *function)
{
    // A function that is not in the set leaves it unchanged, and the remaining ones keep their
    // order.
    set.erase(std::remove(set.begin(), set.end(), function), set.end());
}

// Runs `work` later on the main queue with the window's view, unless the window has closed
// or gone by then.
template <typename F>
void onMainQueue(ZemGraphicsWindow *window, F work)
{
    struct Item {
        ZemGraphicsWindow *window;
        std::shared_ptr<bool> alive;
        F work;
    };
    // The item copies the shared pointer, not just the flag's value, so the flag can still be read
    // after the window is deleted.
    auto *item = new Item{window, window->alive, std::move(work)};
    ZemDispatch_async(ZemDispatchQueue_getMain(), item, [](void *context) {
        // Taking ownership first frees the item on each path, also when the window is gone and the
        // work is skipped.
        std::unique_ptr<Item> item(static_cast<Item *>(context));
        // The order matters: `window` may be dangling, so it must not be dereferenced until
        // `alive` has proved true.
        if (*item->alive && !item->window->isClosed && item->window->view)
            item->work(*item->window->view);
    });
}

const std::vector<uint8_t> &circleImage()
{
    // A function-local static is initialised once, even if several threads arrive together, and
    // later calls return the same bytes.
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> image(circleSize * circleSize * 4);
        // With a size of 48 the centre is 24 and the radius 23, which leaves the 1-point inset.
        const double centre = circleSize / 2.0, radius = circleSize / 2.0 - 1;
        for (int row = 0; row < circleSize; ++row)
            for (int column = 0; column < circleSize; ++column) {
                double fill = 0, stroke = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        // Samples sit at the middle of each quarter pixel: in column 0 the first
                        // is at 0.125, so x = 0.125 − 24 = −23.875 from the centre.
                        const double x = column + (sx + 0.5) / 4 - centre, y = row + (sy + 0.5) / 4 - centre;
                        const double d = std::sqrt(x * x + y * y);
                        if (d <= radius)
                            fill += 1.0 / 16;
                        // The stroke straddles the edge, from distance 22.5 to 23.5, so its inner
                        // half lies over the fill and its outer half over nothing.
                        if (std::fabs(d - radius) <= 0.5)
                            stroke += 1.0 / 16;
                    }
                // White at 0.75 × fill coverage, then black at 0.15 × stroke coverage over it.
                const double fillAlpha = 0.75 * fill, strokeAlpha = 0.15 * stroke;
                // Source-over blending. Fill only gives alpha 0.75 and white 0.75, so all four
                // bytes are 191; full fill under full stroke gives alpha 0.15 + 0.75 × 0.85 =
                // 0.7875 (201) and white 0.6375 (163).
                const double alpha = strokeAlpha + fillAlpha * (1 - strokeAlpha);
                const double white = fillAlpha * (1 - strokeAlpha);  // premultiplied grey level
                uint8_t *p = &image[(static_cast<size_t>(row) * circleSize + column) * 4];
                const auto byte = [](double v) {
                    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                };
                // The image is grey, so one value serves B, G and R; it never exceeds alpha, as
                // premultiplied pixels require.
                p[0] = p[1] = p[2] = byte(white);
                p[3] = byte(alpha);
            }
        return image;
    }();
    return pixels;
}

}  // namespace

// Reads the content rectangle through the native window, so `window->native` must be set before
// the view is made.
ZemGraphicsView::ZemGraphicsView(ZemGraphicsWindow *window) : window(window)
{
    // Until the first frame, the viewport is the view's frame.
    const zem::internal::Rect content = window->currentContentRect();
    viewport = {0, 0, content.width, content.height};
}

zem::internal::Rect ZemGraphicsView::getViewport() const
{
    // The rectangle is copied out under the lock, so a reader never gets an x from one viewport
    // and a width from another.
    std::lock_guard<std::mutex> lock(viewportLock);
    return viewport;
}

void ZemGraphicsView::setViewport(const zem::internal::Rect &value)
{
    std::lock_guard<std::mutex> lock(viewportLock);
    viewport = value;
}

// Passes the stored cursor number to the native window, which must still exist;
// `ZemGraphicsWindow_setCursor` therefore skips this call once the window is closed.
void ZemGraphicsView::resetCursorRects()
{
    ZemNativeWindow *native = window->native;
    switch (window->cursor) {
    case 0: {
        // Cursor 0 hides the pointer by showing a single fully transparent pixel.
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
        // The hot spot is (24, 24), the middle of the circle, so the circle surrounds the point it
        // marks.
        ZemNativeWindow_setCursorImage(native, circleImage().data(), circleSize, circleSize, circleSize / 2,
                                       circleSize / 2);
        break;
    default: break;  // no cursor of ours: the cursor stays as it is
    }
}

extern "C" {

int ZemGraphicsView_touchComparator(const void *a, const void *b)
{
    const float x = static_cast<const ZemGraphicsViewTouch *>(a)->normalizedX;
    // `y` is the second touch's horizontal position, not a vertical one. Equal values give 0, and
    // so does a NaN on either side, since both comparisons are then false.
    const float y = static_cast<const ZemGraphicsViewTouch *>(b)->normalizedX;
    return x < y ? -1 : x > y ? 1 : 0;
}

void ZemGraphicsView_getViewport(ZemGraphicsWindow *window, double *x, double *y, double *width, double *height)
{
    // One snapshot feeds all four outputs so that they belong together; any output pointer may be
    // null.
    const zem::internal::Rect v = window && window->view ? window->view->getViewport() : zem::internal::Rect{};
    if (x)
        *x = v.x;
    if (y)
        *y = v.y;
    if (width)
        *width = v.width;
    if (height)
        *height = v.height;
}

void ZemGraphicsView_addTouchesMovedTrigger(ZemGraphicsWindow *window, ZemGraphicsViewTouchesTrigger touches,
                                            ZemGraphicsViewZoomedTrigger zoomed,
                                            ZemGraphicsViewSwipedTrigger swipedLeft,
                                            ZemGraphicsViewSwipedTrigger swipedRight)
{
    if (!window)
        return;
    onMainQueue(window, [=](ZemGraphicsView &view) {
        // Functions are stored as `void *` and cast back to the type that belongs to their set
        // when fired, so each must go into the matching set.
        addOnce(view.touchTriggers, reinterpret_cast<void *>(touches));
        addOnce(view.zoomedTriggers, reinterpret_cast<void *>(zoomed));
        addOnce(view.swipedLeftTriggers, reinterpret_cast<void *>(swipedLeft));
        addOnce(view.swipedRightTriggers, reinterpret_cast<void *>(swipedRight));
    });
}

void ZemGraphicsView_removeTouchesMovedTrigger(ZemGraphicsWindow *window, ZemGraphicsViewTouchesTrigger touches,
                                               ZemGraphicsViewZoomedTrigger zoomed,
                                               ZemGraphicsViewSwipedTrigger swipedLeft,
                                               ZemGraphicsViewSwipedTrigger swipedRight)
{
    if (!window)
        return;
    // Removal is deferred too: a function can still be called after this returns, until the work
    // item has run.
    onMainQueue(window, [=](ZemGraphicsView &view) {
        removeAll(view.touchTriggers, reinterpret_cast<void *>(touches));
        removeAll(view.zoomedTriggers, reinterpret_cast<void *>(zoomed));
        removeAll(view.swipedLeftTriggers, reinterpret_cast<void *>(swipedLeft));
        removeAll(view.swipedRightTriggers, reinterpret_cast<void *>(swipedRight));
    });
}

void ZemGraphicsView_fireTouches(ZemGraphicsWindow *window, const ZemGraphicsViewTouch *touches, size_t count)
{
    // A count of 0 is accepted even with null touches, and the triggers then receive an empty
    // list.
    if (!window || (count && !touches))
        return;
    std::vector<ZemGraphicsViewTouch> sorted(touches, touches + count);
    // The stable sort keeps touches with equal x in the order they were given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ZemGraphicsViewTouch &a, const ZemGraphicsViewTouch &b) {
        return ZemGraphicsView_touchComparator(&a, &b) < 0;
    });
    ZemList_ZemPoint2d list = ZemListCreateWithCount_ZemPoint2d(sorted.size(), ZemPoint2d{});
    ZemPoint2d *points = ZemListGetData_ZemPoint2d(list);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const ZemGraphicsViewTouch &t = sorted[i];
        points[i].x = 2 * t.normalizedX - 1;
        // Both axes are scaled in units of half the trackpad's width, which keeps distances in
        // proportion: on a 100 × 80 trackpad, (0.75, 0.75) becomes (0.5, 0.5 × 80 ÷ 100 = 0.4).
        points[i].y = (2 * t.normalizedY - 1) * t.deviceHeight / t.deviceWidth;
    }
    // The list is held while the work item waits and the triggers run; a trigger that keeps
    // it retains it.
    ZemRetain(list);
    struct Fire {
        ZemGraphicsWindow *window;
        std::shared_ptr<bool> alive;
        ZemList_ZemPoint2d list;
    };
    // `onMainQueue` does not fit here, because it drops its work when the window is gone, whereas
    // the list has to be released in that case as well.
    ZemDispatch_async(ZemDispatchQueue_getMain(), new Fire{window, window->alive, list}, [](void *context) {
        std::unique_ptr<Fire> fire(static_cast<Fire *>(context));
        if (*fire->alive && !fire->window->isClosed && fire->window->view)
            for (void *function : std::vector<void *>(fire->window->view->touchTriggers))
                reinterpret_cast<ZemGraphicsViewTouchesTrigger>(function)(fire->list);
        // Outside the check on purpose: it balances the retain above whether or not a trigger ran.
        ZemRelease(fire->list);
    });
}

void ZemGraphicsView_magnify(ZemGraphicsWindow *window, double magnification)
{
    if (!window || magnification == 0)
        return;
    onMainQueue(window, [magnification](ZemGraphicsView &view) {
        // The loop runs over a copy of the set, so a change to the set during a trigger cannot
        // disturb the iteration.
        for (void *function : std::vector<void *>(view.zoomedTriggers))
            reinterpret_cast<ZemGraphicsViewZoomedTrigger>(function)(magnification);
    });
}

void ZemGraphicsView_swipe(ZemGraphicsWindow *window, double deltaX)
{
    if (!window || deltaX == 0)
        return;
    onMainQueue(window, [deltaX](ZemGraphicsView &view) {
        // The set is chosen and read when the item runs, not when the swipe is reported: a delta
        // of 3 calls the left triggers, −3 the right ones.
        for (void *function : std::vector<void *>(deltaX > 0 ? view.swipedLeftTriggers : view.swipedRightTriggers))
            reinterpret_cast<ZemGraphicsViewSwipedTrigger>(function)();
    });
}

}  // extern "C"
