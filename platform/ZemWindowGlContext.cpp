/*
 * Gives an existing X window an OpenGL context through EGL, on an X connection opened just for it.
 * Create acquires the connection, EGL display, context and window surface in that order, and a
 * failure after the connection is open hands the partly built object to destroy. To draw, a thread
 * makes the context current, renders and swaps. A context current on one thread must be cleared
 * there before another thread can bind it.
 */
#include "platform/ZemWindowGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include "platform/ZemHeap.h"

// Each handle keeps its null value until its step in create succeeds; destroy tells from these
// values what there is to give back.
struct ZemWindowGlContextImpl {
    Display *connection = nullptr;
    // Belongs to the caller; destroy leaves the window itself alone.
    Window window = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

namespace {

const char *eglErrorText(EGLint error)
{
    switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    default: return "EGL error";
    }
}

}  // namespace

extern "C" {

// The new context is not yet current on any thread: call makeCurrent before the first GL call. A
// null pixelFormat asks for neither depth buffer nor multisampling.
ZemWindowGlContext *ZemWindowGlContext_create(const char *displayName, unsigned long xid,
                                              const ZemGlPixelFormat *pixelFormat)
{
    if (!displayName || !xid) {
        ZemUserLog("Error: a window GL context needs a display and a window.");
        return nullptr;
    }
    auto *c = new ZemWindowGlContextImpl();
    c->window = static_cast<Window>(xid);
    c->connection = XOpenDisplay(displayName);
    if (!c->connection) {
        ZemUserLog("Error: couldn't open display \"%s\" for a window's GL context.", displayName);
        delete c;
        return nullptr;
    }
    // An extension entry point, so it is looked up at run time; without it the display stays
    // EGL_NO_DISPLAY and the next check fails.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
        c->display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, c->connection, nullptr);
    EGLint major = 0, minor = 0;
    if (c->display == EGL_NO_DISPLAY || !eglInitialize(c->display, &major, &minor)) {
        // eglGetError reports on this thread's latest EGL call, so it is read before destroy makes
        // calls of its own.
        ZemUserLog("Error: no EGL display on X11: %s", eglErrorText(eglGetError()));
        ZemWindowGlContext_destroy(c);
        return nullptr;
    }
    // The bound API is per thread and decides what eglCreateContext makes; the default is OpenGL
    // ES.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        ZemUserLog("Error: eglBindAPI(EGL_OPENGL_API) failed: %s", eglErrorText(eglGetError()));
        ZemWindowGlContext_destroy(c);
        return nullptr;
    }
    const bool depth = pixelFormat && pixelFormat->hasDepthBuffer;
    const bool multisampled = pixelFormat && pixelFormat->isMultisampled;
    // Sizes are minimums: a depth of 24 or 4 samples may come back larger, and 0 accepts a
    // configuration with or without the buffer.
    const EGLint configAttributes[] = {EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       depth ? 24 : 0,
                                       EGL_SAMPLE_BUFFERS,
                                       multisampled ? 1 : 0,
                                       EGL_SAMPLES,
                                       multisampled ? 4 : 0,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no match is no EGL error: the call succeeds with count 0, and the logged text can
    // then be EGL_SUCCESS.
    if (!eglChooseConfig(c->display, configAttributes, &config, 1, &count) || count == 0) {
        ZemUserLog("Error: no EGL configuration for window drawing: %s", eglErrorText(eglGetError()));
        ZemWindowGlContext_destroy(c);
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    c->context = eglCreateContext(c->display, config, EGL_NO_CONTEXT, contextAttributes);
    if (c->context == EGL_NO_CONTEXT) {
        ZemUserLog("Error: eglCreateContext for a window failed: %s", eglErrorText(eglGetError()));
        ZemWindowGlContext_destroy(c);
        return nullptr;
    }
    c->surface = eglCreateWindowSurface(c->display, config, static_cast<EGLNativeWindowType>(c->window), nullptr);
    if (c->surface == EGL_NO_SURFACE) {
        ZemUserLog("Error: eglCreateWindowSurface failed: %s", eglErrorText(eglGetError()));
        ZemWindowGlContext_destroy(c);
        return nullptr;
    }
    return c;
}

// The swap interval is set after binding because eglSwapInterval acts on the surface current on
// the calling thread; 0 lets swaps go without waiting for a vertical refresh.
bool ZemWindowGlContext_makeCurrent(ZemWindowGlContext *c)
{
    if (!c || c->context == EGL_NO_CONTEXT)
        return false;
    if (!eglMakeCurrent(c->display, c->surface, c->surface, c->context)) {
        ZemUserLog("Error: eglMakeCurrent for a window failed: %s", eglErrorText(eglGetError()));
        return false;
    }
    // Frames are paced by their producer, never by the display.
    eglSwapInterval(c->display, 0);
    return true;
}

void ZemWindowGlContext_clearCurrent(ZemWindowGlContext *c)
{
    if (c && c->display != EGL_NO_DISPLAY)
        eglMakeCurrent(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool ZemWindowGlContext_swapBuffers(ZemWindowGlContext *c)
{
    if (!c || c->surface == EGL_NO_SURFACE)
        return false;
    // The surface has to be current on this thread, so makeCurrent comes first.
    if (!eglSwapBuffers(c->display, c->surface)) {
        ZemUserLog("Error: eglSwapBuffers failed: %s", eglErrorText(eglGetError()));
        return false;
    }
    // The pixels are on the server once the caller goes on.
    XSync(c->connection, False);
    return true;
}

void ZemWindowGlContext_getDrawableSize(ZemWindowGlContext *c, int *width, int *height)
{
    EGLint w = 0, h = 0;
    // Without a surface, both sizes stay 0.
    if (c && c->surface != EGL_NO_SURFACE) {
        eglQuerySurface(c->display, c->surface, EGL_WIDTH, &w);
        eglQuerySurface(c->display, c->surface, EGL_HEIGHT, &h);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void ZemWindowGlContext_destroy(ZemWindowGlContext *c)
{
    if (!c)
        return;
    if (c->display != EGL_NO_DISPLAY) {
        // Unbound first: EGL puts off the deletion of a surface or context that is still current.
        eglMakeCurrent(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (c->surface != EGL_NO_SURFACE)
            eglDestroySurface(c->display, c->surface);
        if (c->context != EGL_NO_CONTEXT)
            eglDestroyContext(c->display, c->context);
        eglTerminate(c->display);
    }
    // Closed after eglTerminate, since the EGL display works over this connection.
    if (c->connection)
        XCloseDisplay(c->connection);
    delete c;
}

}  // extern "C"
