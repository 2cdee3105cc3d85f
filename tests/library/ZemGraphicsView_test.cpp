// The graphics view's cursors, read back from the X server through XFixes while the pointer
// is over the content.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "library/support/ZemGraphicsWindowTestSupport.h"

using namespace zemtest;

namespace {

class GraphicsView : public WindowTest {};

struct CursorSeen {
    std::string name;
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;  // ARGB, premultiplied
};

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
    int status = -1;
    runCommand("xdotool mousemove --window " + std::to_string(content) + " 200 200", &status);
    ASSERT_EQ(status, 0);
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
    const unsigned long centre = circle.pixels[24 * 48 + 24];
    EXPECT_NEAR(static_cast<int>((centre >> 24) & 0xff), 191, 2);  // alpha 0.75
    EXPECT_NEAR(static_cast<int>(centre & 0xff), 191, 2);          // white, premultiplied
    EXPECT_EQ(circle.pixels[0], 0u);                                // outside the oval
    // The rim is drawn darker than the fill.
    const unsigned long rim = circle.pixels[24 * 48 + 1];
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
    onMain([] {});
    EXPECT_EQ(currentCursor().width, 1);

    closeAndWait(window);
    ZemRelease(window);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return runWindowTests({.width = 1280, .height = 1024});
}
