// The layer of a graphics window's content: it draws each frame that the draw callback
// returns, pixel for pixel, in a GL context of its own on the window's content.
//
// The frame's surface lives in the shared context as a texture; the window's context
// shares nothing with it, so each frame reads the texture into the surface's shared memory
// and uploads that memory into a rectangle texture of the window's context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>
#include <limits>

#include "library/ZemGraphicsWindow_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"
#include "platform/ZemSurface.h"
#include "platform/ZemToolkit.h"

// Turns requests for a redraw into frames on the window, passing through two queues. A request
// goes to the main queue, where the window's state is copied into a FrameInputs; the main queue
// then waits while the draw queue fetches, uploads and presents the frame. Repaints, recorder
// changes and the teardown go through the same draw queue, so the GL context, the held surface and
// the last texture are used there without a lock. Closing sets a flag first and then goes through
// the draw queue, which is why steps test the flag again once they run there.
extern "C" const char *ZemGraphicsLayer__moduleDetails;
const char *ZemGraphicsLayer__moduleDetails = "{\"title\":\"ZemGraphicsLayer\",\"dependencies\":[\"ZemCglPixelFormat\","
                                              "\"ZemDisplayRefresh\",\"ZemGraphicsView\"]}";

namespace {

using zem::internal::Rect;

// Seconds after which an unserved redraw request no longer blocks a new one; see draw().
constexpr double redisplayInterval = 0.4;

// One triangle that covers the whole viewport.
constexpr float triangle[6] = {-1, -1, 3, -1, -1, 3};

// The attribute name is looked up by string in prepareContext, so the two must change together.
const char *vertexSource = "#version 120\n"
                           "attribute vec2 position;\n"
                           "void main()\n"
                           "{\n"
                           "    gl_Position = vec4(position.x, position.y, 0.0, 1.0);\n"
                           "}\n";

// The texel under each fragment: the texture is shown unscaled, its lower-left corner at
// the viewport's origin.
const char *fragmentSource = "#version 120\n"
                             "#extension GL_ARB_texture_rectangle : enable\n"
                             "uniform sampler2DRect t;\n"
                             "uniform vec2 textureOrigin;\n"
                             "void main()\n"
                             "{\n"
                             "    gl_FragColor = texture2DRect(t, gl_FragCoord.xy - textureOrigin);\n"
                             "}\n";

// Compiles one stage; a non-empty info log is logged. Answers the shader name whatever the
// compile status.
GLuint CompileShader(GLenum kind, const char *source)
{
    // The log length counts the terminating null, so 1 means an empty log. The caller owns the
    // shader name and deletes it after linking.
    GLuint shader = glCreateShader(kind);
    const GLint length = static_cast<GLint>(strlen(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
        std::string log(static_cast<size_t>(logLength), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        ZemUserLog("%s", log.c_str());
    }
    return shader;
}

// Reads a pool surface's texture into its shared memory (in the shared context).
bool readSurfacePixels(ZemIoSurface surface)
{
    // The record lives on this stack frame and carries the result out of a callback that cannot
    // capture; ok stays false on an early return.
    struct Read {
        ZemIoSurface surface;
        bool ok;
    } read{surface, false};
    ZemGlContext_perform(&read, [](ZemGlContextObj, void *context) {
        auto &r = *static_cast<Read *>(context);
        // Errors left by earlier work in the shared context are drained, so that the check at the
        // end speaks for this read alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        void *pixels = ZemSurface_getBaseAddress(ZemIoSurfacePool_getIOSurfaceRef(r.surface));
        if (!pixels)
            return;
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, ZemIoSurfacePool_getTexture(r.surface));
        // With a row length of 0 and four-byte pixels, rows are written back to back, width * 4
        // bytes each. The upload in drawFrame reads the memory with the same layout, pixel format
        // and type, so both sides must change together.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        r.ok = glGetError() == GL_NO_ERROR;
    });
    return read.ok;
}

const char *glErrorText(GLenum error)
{
    // The default also covers GL_NO_ERROR, which drawFrame passes when reading the surface failed
    // and no upload was tried.
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "the surface's pixels could not be read";
    }
}

}  // namespace

// The init callback runs inside the constructor, before the display refresh exists and before a
// shared_ptr owns the layer, so weak_from_this is still empty at that point. The window's GL
// context is not made here but by the first frame that has a surface. Starting renderScheduled at
// the current time holds back draw() for the first 0.4 s, unless display() runs earlier and resets
// it.
ZemGraphicsLayer::ZemGraphicsLayer(ZemGraphicsWindow *window, ZemGraphicsWindowInitCallback initCallback,
                                   ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                   float backingScaleFactor, ZemGraphicsWindowResizeCallback resizeCallback,
                                   ZemGraphicsWindowDrawCallback drawCallback, void *userData)
    : window(window), initCallback(initCallback), updateBackingCallback(updateBackingCallback),
      resizeCallback(resizeCallback), drawCallback(drawCallback), userData(userData), contentsScale(backingScaleFactor),
      drawQueue(ZemDispatchQueue_create("org.zem.ZemGraphicsLayer", ZemEventLoop_getDispatchInteractiveAttribute())),
      renderScheduled(ZemLogGetElapsedTime())
{
    if (const char *name = ZemToolkit_getDisplayName())
        displayName = name;
    contentXid = ZemNativeWindow_getContentXid(window->native);
    if (initCallback)
        initCallback(userData, backingScaleFactor);
    displayRefresh = ZemDisplayRefresh_make(this);
    // The refresh object is made without a reference; this one is given back in close().
    ZemRetain(displayRefresh);
    lastProfileLoggedTime = ZemLogGetTime();
}

ZemGraphicsLayer::~ZemGraphicsLayer()
{
    // Closing still needs the draw queue, so the queue is released last. After an explicit close()
    // this call does nothing.
    close();
    ZemDispatchQueue_release(drawQueue);
}

// Asks for a frame without waiting for it, merging requests that come close together. For example,
// with the schedule reset by display(), a call at 10.0 s posts and stores 10.0; a call at 10.2 s
// is dropped; if display() still has not run, a call at 10.5 s posts again.
void ZemGraphicsLayer::draw()
{
    if (closed.load())
        return;
    const double now = ZemLogGetElapsedTime();
    double scheduled = renderScheduled.load();
    // Only the caller that moves the schedule forward posts the request.
    if (!(now - scheduled > redisplayInterval) || !renderScheduled.compare_exchange_strong(scheduled, now))
        return;
    redisplayRequests.fetch_add(1);
    // The posted request holds only a weak reference, so it neither keeps the layer alive nor
    // touches one that has gone by the time the main queue gets to it. The heap copy is freed by
    // the unique_ptr in the callback, whether or not the layer still exists.
    auto *weak = new std::weak_ptr<ZemGraphicsLayer>(weak_from_this());
    ZemDispatch_async(ZemDispatchQueue_getMain(), weak, [](void *context) {
        std::unique_ptr<std::weak_ptr<ZemGraphicsLayer>> weak(static_cast<std::weak_ptr<ZemGraphicsLayer> *>(context));
        if (std::shared_ptr<ZemGraphicsLayer> layer = weak->lock())
            layer->display();
    });
}

// Runs one frame from the main queue and returns after the draw queue has finished it. The window
// is read here, and drawFrame works from the copy in FrameInputs instead of reading the window
// from another thread.
void ZemGraphicsLayer::display()
{
    // Reset before anything else, so that a draw() arriving while this frame is being made posts a
    // new request instead of being dropped.
    renderScheduled.store(-std::numeric_limits<double>::infinity());
    if (closed.load() || !window || window->isClosed)
        return;

    // A new backing scale factor is adapted to before the frame that notices it.
    if (window->currentBackingScaleFactor() != window->backingScaleFactorCached)
        viewDidChangeBackingProperties();

    FrameInputs inputs;
    const Rect content = window->currentContentRect();
    const double scale = window->currentBackingScaleFactor();
    // Sizes become pixels here: a content of 640 x 360 at scale 2 gives 1280 x 720. The result can
    // be fractional; drawFrame truncates it for the viewport.
    inputs.layerPixels = {0, 0, content.width * scale, content.height * scale};
    inputs.fullScreen = window->fullScreen;
    inputs.aspectWidth = window->aspectWidth;
    inputs.aspectHeight = window->aspectHeight;
    inputs.windowedResizable = (window->styleMaskWhenWindowed & ZemGraphicsWindowStyleResizable) != 0;
    inputs.windowedContentPixels = {0, 0, std::trunc(window->contentRectWhenWindowed.width * scale),
                                    std::trunc(window->contentRectWhenWindowed.height * scale)};
    window->contentRectCached = content;

    struct Frame {
        ZemGraphicsLayer *layer;
        const FrameInputs *inputs;
    } frame{this, &inputs};
    // The frame record and the inputs are on this stack, which is valid because the call waits for
    // the block.
    ZemDispatch_sync(drawQueue, &frame, [](void *context) {
        auto *f = static_cast<Frame *>(context);
        f->layer->drawFrame(*f->inputs);
    });

    if (ZemIsDebugEnabled()) {
        // Counts passes through display(), including those for which the draw callback returned no
        // surface.
        ++framesRenderedSinceProfileLogged;
        const double now = ZemLogGetTime();
        if (now - lastProfileLoggedTime > 10) {
            ZemUserLog("%4.1f fps", static_cast<double>(framesRenderedSinceProfileLogged) / 10.0);
            lastProfileLoggedTime = now;
            framesRenderedSinceProfileLogged = 0;
        }
    }
}

// Makes and shows one frame; runs on the draw queue. The order matters: the old surface is
// returned, the viewport settled and announced, and only then is the new surface requested, so
// that the callback can draw at the announced size.
void ZemGraphicsLayer::drawFrame(const FrameInputs &inputs)
{
    // The layer may have closed after display() tested the flag. Going on would build a new GL
    // context after close() had released the old one.
    if (closed.load())
        return;

    // The previous frame's surface goes back to the pool.
    if (ioSurface) {
        // A surface is held for one frame beyond its drawing, so that setRecorder can still save
        // it. Clearing the pointer keeps it from being returned twice when the callback then gives
        // no new surface.
        ZemIoSurfacePool_signal(ZemIoSurfacePool_getIOSurfaceRef(ioSurface));
        ZemIoSurfacePool_disuse(ioSurface, false);
        ioSurface = nullptr;
    }

    const Rect &L = inputs.layerPixels;
    Rect viewport{0, 0, std::trunc(L.width), std::trunc(L.height)};
    if (inputs.fullScreen && !(inputs.aspectWidth == 0 && inputs.aspectHeight == 0) && inputs.aspectHeight != 0) {
        // Letterboxing: the frame keeps the content's aspect ratio, centred.
        const float r = static_cast<float>(inputs.aspectWidth / inputs.aspectHeight);
        // Example for a wider frame: 2:1 on 1920 x 1200 compares 2 with 1.6, so the width stays
        // 1920, the height becomes 960 and y is 600 - 480 = 120.
        if (r > static_cast<float>(L.width / L.height)) {
            const long width = static_cast<long>(L.width), height = static_cast<long>(L.width / r);
            viewport = {0, std::trunc(L.height * 0.5 - static_cast<double>(height / 2)), static_cast<double>(width),
                        static_cast<double>(height)};
        } else {
            // Example for a narrower frame: 5:4 on 1920 x 1080 compares 1.25 with about 1.78, so
            // the height stays 1080, the width becomes 1350 and x is 960 - 675 = 285. Equal ratios
            // also come here.
            const long width = static_cast<long>(L.height * r), height = static_cast<long>(L.height);
            viewport = {std::trunc(L.width * 0.5 - static_cast<double>(width / 2)), 0, static_cast<double>(width),
                        static_cast<double>(height)};
        }
    }
    // Comes after the letterboxing and replaces its result. A windowed size of 800 x 600 on 1920 x
    // 1080 pixels gives the origin 560, 240.
    if (inputs.fullScreen && !inputs.windowedResizable) {
        // A window that could not be resized keeps its windowed size, centred.
        const long width = static_cast<long>(inputs.windowedContentPixels.width);
        const long height = static_cast<long>(inputs.windowedContentPixels.height);
        viewport = {std::trunc(L.width * 0.5 - static_cast<double>(width / 2)),
                    std::trunc(L.height * 0.5 - static_cast<double>(height / 2)), static_cast<double>(width),
                    static_cast<double>(height)};
    }

    // The first frame announces its size even if the view already holds the same viewport. Without
    // a view nothing is announced and firstFrame stays set.
    if (view && (viewport != view->getViewport() || firstFrame)) {
        if (resizeCallback)
            resizeCallback(userData, static_cast<unsigned>(viewport.width), static_cast<unsigned>(viewport.height));
        view->setViewport(viewport);
        firstFrame = false;
    }

    ZemIoSurface surface = drawCallback ? drawCallback(userData) : nullptr;
    // With no new surface nothing is presented, and the last texture stays available for
    // repaint().
    if (!surface)
        return;
    // Stored before the steps that can fail, so that the next frame or close() returns the surface
    // whatever happens below. The recorder also gets its image first, and so works even when the
    // window has no GL context.
    ioSurface = surface;
    if (recorder)
        ZemWindowRecorder_saveImage(recorder, surface);

    if (!prepareContext())
        return;
    const unsigned width = ZemIoSurfacePool_getWidth(surface), height = ZemIoSurfacePool_getHeight(surface);
    // Reading uses the shared context, so it is done before the window's context is made current.
    const bool readable = readSurfacePixels(surface);
    if (!ZemWindowGlContext_makeCurrent(context))
        return;
    // Drained so that the check after glTexImage2D reports the upload's own error.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    // Where the viewport is larger than the surface, fragments outside the texture take the border
    // colour, black by default, instead of a smeared edge.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glUniform1i(receiveTextureUniform, 0);
    GLenum error = GL_NO_ERROR;
    if (readable) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // The internal format has no alpha, so the surface's alpha is dropped and sampling yields
        // 1.
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     ZemSurface_getBaseAddress(ZemIoSurfacePool_getIOSurfaceRef(surface)));
        error = glGetError();
    }
    // On failure only the new texture is deleted. The previous one is untouched and can still be
    // repainted; the new one was not yet entered in the VRAM log, so nothing is logged as freed.
    if (!readable || error != GL_NO_ERROR) {
        ZemUserLog("Error in CGLTexImageIOSurface2D(context, GL_TEXTURE_RECTANGLE_EXT, GL_RGB, %zu, %zu, GL_BGRA, "
                   "GL_UNSIGNED_INT_8_8_8_8_REV, %d, 0) 2: %s",
                   static_cast<size_t>(width), static_cast<size_t>(height),
                   static_cast<int>(ZemIoSurfacePool_getId(surface)), glErrorText(error));
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glDeleteTextures(1, &texture);
        ZemWindowGlContext_clearCurrent(context);
        return;
    }
    // Widened before multiplying; 1920 x 1080 gives 8294400 bytes. The same number is kept in
    // lastTextureBytes, so that forgetLastFrame logs an equal amount as freed.
    const unsigned long bytes = static_cast<unsigned long>(width) * height * 4;
    ZemGlPool_logVRAMAllocated(bytes);

    const Rect v = view ? view->getViewport() : viewport;
    // The frame's texture stays until the next frame, so that an exposed window can show
    // its frame again without asking for a new one.
    forgetLastFrame();
    lastTexture = texture;
    lastTextureBytes = bytes;
    lastViewport = v;
    lastLayerPixels = L;
    present();
    // A GL context can be current on only one thread at a time, so it is let go after each use for
    // whichever thread needs it next.
    ZemWindowGlContext_clearCurrent(context);
    framesDrawn.fetch_add(1);
}

// Draws the stored texture with the stored viewport and swaps. Shared by drawFrame and repaint();
// the caller has made the window's context current and checked or set lastTexture.
void ZemGraphicsLayer::present()
{
    const Rect &v = lastViewport, &L = lastLayerPixels;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, lastTexture);
    // Uniforms go to the program in use. This works ahead of glUseProgram because prepareContext
    // left the only program in use, and a context keeps that state while it is not current.
    glUniform1i(receiveTextureUniform, 0);
    // Fragment coordinates count from the window's corner. With the viewport at x = 285, the first
    // fragment centre is 285.5, and subtracting the origin gives 0.5, the centre of the first
    // texel, so linear filtering blends nothing.
    glUniform2f(receiveTextureOffsetUniform, static_cast<float>(v.x), static_cast<float>(v.y));
    // Also true for a fractional layer size: 1000.5 pixels give a viewport 1000 wide, and the
    // uncovered strip is cleared. When the viewport fills the layer, the triangle overwrites
    // everything and no clear is needed.
    if (v != Rect{0, 0, L.width, L.height}) {
        // The bars around a letterboxed frame; the viewport limits only the triangle.
        glViewport(0, 0, static_cast<GLsizei>(L.width), static_cast<GLsizei>(L.height));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glFlush();
    ZemWindowGlContext_swapBuffers(context);
}

// Needs the window's context to be current. A texture name of 0 means no frame is held, so a
// repeated call neither deletes nor logs anything.
void ZemGraphicsLayer::forgetLastFrame()
{
    if (!lastTexture)
        return;
    glDeleteTextures(1, &lastTexture);
    ZemGlPool_logVRAMFreed(lastTextureBytes);
    lastTexture = 0;
    lastTextureBytes = 0;
}

// Shows the last frame again without calling the draw callback or the recorder. It does nothing
// until a first frame has been uploaded.
void ZemGraphicsLayer::repaint()
{
    if (closed.load())
        return;
    ZemDispatch_sync(drawQueue, this, [](void *context) {
        auto *layer = static_cast<ZemGraphicsLayer *>(context);
        // Tested on the draw queue, where these fields change; the flag may have been set since
        // the test above.
        if (layer->closed.load() || !layer->context || !layer->lastTexture)
            return;
        if (!ZemWindowGlContext_makeCurrent(layer->context))
            return;
        layer->present();
        ZemWindowGlContext_clearCurrent(layer->context);
    });
}

// Builds the window's GL context and its drawing objects once, at first use, and leaves no context
// current. A failure is remembered in contextFailed, so that later frames neither retry nor log
// again.
bool ZemGraphicsLayer::prepareContext()
{
    if (context)
        return true;
    if (contextFailed)
        return false;
    // The pixel format of the shared GL service, without depth buffer or multisampling.
    ZemGlPixelFormatObj pixelFormat = ZemGlContext_makePlatformPixelFormat(false, false, -1);
    context = ZemWindowGlContext_create(displayName.c_str(), contentXid, pixelFormat);
    ZemGlContext_destroyPlatformPixelFormat(pixelFormat);
    if (!context || !ZemWindowGlContext_makeCurrent(context)) {
        ZemWindowGlContext_destroy(context);
        context = nullptr;
        contextFailed = true;
        ZemUserLog("Error: the window's GL context couldn't be made; its frames are not shown.");
        return false;
    }
    glGenVertexArrays(1, &vertexArray);
    // Bound before the attribute is set up, so that the vertex array records the buffer and
    // layout; present() then only has to bind it.
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    // Balanced by the matching entry in releaseContext.
    ZemGlPool_logVRAMAllocated(sizeof triangle);
    const GLuint vertexShader = CompileShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragmentShader = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    // A shader attached to a program is only marked for deletion, and goes when the program does.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    // The location is -1 when the linked program has no such active attribute, hence the test
    // below. GL ignores uniform writes to location -1.
    const GLint position = glGetAttribLocation(program, "position");
    receiveTextureUniform = glGetUniformLocation(program, "t");
    receiveTextureOffsetUniform = glGetUniformLocation(program, "textureOrigin");
    glUseProgram(program);
    if (position >= 0) {
        // Two floats per vertex, 8 bytes apart; the null pointer is offset 0 in the bound buffer.
        glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(static_cast<GLuint>(position));
    }
    ZemWindowGlContext_clearCurrent(context);
    return true;
}

// Called on the draw queue by close(). The objects are deleted while the context is current,
// because their names mean nothing outside it, and the VRAM log is brought back into balance.
void ZemGraphicsLayer::releaseContext()
{
    if (!context)
        return;
    if (ZemWindowGlContext_makeCurrent(context)) {
        forgetLastFrame();
        glDeleteProgram(program);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteVertexArrays(1, &vertexArray);
        ZemGlPool_logVRAMFreed(sizeof triangle);
    }
    ZemWindowGlContext_destroy(context);
    context = nullptr;
}

// Adapts to a new scale factor, called by display() before it copies the window's state, so that
// the frame already uses the new values.
void ZemGraphicsLayer::viewDidChangeBackingProperties()
{
    const float newFactor = window->currentBackingScaleFactor();
    const float oldFactor = window->backingScaleFactorCached;
    if (newFactor == oldFactor)
        return;
    if (ZemIsDebugEnabled())
        ZemUserLog("backingScaleFactor changed from %g to %g", static_cast<double>(oldFactor),
                   static_cast<double>(newFactor));
    const Rect content = window->currentContentRect();
    // Stored before the callbacks and the resize, so that a nested call sees equal factors and
    // returns at once. The old factor is kept in a local for the resize: 800 x 600 going from
    // scale 1 to 2 asks for 400 x 300, which is again 800 x 600 pixels.
    window->backingScaleFactorCached = newFactor;
    contentsScale = newFactor;
    if (updateBackingCallback)
        updateBackingCallback(userData, newFactor);
    // A window sized in pixels keeps its size in pixels.
    if (window->maintainsPixelSizeWhenBackingChanges && newFactor > 0)
        window->scheduleResize(content.width * oldFactor / newFactor, content.height * oldFactor / newFactor);
    // Read again because the resize request may already have changed the content rectangle.
    const Rect now = window->currentContentRect();
    if (resizeCallback)
        resizeCallback(userData, static_cast<unsigned>(now.width * newFactor),
                       static_cast<unsigned>(now.height * newFactor));
}

void ZemGraphicsLayer::enableTriggers()
{
    // The refresh object is gone after close(), hence the test. The refresh calls the window's
    // function directly and the layer needs no callback of its own. Calling this while already
    // enabled replaces the function without starting a second link.
    if (!closed.load())
        ZemDisplayRefresh_enableTriggers(displayRefresh, window->requestedFrame.load(), nullptr);
}

void ZemGraphicsLayer::disableTriggers()
{
    ZemDisplayRefresh_disableTriggers(displayRefresh);
}

// Replaces the recorder between frames; null stops recording. Once this returns, no frame is still
// saving to the previous recorder, and the layer no longer refers to it.
void ZemGraphicsLayer::setRecorder(ZemWindowRecorder *newRecorder)
{
    struct Change {
        ZemGraphicsLayer *layer;
        ZemWindowRecorder *recorder;
    } change{this, newRecorder};
    ZemDispatch_sync(drawQueue, &change, [](void *context) {
        auto *c = static_cast<Change *>(context);
        c->layer->recorder = c->recorder;
        // The frame already held is saved at once, so that a recording has a first image even if
        // no new frame follows.
        if (c->recorder && c->layer->ioSurface && !c->layer->closed.load())
            ZemWindowRecorder_saveImage(c->recorder, c->layer->ioSurface);
    });
}

// Ends the layer's work; only the first call does anything. The flag goes up first, so that new
// requests and blocks still waiting on the draw queue turn back while the rest is taken down.
void ZemGraphicsLayer::close()
{
    if (closed.exchange(true))
        return;
    // The display refresh stops before it goes, whether or not the window disabled it.
    ZemDisplayRefresh_disableTriggers(displayRefresh);
    // Gives back the reference taken in the constructor. A later disableTriggers() passes null,
    // which the refresh accepts.
    ZemRelease(displayRefresh);
    displayRefresh = nullptr;
    // The frame in flight (if any) ends first; then the surface held goes back and the
    // context goes, before the window's X window does.
    ZemDispatch_sync(drawQueue, this, [](void *context) {
        auto *layer = static_cast<ZemGraphicsLayer *>(context);
        layer->recorder = nullptr;
        if (layer->ioSurface) {
            ZemIoSurfacePool_signal(ZemIoSurfacePool_getIOSurfaceRef(layer->ioSurface));
            ZemIoSurfacePool_disuse(layer->ioSurface, false);
            layer->ioSurface = nullptr;
        }
        // Done on the draw queue, so that no block there can still have the context current.
        layer->releaseContext();
    });
}
