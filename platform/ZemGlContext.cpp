#include "platform/ZemGlContext.h"

#include "platform/ZemHeap.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct SharedContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    bool ok = false;
};

// The one value handed to work as the context handle.
struct ZemGlContextTag {
    int unused;
} contextTag;

std::once_flag initOnce;
SharedContext shared;

// Recursive: work run inside perform may call perform again on the same thread.
std::recursive_mutex contextLock;
thread_local int performDepth = 0;

const char *eglErrorText(EGLint e)
{
    switch (e) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    default: return "EGL error";
    }
}

void makeSharedContext()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        ZemUserLog("Error: no surfaceless EGL display.");
        return;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        ZemUserLog("Error: eglInitialize failed: %s", eglErrorText(eglGetError()));
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        ZemUserLog("Error: eglBindAPI(EGL_OPENGL_API) failed: %s", eglErrorText(eglGetError()));
        return;
    }
    // The surfaceless platform has no window surfaces: ask for configs with no surface type.
    const EGLint configAttributes[] = {EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       0,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0)
        config = nullptr;  // EGL_KHR_no_config_context: Mesa accepts a context without a config.
    // Releasing the context at the end of every perform need not flush it: every GL user of
    // this process works in this one context, which keeps its commands in order whichever
    // thread issues them, and what leaves the context (a surface's pixels, a download) is
    // read back synchronously. Without the flush, the renderer queues a frame's passes and
    // the rasterizer runs them together instead of once per perform.
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    const bool flushControl = extensions && std::strstr(extensions, "EGL_KHR_context_flush_control");
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        flushControl ? EGL_CONTEXT_RELEASE_BEHAVIOR_KHR : EGL_NONE,
                                        EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        ZemUserLog("Error: eglCreateContext failed: %s", eglErrorText(eglGetError()));
        return;
    }
    shared.display = display;
    shared.config = config;
    shared.context = context;
    shared.ok = true;
}

// Threads that each hold a context sharing the shared context's objects, for work split into
// parts. Only a thread inside perform hands out work, so one split runs at a time.
class PartHelpers {
public:
    // Makes helpers until there are `wanted` (as far as contexts can be made); answers how many.
    unsigned ensure(unsigned wanted)
    {
        while (helperCount < wanted && !failed) {
            std::promise<bool> made;
            std::future<bool> ready = made.get_future();
            std::thread([this, index = helperCount, made = std::move(made)]() mutable { run(index, made); }).detach();
            if (ready.get())
                ++helperCount;
            else
                failed = true;
        }
        return helperCount;
    }

    // Runs parts 1 to parts - 1 on helpers while the caller runs part 0.
    void perform(unsigned parts, void *context, ZemGlContextPartFunction work)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            job = {work, context, parts};
            unfinished = parts - 1;
            ++generation;
        }
        wake.notify_all();
        work(reinterpret_cast<ZemGlContextObj>(&contextTag), 0, parts, context);
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [this] { return unfinished == 0; });
    }

private:
    struct Job {
        ZemGlContextPartFunction work = nullptr;
        void *context = nullptr;
        unsigned parts = 0;
    };

    void run(unsigned index, std::promise<bool> &made)
    {
        // The API to bind is the thread's own.
        EGLContext context = EGL_NO_CONTEXT;
        if (eglBindAPI(EGL_OPENGL_API)) {
            const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                         EGL_NONE};
            context = eglCreateContext(shared.display, shared.config, shared.context, attributes);
        }
        if (context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            ZemUserLog("Error: a helper GL context could not be made: %s", eglErrorText(eglGetError()));
            if (context != EGL_NO_CONTEXT)
                eglDestroyContext(shared.display, context);
            made.set_value(false);
            return;
        }
        made.set_value(true);
        const unsigned part = index + 1;
        uint64_t seen = 0;
        for (;;) {
            Job mine;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return generation != seen; });
                seen = generation;
                if (part >= job.parts)
                    continue;
                mine = job;
            }
            mine.work(reinterpret_cast<ZemGlContextObj>(&contextTag), part, mine.parts, mine.context);
            bool last;
            {
                std::lock_guard<std::mutex> guard(lock);
                last = --unfinished == 0;
            }
            if (last)
                finished.notify_one();
        }
    }

    // Touched only by the thread inside perform.
    unsigned helperCount = 0;
    bool failed = false;

    std::mutex lock;
    std::condition_variable wake, finished;
    uint64_t generation = 0;
    unsigned unfinished = 0;
    Job job;
};

// Lives as long as the process: its threads wait on it until the end.
PartHelpers &partHelpers = *new PartHelpers();

}  // namespace

extern "C" {

unsigned int ZemGlContext_performInParts(unsigned int parts, void *context, ZemGlContextPartFunction work)
{
    if (!work || performDepth == 0)
        return 0;
    constexpr unsigned mostHelpers = 7;
    parts = std::max(parts, 1u);
    parts = std::min(parts, 1 + partHelpers.ensure(std::min(parts - 1, mostHelpers)));
    if (parts == 1) {
        work(reinterpret_cast<ZemGlContextObj>(&contextTag), 0, 1, context);
        return 1;
    }
    // What the shared context's commands write is there for the helpers to read.
    glFinish();
    partHelpers.perform(parts, context, work);
    return parts;
}

bool ZemGlContext_perform(void *context, ZemGlContextFunction work)
{
    std::call_once(initOnce, makeSharedContext);
    if (!shared.ok) {
        static std::once_flag logged;
        std::call_once(logged, [] { ZemUserLog("Error: there is no shared GL context; GL work is skipped."); });
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(contextLock);
    if (performDepth == 0 && !eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, shared.context)) {
        ZemUserLog("Error: eglMakeCurrent failed: %s", eglErrorText(eglGetError()));
        return false;
    }
    ++performDepth;
    work(reinterpret_cast<ZemGlContextObj>(&contextTag), context);
    --performDepth;
    // Released without a flush (see makeSharedContext): the next perform, on any thread,
    // continues the same command stream.
    if (performDepth == 0)
        eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return true;
}

bool ZemGlContext_isCurrentThreadPerforming(void)
{
    return performDepth > 0;
}

bool ZemGlContext_isOpenGL32Core(ZemGlContextObj)
{
    return false;
}

int ZemGlContext_getMaximumSupportedMultisampling(ZemGlContextObj)
{
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    return samples;
}

int ZemGlContext_getMaximumTextureSize(ZemGlContextObj)
{
    // Asked at once from the shared context and from helper or window contexts on other
    // threads. Every context of the process has the same limit, so the first answer is kept;
    // threads that race to it all store the same value.
    static std::atomic<int> cached{0};
    int size = cached.load(std::memory_order_relaxed);
    if (size == 0) {
        GLint queried = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &queried);
        size = queried;
        cached.store(size, std::memory_order_relaxed);
    }
    return size;
}

unsigned int ZemGl_checkError(ZemGlContextObj, const char *file, unsigned int line, const char *function)
{
    GLenum first = GL_NO_ERROR;
    // Bounded: a lost context may report errors for ever.
    for (int i = 0; i < 16; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            break;
        if (first == GL_NO_ERROR)
            first = e;
        ZemLog(file, line, function, "OpenGL error 0x%x", e);
    }
    return first;
}

ZemGlPixelFormatObj ZemGlContext_makePlatformPixelFormat(bool hasDepthBuffer, bool isMultisampled, int displayMask)
{
    auto *format = static_cast<ZemGlPixelFormat *>(calloc(1, sizeof(ZemGlPixelFormat)));
    if (!format)
        return nullptr;
    format->hasDepthBuffer = hasDepthBuffer;
    format->isMultisampled = isMultisampled;
    format->displayMask = displayMask;
    return format;
}

void ZemGlContext_destroyPlatformPixelFormat(ZemGlPixelFormatObj pixelFormat)
{
    free(pixelFormat);
}

namespace {
std::mutex programMapLock;
std::map<ZemGlContextObj, unsigned int> programMap;
}  // namespace

unsigned int ZemShaderContextMap_getProgram(ZemGlContextObj cgl_ctx)
{
    std::lock_guard<std::mutex> guard(programMapLock);
    auto it = programMap.find(cgl_ctx);
    return it == programMap.end() ? 0 : it->second;
}

void ZemShaderContextMap_setProgram(ZemGlContextObj cgl_ctx, unsigned int program)
{
    std::lock_guard<std::mutex> guard(programMapLock);
    programMap[cgl_ctx] = program;
}

}  // extern "C"
