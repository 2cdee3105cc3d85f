/*
 * Converts pointer positions, movements, scroll amounts and pressure into the values a composition
 * works with. The first functions are plain arithmetic on their arguments. geometryOf reads a
 * window in one go on the main thread into a WindowGeometry, and the conversions after it use only
 * that copy, so they can run on the caller's thread. A window point is rounded, made relative to
 * the content and scaled by viewToZem; a full-screen point is fitted to the screen first.
 */
#include "library/ZemMouseCoordinates.h"

#include <algorithm>
#include <cmath>

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemMouseCoordinates_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemNativeWindow.h"
#include "platform/ZemPointerEvents.h"

namespace {

template <typename F>
void onMainThread(F &&work)
{
    // The work is passed by address and lives on the caller's stack, so this relies on the call
    // returning only after the work has run.
    ZemApp_executeOnMainThread(&work, [](void *context) { (*static_cast<F *>(context))(); });
}

}  // namespace

namespace zem::mouse {

ZemPoint2d viewToZem(const Rect &v, double px, double py)
{
    const double w = v.width, h = v.height;
    // Measures between the centres of the outermost points, hence w - 1: in a 101 by 51 viewport
    // at the origin, px 0 gives -1 and px 100 gives 1.
    const float x = static_cast<float>(((px - v.x) - (w - 1) * 0.5) * 2 / (w - 1));
    const float t = static_cast<float>(((py - v.y) - (h - 1) * 0.5) * 2 / (w - 1));
    // Stretches y so that the topmost point lands on h/w: in the same viewport py 50 gives t = 0.5
    // and y = 51/101, about 0.505.
    const float y = static_cast<float>(static_cast<double>(t) / ((w / (w - 1)) * ((h - 1) / h)));
    return ZemPoint2d_make(x, y);
}

double roundCoordinate(double value)
{
    return static_cast<double>(static_cast<int32_t>(std::round(value)));
}

void roundWindowPoint(double x, double y, double *xr, double *yr)
{
    *xr = roundCoordinate(x);
    *yr = roundCoordinate(y - 1);
}

// On a screen 1920 wide at the origin, x = 1920 becomes 1919, which pointInRect still counts as
// inside.
void scaleFullScreenPoint(const Rect &s, double x, double y, double *px, double *py)
{
    *px = roundCoordinate(s.width * x / (s.width + 1));
    *py = roundCoordinate(s.height * y / (s.height + 1));
}

bool pointInRect(double x, double y, const Rect &r)
{
    // The far edges are excluded, so a point on the border of two adjoining rectangles belongs to
    // one of them.
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

ZemPoint2d deltaToZem(double dx, double dy, double viewWidth)
{
    // Both axes are divided by the width, as one composition unit is half of it: in a view 200
    // wide, (50, 50) becomes (0.5, -0.5).
    return ZemPoint2d_make(static_cast<float>(2 * dx / viewWidth), static_cast<float>(-2 * dy / viewWidth));
}

bool isNegligibleDelta(double dx, double dy)
{
    return std::fabs(dx) < 0.0001 && std::fabs(dy) < 0.0001;
}

bool scrollValue(double deltaX, double deltaY, ZemPoint2d *value)
{
    // Only x changes sign: (3, 3) becomes (-3, 3).
    const float sx = -static_cast<float>(deltaX), sy = static_cast<float>(deltaY);
    if (std::fabs(sx) < 0.00001f && std::fabs(sy) < 0.00001f)
        return false;
    *value = ZemPoint2d_make(sx, sy);
    return true;
}

double pressureValue(float pressure, int64_t stage)
{
    // Stages above the first add whole steps: pressure 0.25 at stage 2 gives 1.25, at stage 0 or 1
    // it stays 0.25.
    return static_cast<double>(static_cast<float>(pressure + std::max<int64_t>(stage - 1, 0)));
}

}  // namespace zem::mouse

namespace zem::mouse {

WindowGeometry geometryOf(ZemGraphicsWindow *window)
{
    WindowGeometry g;
    if (!window)
        return g;
    onMainThread([&] {
        if (window->isClosed || !window->native)
            return;
        double screenWidth = 0, screenHeight = 0;
        ZemPointer_getFirstScreenSize(&screenWidth, &screenHeight);
        g.xid = ZemNativeWindow_getXid(window->native);
        double fx, fy, fw, fh;
        if (!ZemPointer_getWindowFrame(g.xid, &fx, &fy, &fw, &fh))
            return;
        // Flips y from the top edge to the bottom: on a screen 1000 high, a window at 100 with
        // height 300 gets y = 600.
        g.frame = {fx, screenHeight - (fy + fh), fw, fh};
        int cx, cy, cw, ch;
        ZemNativeWindow_getContentRect(window->native, &cx, &cy, &cw, &ch);
        g.viewFrame = {cx - fx, fh - (cy - fy) - ch, double(cw), double(ch)};
        const double scale = window->currentBackingScaleFactor() > 0 ? window->currentBackingScaleFactor() : 1;
        const zem::internal::Rect v = window->view ? window->view->getViewport() : zem::internal::Rect{};
        // The view reports pixels; dividing by the backing scale gives points.
        g.viewport = {v.x / scale, v.y / scale, v.width / scale, v.height / scale};
        if (g.viewport.width <= 0 || g.viewport.height <= 0)
            g.viewport = {0, 0, double(cw), double(ch)};
        ZemPointer_getScreenFrame(g.xid, &g.screen.x, &g.screen.y, &g.screen.width, &g.screen.height);
        g.fullScreen = window->fullScreen;
        g.key = zem::internal::mainGraphicsWindow() == window;
        // Set last, so that each early return above leaves the geometry invalid.
        g.valid = true;
    });
    return g;
}

ZemPoint2d viewPointToZem(const WindowGeometry &g, double px, double py)
{
    Rect v = g.valid ? g.viewport : Rect{};
    // In full screen the point is relative to the screen, so the viewport is moved by the window's
    // offset within it.
    if (g.fullScreen) {
        v.x += g.frame.x - g.screen.x;
        v.y += g.frame.y - g.screen.y;
    }
    return zem::mouse::viewToZem(v, px, py);
}

ZemPoint2d windowPointToZem(const WindowGeometry &g, double x, double y, bool *inside)
{
    double xr, yr;
    zem::mouse::roundWindowPoint(x, y, &xr, &yr);
    const double px = xr - g.viewFrame.x, py = yr - g.viewFrame.y;
    *inside = g.valid && zem::mouse::pointInRect(px, py, g.viewFrame);
    return viewPointToZem(g, px, py);
}

ZemPoint2d fullScreenPointToZem(const WindowGeometry &g, double x, double y, bool *inside)
{
    double px, py;
    zem::mouse::scaleFullScreenPoint(g.screen, x, y, &px, &py);
    *inside = zem::mouse::pointInRect(px, py, g.screen);
    return viewPointToZem(g, px - g.screen.x, py - g.screen.y);
}

}  // namespace zem::mouse

extern "C" {

ZemPoint2d ZemMouse_convertWindowToZemCoordinates(ZemWindowReference window, ZemPoint2d point, bool *isInside)
{
    const zem::mouse::WindowGeometry g = zem::mouse::geometryOf(static_cast<ZemGraphicsWindow *>(window));
    bool inside = false;
    const ZemPoint2d result = zem::mouse::windowPointToZem(g, point.x, point.y, &inside);
    if (isInside)
        *isInside = inside;
    return result;
}

}  // extern "C"
