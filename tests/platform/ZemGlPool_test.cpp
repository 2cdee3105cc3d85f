#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

GLint parameter(GLenum target, GLuint name, GLenum which)
{
    GLint value = 0;
    glBindTexture(target, name);
    glGetTexParameteriv(target, which, &value);
    glBindTexture(target, 0);
    return value;
}

} // namespace

TEST(GlPool, ARecycledTextureIsHandedOutWithTheDefaultState)
{
    zem::glPerform([](ZemGlContextObj ctx) {
        GLuint first = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 33, 17, GL_BGRA, nullptr);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, first, GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "level 0 alone must be complete";
        // A user changes its state, then gives it back.
        glBindTexture(GL_TEXTURE_2D, first);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        ZemGlTexture_retain(first, nullptr, nullptr);
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGBA, 33, 17, first);

        GLuint again = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 33, 17, GL_BGRA, nullptr);
        EXPECT_EQ(again, first) << "the same kind reuses the texture";
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        GLuint other = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 34, 17, GL_BGRA, nullptr);
        EXPECT_NE(other, again) << "another size is another kind";
        ZemGlTexturePool_disuse(1, GL_TEXTURE_2D, GL_RGBA, 33, 17, again);
        ZemGlTexturePool_disuse(1, GL_TEXTURE_2D, GL_RGBA, 34, 17, other);
    });
}

TEST(GlPool, ReferenceCountsAndStatistics)
{
    ZemGlPoolStatistics start;
    ZemGlPool_getStatistics(&start);
    zem::glPerform([&](ZemGlContextObj ctx) {
        GLuint t = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGB, 8, 8, GL_BGR, nullptr);
        ZemGlPoolStatistics s;
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.texturesOutstanding, start.texturesOutstanding + 1);
        ZemGlTexture_retain(t, nullptr, nullptr);
        ZemGlTexture_retain(t, nullptr, nullptr);
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGB, 8, 8, t);
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.texturesOutstanding, start.texturesOutstanding + 1) << "one reference is left";
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGB, 8, 8, t);
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.texturesOutstanding, start.texturesOutstanding);
        EXPECT_EQ(s.texturesReferenced, start.texturesReferenced);

        GLuint b = ZemGlPool_use(ctx, 0, 128);
        ASSERT_NE(b, 0u);
        ZemGlPool_retain(b);
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.buffersOutstanding, start.buffersOutstanding + 1);
        ZemGlPool_release(0, 128, b);
        EXPECT_EQ(ZemGlPool_use(ctx, 0, 128), b) << "buffers are recycled by type and size";
        ZemGlPool_retain(b);
        ZemGlPool_release(0, 128, b);
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.buffersOutstanding, start.buffersOutstanding);
    });
}

namespace {
std::vector<std::string> lines;
void capture(const char *, unsigned, const char *, const char *message, void *) { lines.emplace_back(message); }
} // namespace

TEST(GlPool, TexturesThatCannotBeMadeGiveZeroAndALogLine)
{
    lines.clear();
    ZemLog_setHandler(capture, nullptr);
    zem::glPerform([](ZemGlContextObj ctx) {
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 0, 4, GL_BGRA, nullptr), 0u);
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 20000, 4, GL_BGRA, nullptr), 0u);
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 2, GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, 4, 4, GL_BGRA, nullptr), 0u);
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGBA, 4, 4, 987654);  // never retained
    });
    ZemLog_setHandler(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("larger than this GL allows"), std::string::npos);
    EXPECT_NE(lines[3].find("released more often than it was retained"), std::string::npos);
}

TEST(GlPool, FormatQueries)
{
    EXPECT_EQ(ZemGlTexture_getChannelCount(GL_BGRA), 4u);
    EXPECT_EQ(ZemGlTexture_getChannelCount(GL_BGR), 3u);
    EXPECT_EQ(ZemGlTexture_getChannelCount(GL_LUMINANCE_ALPHA), 2u);
    EXPECT_EQ(ZemGlTexture_getChannelCount(GL_LUMINANCE8), 1u);
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGBA, GL_BGRA), 4u);
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGBA16F_ARB, GL_BGRA), 8u);
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGB32F_ARB, GL_RGB), 12u);
    EXPECT_TRUE(ZemGlTexture_formatHasAlphaChannel(GL_RGBA16F_ARB));
    EXPECT_FALSE(ZemGlTexture_formatHasAlphaChannel(GL_RGB));
    EXPECT_EQ(ZemGlTexture_getType(GL_BGRA), static_cast<unsigned>(GL_UNSIGNED_BYTE));

    // One text per constant, never the same text for two.
    std::set<std::string> seen;
    for (unsigned value : std::initializer_list<unsigned>{GL_RGBA, GL_RGBA8, GL_RGBA16F_ARB, GL_RGBA32F_ARB, GL_BGRA, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB,
                           0x1234u, 0x1235u, 0u}) {
        char *a = ZemGl_stringForConstant(value), *b = ZemGl_stringForConstant(value);
        EXPECT_STREQ(a, b);
        EXPECT_TRUE(seen.insert(a).second) << a;
        free(a);
        free(b);
    }
    char *name = ZemGl_stringForConstant(GL_TEXTURE_RECTANGLE_ARB);
    EXPECT_STREQ(name, "GL_TEXTURE_RECTANGLE_ARB");
    free(name);
}
