#include "platform/ZemGlContext.h"
#include "platform/ZemHeap.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

TEST(GlContext, RunsWorkWithTheSharedCompatibilityContextCurrent)
{
    std::string version;
    ZemGlContextObj seen = nullptr;
    EXPECT_FALSE(ZemGlContext_isCurrentThreadPerforming());
    ASSERT_TRUE(zem::glPerform([&](ZemGlContextObj ctx) {
        seen = ctx;
        EXPECT_TRUE(ZemGlContext_isCurrentThreadPerforming());
        EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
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
    EXPECT_EQ(done.load(), 400);
    EXPECT_EQ(most.load(), 1);
}

namespace {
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
    unsigned first = 0, none = 1;
    zem::glPerform([&](ZemGlContextObj ctx) {
        glBindTexture(0x1234, 1);  // not a target: GL_INVALID_ENUM
        first = ZemGl_checkError(ctx, "caller.cpp", 42, "callerFunction");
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
    ZemGlPixelFormatObj format = ZemGlContext_makePlatformPixelFormat(false, false, -1);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->displayMask, -1);
    ZemGlContext_destroyPlatformPixelFormat(format);
}
