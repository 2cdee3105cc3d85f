/*
 * Converts rectangles and points between X root pixels, toolkit points and global points, and
 * finds monitors by output or position. The conversions are plain arithmetic on a space, which
 * holds the first screen and the scale. rootToGlobal and globalToRoot hold the only flip of the y
 * axis; the toolkit and point variants go through these two. The screen queries read a new space
 * for their conversion.
 */
#include "platform/ZemWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/ZemDispatch.h"
#include "platform/ZemToolkit.h"

namespace {

GdkDisplay *toolkitDisplay()
{
    // GDK is to be used from the main thread only, so other threads get null here and the callers
    // fall back to their empty answers.
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread())
        return nullptr;
    return gdk_display_get_default();
}

GdkMonitor *firstMonitor(GdkDisplay *display)
{
    // There may be no primary monitor set; monitor 0 then stands in, and the result is null when
    // there is no monitor at all.
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

GdkMonitor *monitorForOutput(GdkDisplay *display, unsigned long output)
{
    if (!output)
        return firstMonitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor *monitor = gdk_display_get_monitor(display, i);
        if (monitor && GDK_IS_X11_MONITOR(monitor) && gdk_x11_monitor_get_output(monitor) == output)
            return monitor;
    }
    return nullptr;
}

ZemWindowGeometryRect toRect(const GdkRectangle &r)
{
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
            static_cast<double>(r.height)};
}

// A zero, negative or NaN scale counts as 1, so the conversions never divide by zero.
double scaleOf(ZemWindowGeometrySpace space)
{
    return space.scale > 0 ? space.scale : 1;
}

}  // namespace

extern "C" {

ZemWindowGeometrySpace ZemWindowGeometry_getSpace(void)
{
    ZemWindowGeometrySpace space{{0, 0, 0, 0}, 1};
    GdkDisplay *display = toolkitDisplay();
    GdkMonitor *monitor = display ? firstMonitor(display) : nullptr;
    if (!monitor)
        return space;
    // The toolkit's monitor geometry is in points already.
    space.scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const ZemWindowGeometryRect points = toRect(geometry);
    // Back to root pixels: a monitor of 1920 by 1080 points at scale 2 becomes 3840 by 2160.
    space.firstScreen = {points.x * space.scale, points.y * space.scale, points.width * space.scale,
                         points.height * space.scale};
    return space;
}

double ZemWindowGeometry_getFirstScreenHeight(ZemWindowGeometrySpace space)
{
    return space.firstScreen.height / scaleOf(space);
}

ZemWindowGeometryRect ZemWindowGeometry_rootToGlobal(ZemWindowGeometrySpace space, ZemWindowGeometryRect root)
{
    const double s = scaleOf(space);
    const ZemWindowGeometryRect &f = space.firstScreen;
    // The lower edge in root pixels, y + height, becomes the global y. With a first screen of 3840
    // by 2160 at the origin and scale 2, root (200, 100, 800, 600) gives x 100, y (2160 - 700) / 2
    // = 730 and a size of 400 by 300.
    return {(root.x - f.x) / s, (f.y + f.height - (root.y + root.height)) / s, root.width / s, root.height / s};
}

ZemWindowGeometryRect ZemWindowGeometry_globalToRoot(ZemWindowGeometrySpace space, ZemWindowGeometryRect points)
{
    const double s = scaleOf(space);
    const ZemWindowGeometryRect &f = space.firstScreen;
    const double width = points.width * s, height = points.height * s;
    // Taking the height off turns the lower edge into the top edge that X expects: global (100,
    // 730, 400, 300) in the same space gives y 2160 - 1460 - 600 = 100.
    return {points.x * s + f.x, f.y + f.height - points.y * s - height, width, height};
}

ZemWindowGeometryRect ZemWindowGeometry_toolkitToGlobal(ZemWindowGeometrySpace space, ZemWindowGeometryRect toolkit)
{
    const double s = scaleOf(space);
    return ZemWindowGeometry_rootToGlobal(space, {toolkit.x * s, toolkit.y * s, toolkit.width * s, toolkit.height * s});
}

ZemWindowGeometryRect ZemWindowGeometry_globalToToolkit(ZemWindowGeometrySpace space, ZemWindowGeometryRect points)
{
    const double s = scaleOf(space);
    const ZemWindowGeometryRect root = ZemWindowGeometry_globalToRoot(space, points);
    return {root.x / s, root.y / s, root.width / s, root.height / s};
}

ZemWindowGeometryPoint ZemWindowGeometry_rootPointToGlobal(ZemWindowGeometrySpace space, ZemWindowGeometryPoint root)
{
    const ZemWindowGeometryRect r = ZemWindowGeometry_rootToGlobal(space, {root.x, root.y, 0, 0});
    return {r.x, r.y};
}

ZemWindowGeometryPoint ZemWindowGeometry_globalPointToRoot(ZemWindowGeometrySpace space, ZemWindowGeometryPoint point)
{
    const ZemWindowGeometryRect r = ZemWindowGeometry_globalToRoot(space, {point.x, point.y, 0, 0});
    return {r.x, r.y};
}

bool ZemWindowGeometry_getScreenFrame(unsigned long output, bool visibleOnly, ZemWindowGeometryRect *frame)
{
    // Cleared first, so that the failing return leaves zeros; with a null frame the call just
    // tells whether the screen exists.
    if (frame)
        *frame = {0, 0, 0, 0};
    GdkDisplay *display = toolkitDisplay();
    GdkMonitor *monitor = display ? monitorForOutput(display, output) : nullptr;
    if (!monitor)
        return false;
    GdkRectangle r{};
    if (visibleOnly)
        gdk_monitor_get_workarea(monitor, &r);
    else
        gdk_monitor_get_geometry(monitor, &r);
    if (frame)
        *frame = ZemWindowGeometry_toolkitToGlobal(ZemWindowGeometry_getSpace(), toRect(r));
    return true;
}

unsigned long ZemWindowGeometry_getScreenAt(ZemWindowGeometryPoint point)
{
    GdkDisplay *display = toolkitDisplay();
    if (!display)
        return 0;
    const ZemWindowGeometryRect toolkit =
        ZemWindowGeometry_globalToToolkit(ZemWindowGeometry_getSpace(), {point.x, point.y, 0, 0});
    // floor, not a bare cast, which would turn -0.5 into 0 and move the point across the origin.
    GdkMonitor *monitor =
        gdk_display_get_monitor_at_point(display, static_cast<int>(std::floor(toolkit.x)),
                                         static_cast<int>(std::floor(toolkit.y)));
    return monitor && GDK_IS_X11_MONITOR(monitor) ? gdk_x11_monitor_get_output(monitor) : 0;
}

}  // extern "C"
