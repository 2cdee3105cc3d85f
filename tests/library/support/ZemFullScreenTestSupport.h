// Helpers for tests of full screen: the state as the window and the screen show it.
#pragma once

#include <string>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"

namespace zemtest {

inline ZemGraphicsWindow *graphicsWindowOf(ZemWindowOpenGl window)
{
    return static_cast<ZemGraphicsWindow *>(window);
}

// The title of the View menu's full-screen item ("" without menus).
inline std::string fullScreenItemTitle(ZemWindowOpenGl window)
{
    std::string title;
    onMain([&] {
        ZemGraphicsWindow *w = graphicsWindowOf(window);
        if (!w->menu)
            return;
        for (const zem::internal::MenuItem &top : *w->menu)
            if (top.tag == 1000)
                for (const zem::internal::MenuItem &item : top.items)
                    if (item.tag == 1001)
                        title = item.title;
    });
    return title;
}

inline bool isFullScreenNow(ZemWindowOpenGl window)
{
    return ZemGraphicsWindow_isFullScreen(graphicsWindowOf(window));
}

// The window's outer rectangle on the root, as the X server has it.
inline WindowGeometry frameOf(ZemWindowOpenGl window)
{
    return windowGeometry(toplevelXid(window));
}

inline bool sameRect(const WindowGeometry &g, int x, int y, int width, int height)
{
    return g.x == x && g.y == y && g.width == width && g.height == height;
}

}  // namespace zemtest
