/*
 * Runs OpenGL work through zem::glPerform and checks the rules around it: a context is current
 * while the work runs, nested work runs inline on the same context, and work from several threads
 * takes turns. ZemGlContext_performInParts splits one job over several threads and contexts, and
 * needs an enclosing perform. Part callbacks reach their shared state through a void pointer and
 * record what they see in atomics or under a mutex; the test body reads the records once the call
 * is back. Later tests cover error reports through a log handler and a program number kept per
 * context.
 */
#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(GlContext, RunsWorkWithTheSharedCompatibilityContextCurrent)
{
    std::string version;
    ZemGlContextObj seen = nullptr;
    EXPECT_FALSE(ZemGlContext_isCurrentThreadPerforming());
    // The work writes to seen and version by reference, so the checks below rely on glPerform
    // returning only after the work has run.
    ASSERT_TRUE(zem::glPerform([&](ZemGlContextObj ctx) {
        seen = ctx;
        EXPECT_TRUE(ZemGlContext_isCurrentThreadPerforming());
        EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
        // The text belongs to GL, so it is copied into the string while the context is still
        // current.
        version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        EXPECT_FALSE(ZemGlContext_isOpenGL32Core(ctx));
        EXPECT_GE(ZemGlContext_getMaximumSupportedMultisampling(ctx), 1);
        EXPECT_GE(ZemGlContext_getMaximumTextureSize(ctx), 4096);
    }));
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(version.find("Compatibility"), std::string::npos) << version;
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the context is let go after the work";
}

TEST(GlContext, GlslOneTwentyCompiles)
{
    zem::glPerform([](ZemGlContextObj) {
        // varying, texture2D and gl_FragColor are gone from the core profile, so this source
        // compiles only where the old language is still accepted.
        const char *source =
            "#version 120\nvarying vec2 t;\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, t); }\n";
        GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        glDeleteShader(shader);
    });
}

TEST(GlContext, NestedWorkRunsAtOnceOnTheSameContext)
{
    // Work that was queued until the outer work ended would give 1, 3, 2 instead of 1, 2, 3.
    std::vector<int> order;
    zem::glPerform([&](ZemGlContextObj outer) {
        order.push_back(1);
        EGLContext current = eglGetCurrentContext();
        zem::glPerform([&](ZemGlContextObj inner) {
            order.push_back(2);
            EXPECT_EQ(inner, outer);
            EXPECT_EQ(eglGetCurrentContext(), current);
        });
        EXPECT_EQ(eglGetCurrentContext(), current) << "the inner exit keeps the context current";
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GlContext, WorkFromManyThreadsIsSerialised)
{
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                zem::glPerform([&](ZemGlContextObj) {
                    // inside goes up on entry and down on exit, so two pieces of work that overlap
                    // would bring now to 2, and most with it.
                    int now = ++inside;
                    most = std::max(most.load(), now);
                    GLuint texture = 0;
                    glGenTextures(1, &texture);
                    EXPECT_NE(texture, 0u);
                    glDeleteTextures(1, &texture);
                    --inside;
                    ++done;
                });
        });
    for (auto &thread : threads)
        thread.join();
    // 8 threads with 50 rounds each make 400.
    EXPECT_EQ(done.load(), 400);
    EXPECT_EQ(most.load(), 1);
}

namespace {
// One object is shared by all parts of a run. texture and expected are set before the parts start
// and are only read by them; arrived is atomic because the parts spin on it without the lock. The
// other members change under lock, and since parts, counts and pixels grow together there, entry i
// of each comes from the same part.
struct PartsSeen {
    GLuint texture = 0;
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::set<EGLContext> contexts;
    std::vector<unsigned> parts, counts;
    std::vector<std::vector<unsigned char>> pixels;
    std::atomic<unsigned> arrived{0};
    unsigned expected = 0;
    bool together = true;
};

void seePart(ZemGlContextObj, unsigned part, unsigned parts, void *context)
{
    auto &seen = *static_cast<PartsSeen *>(context);
    // Every part waits for the others: they all run at the same time or this times out.
    ++seen.arrived;
    // Parts run one after the other would leave the first waiting for good; the deadline ends that
    // wait, and together then records the failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.arrived < seen.expected && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    std::vector<unsigned char> pixel(4);
    GLuint framebuffer = 0;
    GLint before = 0;
    // One part runs in the caller's own context, so the read binding is put back as it was found.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    // Framebuffer objects are not shared between contexts, unlike textures, so each part wraps the
    // shared texture in one of its own.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, seen.texture, 0);
    // Part n reads texel n of the single row. The texture is 16 wide and at most 8 parts are
    // expected, so the position stays inside.
    glReadPixels(static_cast<GLint>(part), 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
    glDeleteFramebuffers(1, &framebuffer);
    // The lock comes after the wait and the GL calls; taken earlier, it would keep the parts from
    // running together.
    std::lock_guard<std::mutex> guard(seen.lock);
    // Once false this stays false, so a single part that gave up waiting is enough to fail the
    // run.
    seen.together = seen.together && seen.arrived >= seen.expected;
    seen.threads.insert(std::this_thread::get_id());
    seen.contexts.insert(eglGetCurrentContext());
    seen.parts.push_back(part);
    seen.counts.push_back(parts);
    seen.pixels.push_back(pixel);
}
}  // namespace

namespace {

// answers is indexed by part number, so this fits a run of at most two parts. An answer that is
// not written stays 0 and fails the check against 4096.
struct LimitsAsked {
    std::atomic<unsigned> arrived{0};
    std::atomic<int> answers[2] = {};
};

// Each part asks for the texture size limit the moment every part is running.
void askForTheLimit(ZemGlContextObj ctx, unsigned part, unsigned parts, void *context)
{
    auto &asked = *static_cast<LimitsAsked *>(context);
    asked.arrived.fetch_add(1);
    // The wait is limited by a number of turns; when they run out the part asks anyway, so the run
    // still ends.
    for (int i = 0; i < 20000000 && asked.arrived.load() < parts; ++i)
        std::this_thread::yield();
    asked.answers[part].store(ZemGlContext_getMaximumTextureSize(ctx));
}

}  // namespace

TEST(GlContextDeathTest, TheTextureSizeLimitIsAskedFromTwoContextsAtOnce)
{
    // A new process, so that both first questions meet (ThreadSanitizer sees a race there).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its variables do not come back here: the verdict
    // is the exit code, and the text on stderr must match "parts 2".
    EXPECT_EXIT(
        {
            static LimitsAsked asked;
            unsigned ran = 0;
            zem::glPerform([&](ZemGlContextObj) { ran = ZemGlContext_performInParts(2, &asked, askForTheLimit); });
            const int first = asked.answers[0].load();
            const int second = asked.answers[1].load();
            fprintf(stderr, "parts %u, limits %d and %d\n", ran, first, second);
            _exit(ran == 2 && first >= 4096 && first == second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "parts 2");
}

TEST(GlContext, WorkInPartsRunsAtOnceInContextsSharingTheTextures)
{
    PartsSeen outside;
    EXPECT_EQ(ZemGlContext_performInParts(4, &outside, seePart), 0u) << "nothing runs outside perform";
    EXPECT_TRUE(outside.parts.empty());

    // Asking for 12 is over the limit and must give 8 parts; 1 and 4 are granted as asked.
    for (unsigned asked : {1u, 4u, 12u}) {
        SCOPED_TRACE("asked " + std::to_string(asked));
        PartsSeen seen;
        unsigned ran = 0;
        EGLContext sharedContext = EGL_NO_CONTEXT;
        zem::glPerform([&](ZemGlContextObj) {
            sharedContext = eglGetCurrentContext();
            // A texture cleared just before, the clear still queued: every part sees it.
            glGenTextures(1, &seen.texture);
            glBindTexture(GL_TEXTURE_2D, seen.texture);
            // Without pixel data the contents are undefined, so the colour the parts read can only
            // come from the clear below.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
            GLuint framebuffer = 0;
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, seen.texture, 0);
            // In 8 bits these become 0.2 * 255 = 51, 102, 153 and 204, the values compared at the
            // end.
            const GLfloat colour[] = {0.2f, 0.4f, 0.6f, 0.8f};
            glClearBufferfv(GL_COLOR, 0, colour);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            // This has to be the number of parts that really run: with 12 here, the 8 parts would
            // wait for four that do not come.
            seen.expected = std::min(asked, 8u);
            ran = ZemGlContext_performInParts(asked, &seen, seePart);
            EXPECT_EQ(eglGetCurrentContext(), sharedContext) << "the caller's context stays current";
            glDeleteTextures(1, &seen.texture);
        });
        EXPECT_EQ(ran, std::min(asked, 8u)) << "up to seven helpers beside the caller";
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_TRUE(seen.together);
        EXPECT_EQ(std::set<unsigned>(seen.parts.begin(), seen.parts.end()).size(), ran);
        // As many entries as distinct numbers means that no part ran twice.
        EXPECT_EQ(seen.parts.size(), ran);
        for (unsigned count : seen.counts)
            EXPECT_EQ(count, ran);
        EXPECT_EQ(seen.threads.size(), ran) << "each part on a thread of its own";
        EXPECT_EQ(seen.contexts.size(), ran) << "and in a context of its own";
        // The caller's context is among those seen, so the caller does one of the parts itself.
        EXPECT_EQ(seen.contexts.count(sharedContext), 1u);
        for (const auto &pixel : seen.pixels)
            EXPECT_EQ(pixel, (std::vector<unsigned char>{51, 102, 153, 204}));
    }
}

namespace {
// The log handler is a plain function, so it collects into a variable outside the test, which the
// test clears first.
std::vector<std::string> lines;
void capture(const char *file, unsigned, const char *function, const char *message, void *)
{
    lines.push_back(std::string(file) + "|" + function + "|" + message);
}
}  // namespace

TEST(GlContext, ErrorCheckReportsTheCallersPosition)
{
    lines.clear();
    ZemLog_setHandler(capture, nullptr);
    // none starts at 1, so the 0 expected later must come from the second check.
    unsigned first = 0, none = 1;
    zem::glPerform([&](ZemGlContextObj ctx) {
        glBindTexture(0x1234, 1);  // not a target: GL_INVALID_ENUM
        first = ZemGl_checkError(ctx, "caller.cpp", 42, "callerFunction");
        // Reading a GL error clears it, so this second check finds nothing and adds no log line.
        none = ZemGlCheckError(ctx);
    });
    ZemLog_setHandler(nullptr, nullptr);
    EXPECT_EQ(first, static_cast<unsigned>(GL_INVALID_ENUM));
    EXPECT_EQ(none, 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "caller.cpp|callerFunction|OpenGL error 0x500");
}

TEST(GlContext, ShaderContextMapRemembersThePerContextProgram)
{
    zem::glPerform([](ZemGlContextObj ctx) {
        ZemShaderContextMap_setProgram(ctx, 7);
        EXPECT_EQ(ZemShaderContextMap_getProgram(ctx), 7u);
        ZemShaderContextMap_setProgram(ctx, 0);
        EXPECT_EQ(ZemShaderContextMap_getProgram(ctx), 0u);
    });
    // This is called outside glPerform, so no context is current here; the caller destroys the
    // result.
    ZemGlPixelFormatObj format = ZemGlContext_makePlatformPixelFormat(false, false, -1);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->displayMask, -1);
    ZemGlContext_destroyPlatformPixelFormat(format);
}
