// The graphics view's cursors, read back from the X server through XFixes while the pointer
// is over the content.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "library/ZemGraphicsView.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"

using namespace zemtest;

namespace {

// Adds nothing to WindowTest but a suite name. The comparator test needs no window and is a plain
// TEST under another name, because GoogleTest fails a suite that mixes TEST and TEST_F.
class GraphicsView : public WindowTest {};

struct CursorSeen {
    std::string name;
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;  // ARGB, premultiplied
};

// Opens a connection of its own, so the test thread does not share the window's. On failure the
// result stays empty, with width 0, and a waitFor loop asks again.
CursorSeen currentCursor()
{
    CursorSeen seen;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return seen;
    if (XFixesCursorImage *image = XFixesGetCursorImage(display)) {
        seen.name = image->name ? image->name : "";
        seen.width = image->width;
        seen.height = image->height;
        seen.xhot = image->xhot;
        seen.yhot = image->yhot;
        seen.pixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->width) * image->height);
        XFree(image);
    }
    XCloseDisplay(display);
    return seen;
}

}  // namespace

TEST_F(GraphicsView, cursorsOverTheContent)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long content = contentXid(window);
    ASSERT_TRUE(waitFor([&] { return windowGeometry(toplevelXid(window)).mapped; }));
    // The server reports the cursor of the window under the pointer, so the pointer must be over
    // the mapped content before anything is read.
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(content) + " 200 200"));
    auto *graphicsWindow = static_cast<ZemGraphicsWindow *>(window);

    // The cursor theme's cursors, by the names the theme files carry.
    struct Named {
        int cursor;
        const char *name;
    } named[] = {{2, "crosshair"}, {3, "grab"}, {4, "grabbing"}, {5, "text"}, {1, "default"}};
    for (const Named &row : named) {
        SCOPED_TRACE(row.name);
        onMain([&] { ZemGraphicsWindow_setCursor(graphicsWindow, row.cursor); });
        EXPECT_TRUE(waitFor([&] { return currentCursor().name == row.name; })) << currentCursor().name;
    }

    // The circle: 48 × 48 with its hot spot at the centre, a translucent white disc.
    onMain([&] { ZemGraphicsWindow_setCursor(graphicsWindow, 6); });
    ASSERT_TRUE(waitFor([&] { return currentCursor().width == 48; }));
    CursorSeen circle = currentCursor();
    EXPECT_EQ(circle.height, 48);
    EXPECT_EQ(circle.xhot, 24);
    EXPECT_EQ(circle.yhot, 24);
    // Row 24, column 24 of a row-major image: index 1176. An opacity of 0.75 gives 0.75 × 255 ≈
    // 191 for alpha, and premultiplied white has that same value in its colour channels instead of
    // 255.
    const unsigned long centre = circle.pixels[24 * 48 + 24];
    EXPECT_NEAR(static_cast<int>((centre >> 24) & 0xff), 191, 2);  // alpha 0.75
    EXPECT_NEAR(static_cast<int>(centre & 0xff), 191, 2);          // white, premultiplied
    EXPECT_EQ(circle.pixels[0], 0u);                               // outside the oval
    // The rim is drawn darker than the fill.
    const unsigned long rim = circle.pixels[24 * 48 + 1];
    // Premultiplied white has blue equal to alpha at any opacity, so blue below alpha means a
    // darker colour, not merely a fainter one.
    EXPECT_GT((rim >> 24) & 0xff, 0u);
    EXPECT_LT(rim & 0xff, (rim >> 24) & 0xff);

    // None: a transparent 1 × 1 cursor.
    onMain([&] { ZemGraphicsWindow_setCursor(graphicsWindow, 0); });
    ASSERT_TRUE(waitFor([&] { return currentCursor().width == 1; }));
    CursorSeen none = currentCursor();
    EXPECT_EQ(none.height, 1);
    ASSERT_EQ(none.pixels.size(), 1u);
    EXPECT_EQ(none.pixels[0] >> 24, 0u);

    // A value outside the table leaves the cursor as it is.
    onMain([&] { ZemGraphicsWindow_setCursor(graphicsWindow, 7); });
    // The width is 1 already, so waiting for it would prove nothing; the empty call gives the main
    // thread another turn before the cursor is read.
    onMain([] {});
    EXPECT_EQ(currentCursor().width, 1);

    closeAndWait(window);
    ZemRelease(window);
}

namespace {

// Guards the records below, which the triggers write and the test reads. Nothing resets them, so
// the expected counts hold for one test; another that uses these triggers must clear them first.
std::mutex seenLock;
std::vector<std::vector<ZemPoint2d>> touchLists;
std::vector<double> zooms;
int swipedLeft = 0, swipedRight = 0, secondTouchTrigger = 0;

void onTouches(ZemList_ZemPoint2d list)
{
    std::lock_guard<std::mutex> guard(seenLock);
    const ZemPoint2d *points = ZemListGetData_ZemPoint2d(list);
    touchLists.emplace_back(points, points + ZemListGetCount_ZemPoint2d(list));
}
void onOtherTouches(ZemList_ZemPoint2d)
{
    std::lock_guard<std::mutex> guard(seenLock);
    ++secondTouchTrigger;
}
void onZoom(double magnification)
{
    std::lock_guard<std::mutex> guard(seenLock);
    zooms.push_back(magnification);
}
void onLeft()
{
    std::lock_guard<std::mutex> guard(seenLock);
    ++swipedLeft;
}
void onRight()
{
    std::lock_guard<std::mutex> guard(seenLock);
    ++swipedRight;
}

}  // namespace

TEST(GraphicsViewTouches, theComparatorOrdersByX)
{
    struct Row {
        float a, b;
        int expected;
    } rows[] = {{0.2f, 0.8f, -1}, {0.8f, 0.2f, 1}, {0.5f, 0.5f, 0}, {0.0f, -0.0f, 0}};
    for (const Row &row : rows) {
        // The y values run against x in the first row and differ in the equal rows, so a result
        // that used y would show.
        const ZemGraphicsViewTouch a{row.a, 0.9f, 1, 1}, b{row.b, 0.1f, 1, 1};
        EXPECT_EQ(ZemGraphicsView_touchComparator(&a, &b), row.expected) << row.a << " vs " << row.b;
    }
}

TEST_F(GraphicsView, touchesPinchesAndSwipesReachTheirTriggers)
{
    Callbacks callbacks;
    ZemWindowOpenGl handle = makeWindow(callbacks);
    ASSERT_NE(handle, nullptr);
    auto *window = static_cast<ZemGraphicsWindow *>(handle);
    // Added twice, kept once.
    ZemGraphicsView_addTouchesMovedTrigger(window, onTouches, onZoom, onLeft, onRight);
    ZemGraphicsView_addTouchesMovedTrigger(window, onTouches, onZoom, onLeft, onRight);
    ZemGraphicsView_addTouchesMovedTrigger(window, onOtherTouches, nullptr, nullptr, nullptr);

    onMain([&] {
        // Two fingers at x 0.8 and 0.2 on a trackpad twice as wide as high; the second at
        // the top edge.
        const ZemGraphicsViewTouch touches[] = {{0.8f, 0.5f, 2, 1}, {0.2f, 1.0f, 2, 1}};
        ZemGraphicsView_fireTouches(window, touches, 2);
        // A magnification of 0 is not delivered: zooms ends up holding 0.25 alone. A swipe of 0
        // likewise counts for neither side.
        ZemGraphicsView_magnify(window, 0);
        ZemGraphicsView_magnify(window, 0.25);
        ZemGraphicsView_swipe(window, 1);
        ZemGraphicsView_swipe(window, 0);
        ZemGraphicsView_swipe(window, -1);
    });
    onMain([] {});  // the deliveries queued above have run
    {
        // The lock is held for this block only. Holding it across a later onMain would block a
        // trigger on seenLock while the test waits for the main thread.
        std::lock_guard<std::mutex> guard(seenLock);
        ASSERT_EQ(touchLists.size(), 1u);
        ASSERT_EQ(touchLists[0].size(), 2u);
        // The touches come out sorted by x, so the second one passed is first. x maps 0..1 to
        // -1..1: 2 × 0.2 - 1 = -0.6. y is also scaled by height over width: (2 × 1.0 - 1) × 1 / 2
        // = 0.5.
        EXPECT_FLOAT_EQ(touchLists[0][0].x, -0.6f);
        EXPECT_FLOAT_EQ(touchLists[0][0].y, 0.5f);
        EXPECT_FLOAT_EQ(touchLists[0][1].x, 0.6f);
        EXPECT_FLOAT_EQ(touchLists[0][1].y, 0.0f);
        EXPECT_EQ(secondTouchTrigger, 1);
        EXPECT_EQ(zooms, std::vector<double>{0.25});
        EXPECT_EQ(swipedLeft, 1);
        EXPECT_EQ(swipedRight, 1);
    }

    // Removed, a function is called no more.
    ZemGraphicsView_removeTouchesMovedTrigger(window, onTouches, onZoom, onLeft, onRight);
    onMain([&] {
        const ZemGraphicsViewTouch touch{0.5f, 0.5f, 1, 1};
        ZemGraphicsView_fireTouches(window, &touch, 1);
        ZemGraphicsView_swipe(window, 1);
    });
    onMain([] {});
    {
        std::lock_guard<std::mutex> guard(seenLock);
        // One removal is enough after the double add. The second trigger's count rising to 2 shows
        // that the touches were delivered, so the unchanged counts are not just a missed event.
        EXPECT_EQ(touchLists.size(), 1u);
        EXPECT_EQ(swipedLeft, 1);
        EXPECT_EQ(secondTouchTrigger, 2);
    }
    closeAndWait(handle);
    ZemRelease(handle);
}

int main(int argc, char **argv)
{
    return windowTestMain(argc, argv);
}
