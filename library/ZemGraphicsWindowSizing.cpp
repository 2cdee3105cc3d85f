// The graphics window's sizing: window properties, the aspect ratio, the live frame, the
// resize deferred while the left mouse button is down, and the rules for resizes and moves
// that others make.
//
// Rectangles are global points (lower-left origin, y up from the first screen's bottom,
// platform/ZemWindowGeometry.h). A frame is the content plus the window manager's
// decorations around it (none without a window manager or in borderless full screen).
//
// The toolkit resizes asynchronously: a resize the window asks for itself arrives as a
// configure event later. While `programmaticallyResizingWindow` holds, or until the first
// content change after such a request (within a time limit), a resize does not count as
// the user's.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"
#include "platform/ZemLeftButtonWatch.h"
#include "platform/ZemWindowGeometry.h"
#include "type/list/ZemList_ZemWindowProperty.h"

extern "C" const int ZemGraphicsWindowMinSize;
const int ZemGraphicsWindowMinSize = 5;

namespace {

using zem::internal::Rect;

// How long a resize the window asked for may take to arrive before a content change counts
// as someone else's again.
constexpr double programmaticResizeLimit = 2;

// A bound on toolkit coordinates, far beyond the 16-bit ones X has, that keeps them whole
// numbers of an int.
constexpr int farthest = 1 << 20;

// The largest content side in pixels: X sizes windows in 16 bits and places them in 15, and
// the window's GL context draws into no larger viewport, nor shows a larger frame, than its
// driver allows (the software rasteriser fails on a far larger one instead of refusing it).
// The window contexts share the shared context's driver, which answers.
int largestContentPixels()
{
    static const int largest = [] {
        int gl = 0;
        zem::glPerform([&](ZemGlContextObj cgl_ctx) {
            GLint viewport[2] = {0, 0};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
            gl = std::min({ZemGlContext_getMaximumTextureSize(cgl_ctx), static_cast<int>(viewport[0]),
                           static_cast<int>(viewport[1])});
        });
        return gl > 0 ? std::min(gl, 32767) : 8192;
    }();
    return largest;
}

ZemWindowGeometryRect toGeometry(const Rect &r)
{
    return {r.x, r.y, r.width, r.height};
}

Rect fromGeometry(const ZemWindowGeometryRect &r)
{
    return {r.x, r.y, r.width, r.height};
}

// The visible frame (work area) of the window's screen, global points.
Rect visibleFrameOf(const ZemGraphicsWindow *window)
{
    ZemWindowGeometryRect frame{};
    if (!ZemWindowGeometry_getScreenFrame(ZemNativeWindow_getScreenOutput(window->native), true, &frame))
        ZemWindowGeometry_getScreenFrame(0, true, &frame);
    return fromGeometry(frame);
}

void onLeftButton(void *context, bool down)
{
    static_cast<ZemGraphicsWindow *>(context)->leftMouseChanged(down);
}

}  // namespace

Rect ZemGraphicsWindow::frameRectForContentRect(const Rect &content) const
{
    int left = 0, right = 0, top = 0, bottom = 0;
    ZemNativeWindow_getFrameExtents(native, &left, &right, &top, &bottom);
    return {content.x - left, content.y - bottom, content.width + left + right, content.height + top + bottom};
}

Rect ZemGraphicsWindow::contentRectForFrameRect(const Rect &frame) const
{
    int left = 0, right = 0, top = 0, bottom = 0;
    ZemNativeWindow_getFrameExtents(native, &left, &right, &top, &bottom);
    return {frame.x + left, frame.y + bottom, std::max(0.0, frame.width - left - right),
            std::max(0.0, frame.height - top - bottom)};
}

Rect ZemGraphicsWindow::constrainFrameRect(const Rect &proposed) const
{
    if (!constrainToScreen)
        return proposed;
    // The base behaviour: the frame's top edge (the title bar) stays on the screen.
    const Rect visible = visibleFrameOf(this);
    Rect frame = proposed;
    if (visible.height > 0 && frame.y + frame.height > visible.y + visible.height)
        frame.y = visible.y + visible.height - frame.height;
    return frame;
}

void ZemGraphicsWindow::windowWillResize(double *width, double *height) const
{
    const Rect content = contentRectForFrameRect({0, 0, *width, *height});
    const Rect frame = frameRectForContentRect({0, 0, std::max<double>(content.width, ZemGraphicsWindowMinSize),
                                                std::max<double>(content.height, ZemGraphicsWindowMinSize)});
    *width = frame.width;
    *height = frame.height;
}

void ZemGraphicsWindow::setFrame(const Rect &proposed)
{
    if (isClosed || !native)
        return;
    Rect frame = constrainFrameRect(proposed);
    // A frame raised to the minimum keeps its top edge.
    const double top = frame.y + frame.height;
    windowWillResize(&frame.width, &frame.height);
    frame.y = top - frame.height;
    const Rect content = contentRectForFrameRect(frame);
    const ZemWindowGeometryRect toolkit = ZemWindowGeometry_globalToToolkit(ZemWindowGeometry_getSpace(), toGeometry(content));
    // Bounded far beyond what X can place (the native window keeps to what it can), then whole.
    auto whole = [](double value) {
        return static_cast<int>(std::lround(std::clamp(value, -double(farthest), double(farthest))));
    };
    const int x = whole(toolkit.x), y = whole(toolkit.y);
    const int width = whole(toolkit.width), height = whole(toolkit.height);
    int nowX = 0, nowY = 0, nowWidth = 0, nowHeight = 0;
    ZemNativeWindow_getContentRect(native, &nowX, &nowY, &nowWidth, &nowHeight);
    if (width != nowWidth || height != nowHeight) {
        if (programmaticallyResizingWindow)
            programmaticResizeUntil = ZemLogGetTime() + programmaticResizeLimit;
        ZemNativeWindow_resizeContent(native, width, height);
    }
    if (x != nowX || y != nowY)
        ZemNativeWindow_moveContentTo(native, x, y);
}

void ZemGraphicsWindow::setContentSize(double width, double height)
{
    // The content's top-left corner stays where it is.
    const Rect content = currentContentRect();
    const Rect resized{content.x, content.y + content.height - height, width, height};
    setFrame(frameRectForContentRect(resized));
}

Rect ZemGraphicsWindow::liveFrame() const
{
    int x = 0, y = 0, width = 0, height = 0;
    ZemNativeWindow_getLastConfiguredContentRect(native, &x, &y, &width, &height);
    if (width <= 0 || height <= 0)
        return frameRectForContentRect(currentContentRect());
    const ZemWindowGeometryRect content = ZemWindowGeometry_toolkitToGlobal(
        ZemWindowGeometry_getSpace(),
        {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)});
    return frameRectForContentRect(fromGeometry(content));
}

void ZemGraphicsWindow::setAspectRatio(uint32_t width, uint32_t height)
{
    if (isClosed)
        return;
    const double w = std::max<uint32_t>(width, ZemGraphicsWindowMinSize);
    const double h = std::max<uint32_t>(height, ZemGraphicsWindowMinSize);
    if (aspectWidth == w && aspectHeight == h)
        return;
    aspectWidth = w;
    aspectHeight = h;
    const double r = w / h;
    // In full screen the frame stays the screen's (the hint returns on leaving).
    if (!fullScreen)
        ZemNativeWindow_setAspectRatio(native, r);

    if (!fullScreen) {
        const Rect live = liveFrame();
        double newWidth = w, newHeight = h;
        if (userResizedWindow) {
            // The live frame's content width: the frame's own width less the side borders.
            newWidth = contentRectForFrameRect(live).width;
            newHeight = newWidth / r;
        }
        const Rect visible = visibleFrameOf(this);
        const Rect v = contentRectForFrameRect(visible);
        if (v.width > 0 && v.height > 0 && (newWidth > v.width || newHeight > v.height)) {
            if (r >= v.width / v.height) {
                newWidth = v.width;
                newHeight = v.width / r;
            } else {
                newHeight = v.height;
                newWidth = r * v.height;
            }
        }
        const Rect frameSize = frameRectForContentRect({0, 0, newWidth, newHeight});
        const Rect frame{live.x, live.y + live.height - frameSize.height, frameSize.width, frameSize.height};
        programmaticallyResizingWindow = true;
        setFrame(frame);
        programmaticallyResizingWindow = false;
    }
    // In full screen the layer letterboxes; either way the triggers hear of the change.
    fireUpdatedWindow();
    fireShowedWindow();
}

void ZemGraphicsWindow::unlockAspectRatio()
{
    if (isClosed)
        return;
    // The constraint goes, and with it the ratio kept for letterboxing, so that asking for
    // the same ratio again locks it again.
    aspectWidth = aspectHeight = 0;
    ZemNativeWindow_setAspectRatio(native, 0);
}

void ZemGraphicsWindow::scheduleResize(double width, double height)
{
    const bool debug = ZemIsDebugEnabled();
    if (debug)
        ZemUserLog("Requested to resize to %gx%g points.", width, height);
    if (leftMouseDown) {
        if (debug)
            ZemUserLog("    The window is being dragged; deferring the resize.");
        pendingResizeWidth = width;
        pendingResizeHeight = height;
    } else {
        if (debug)
            ZemUserLog("    The window is not being dragged; resizing now.");
        setContentSize(width, height);
    }
}

void ZemGraphicsWindow::leftMouseChanged(bool down)
{
    if (isClosed)
        return;
    leftMouseDown = down;
    if (down || (pendingResizeWidth == 0 && pendingResizeHeight == 0))
        return;
    if (ZemIsDebugEnabled())
        ZemUserLog("The window drag has concluded; performing the deferred resize.");
    const double width = pendingResizeWidth, height = pendingResizeHeight;
    pendingResizeWidth = pendingResizeHeight = 0;
    setContentSize(width, height);
}

void ZemGraphicsWindow::windowDidResize()
{
    bool byOthers = !programmaticallyResizingWindow;
    if (programmaticResizeUntil > 0) {
        // The first change after a resize the window asked for is that resize.
        if (ZemLogGetTime() < programmaticResizeUntil)
            byOthers = false;
        programmaticResizeUntil = 0;
    }
    if (byOthers) {
        userResizedWindow = true;
        fireUpdatedWindow();
        fireShowedWindow();
    }
    contentRectCached = currentContentRect();
}

void ZemGraphicsWindow::windowDidMove()
{
    contentRectCached = currentContentRect();
    fireUpdatedWindow();
    if (!programmaticallyResizingWindow)
        fireShowedWindow();
}

void ZemGraphicsWindow::setResizable(bool resizable)
{
    // In full screen only the windowed style changes; the window gets it back on leaving.
    uint64_t &mask = fullScreen ? styleMaskWhenWindowed : styleMask;
    if (resizable)
        mask |= ZemGraphicsWindowStyleResizable;
    else
        mask &= ~static_cast<uint64_t>(ZemGraphicsWindowStyleResizable);
    if (!fullScreen)
        ZemNativeWindow_setStyle(native, (styleMask & ZemGraphicsWindowStyleClosable) != 0, resizable);
}

void ZemGraphicsWindow::setProperties(ZemList_ZemWindowProperty properties)
{
    const uint64_t count = ZemListGetCount_ZemWindowProperty(properties);
    for (uint64_t position = 1; position <= count && !isClosed; ++position) {
        const ZemWindowProperty property = ZemListGetValue_ZemWindowProperty(properties, position);
        if (ZemIsDebugEnabled()) {
            char *summary = ZemWindowProperty_getSummary(property);
            ZemUserLog("%s", summary ? summary : "");
            free(summary);
        }
        applyProperty(property);
    }
}

void ZemGraphicsWindow::applyProperty(const ZemWindowProperty &property)
{
    const bool pixels = property.unit == ZemCoordinateUnit_Pixels;
    const double backing = pixels ? currentBackingScaleFactor() : 1;
    switch (property.type) {
    case ZemWindowProperty_Title:
        ZemGraphicsWindow_setTitle(this, property.title ? property.title : "");
        fireUpdatedWindow();
        break;
    case ZemWindowProperty_FullScreen:
        zem::internal::applyFullScreenProperty(this, property.fullScreen != 0, property.screen);
        break;
    case ZemWindowProperty_Position: {
        const double left = static_cast<double>(property.left) / backing;
        const double top = static_cast<double>(property.top) / backing;
        const double firstScreenHeight = ZemWindowGeometry_getFirstScreenHeight(ZemWindowGeometry_getSpace());
        if (fullScreen) {
            contentRectWhenWindowed.x = left;
            contentRectWhenWindowed.y = firstScreenHeight - contentRectWhenWindowed.height - top;
        } else {
            // The content's top-left corner goes `left` points right of and `top` points
            // below the first screen's top-left corner.
            const Rect content = currentContentRect();
            setFrame(frameRectForContentRect(
                {left, firstScreenHeight - content.height - top, content.width, content.height}));
        }
        break;
    }
    case ZemWindowProperty_Size: {
        const double width = static_cast<double>(property.width) / backing;
        const double height = static_cast<double>(property.height) / backing;
        // In pixels of the backing, as the window's GL context and X count them.
        const double scale = currentBackingScaleFactor();
        const double largest = largestContentPixels();
        if (width * scale > largest || height * scale > largest) {
            const std::string reason = "the window's content can be at most " + std::to_string(largestContentPixels()) +
                                       " pixels wide and high";
            ZemUserLog("Error: Couldn't change window size to %lldx%lld: %s", static_cast<long long>(property.width),
                       static_cast<long long>(property.height), reason.c_str());
            break;
        }
        maintainsPixelSizeWhenBackingChanges = pixels;
        if (fullScreen) {
            contentRectWhenWindowed.width = width;
            contentRectWhenWindowed.height = height;
            break;
        }
        if (!(width > 0) || !(height > 0)) {
            ZemUserLog("Error: Couldn't change window size to %lldx%lld: %s", static_cast<long long>(property.width),
                       static_cast<long long>(property.height), "a window's size must be positive");
            break;
        }
        const Rect content = currentContentRect();
        const Rect resized{content.x, content.y + content.height - height, width, height};
        constrainToScreen = false;
        setFrame(frameRectForContentRect(resized));
        constrainToScreen = true;
        break;
    }
    case ZemWindowProperty_AspectRatio: {
        const double ratio = property.aspectRatio;
        if (!(ratio >= 0.0001 && ratio <= 10000)) {
            ZemUserLog("Error: Couldn't change window aspect ratio to %g since it's unrealistically narrow.", ratio);
            break;
        }
        const double width = contentRectCached.width;
        setAspectRatio(static_cast<uint32_t>(width), static_cast<uint32_t>(width / ratio));
        break;
    }
    case ZemWindowProperty_AspectRatioReset: unlockAspectRatio(); break;
    case ZemWindowProperty_Resizable: setResizable(property.resizable != 0); break;
    case ZemWindowProperty_Cursor: ZemGraphicsWindow_setCursor(this, property.cursor); break;
    case ZemWindowProperty_Interaction: break;
    case ZemWindowProperty_Level:
        switch (property.level) {
        case ZemWindowLevel_Background: ZemNativeWindow_setLevel(native, -1); break;
        case ZemWindowLevel_Normal: ZemNativeWindow_setLevel(native, 0); break;
        case ZemWindowLevel_Floating: ZemNativeWindow_setLevel(native, 1); break;
        default: break;
        }
        break;
    default: break;
    }
}

namespace zem::internal {

void startSizing(ZemGraphicsWindow *window)
{
    ZemLeftButtonWatch_add(onLeftButton, window);
    window->leftMouseDown = ZemLeftButtonWatch_isDown();
}

void stopSizing(ZemGraphicsWindow *window)
{
    ZemLeftButtonWatch_remove(onLeftButton, window);
}

}  // namespace zem::internal

extern "C" {

void ZemGraphicsWindow_setProperties(ZemGraphicsWindow *window, ZemList_ZemWindowProperty properties)
{
    if (window && properties && ZemDispatch_isMainThread())
        window->setProperties(properties);
}

void ZemGraphicsWindow_setAspectRatio(ZemGraphicsWindow *window, uint32_t width, uint32_t height)
{
    if (window && ZemDispatch_isMainThread())
        window->setAspectRatio(width, height);
}

void ZemGraphicsWindow_unlockAspectRatio(ZemGraphicsWindow *window)
{
    if (window && ZemDispatch_isMainThread())
        window->unlockAspectRatio();
}

void ZemGraphicsWindow_scheduleResize(ZemGraphicsWindow *window, double width, double height)
{
    if (window && ZemDispatch_isMainThread() && !window->isClosed)
        window->scheduleResize(width, height);
}

}  // extern "C"
