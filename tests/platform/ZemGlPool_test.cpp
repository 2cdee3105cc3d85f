/*
 * Checks the pools that lend out GL textures, buffers and shared memory surfaces. An object is
 * taken with a use call inside zem::glPerform and goes back through disuse, or through retain and
 * release, where the last release returns it for the next user of the same kind. Both ways back
 * name the kind again, so the values must match those given to the use call. The pools serve the
 * whole process, so counts are compared with a snapshot from the start of a test, and the exit
 * test gets a process of its own.
 */
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Needs a current context, and leaves 0 bound to the target whatever was bound before.
GLint parameter(GLenum target, GLuint name, GLenum which)
{
    GLint value = 0;
    glBindTexture(target, name);
    glGetTexParameteriv(target, which, &value);
    glBindTexture(target, 0);
    return value;
}

// The surfaces of the exit test: one still lent out when the process exits, one handed back
// published before.
ZemIoSurface lentOut = nullptr;
// These live outside the test because an exit handler takes no arguments.
uint32_t lentOutId = 0, publishedId = 0;

bool nameExists(uint32_t id)
{
    char name[64];
    // Must spell the name just as the surfaces do: user 1000 and id 0x2a give
    // /zem-surface-1000-0000002a.
    snprintf(name, sizeof name, "/zem-surface-%u-%08x", static_cast<unsigned>(getuid()), id);
    int fd = shm_open(name, O_RDONLY, 0);
    if (fd >= 0)
        close(fd);
    // Only ENOENT proves that the name is gone. A failure for another reason, such as missing
    // permission, counts as existing. errno is looked at only when the open failed, so the close
    // above cannot disturb it.
    return fd >= 0 || errno != ENOENT;
}

// Registered before the pool's first use, so it runs after the pool's own exit handler.
void useTheLentSurfaceAtExit()
{
    // The names must be gone by now, while the memory of the lent surface is still in use below.
    if (nameExists(lentOutId) || nameExists(publishedId)) {
        fprintf(stderr, "a surface's name outlived the pool's exit handler\n");
        // _exit ends the process at once; calling exit again from inside an exit handler is
        // undefined.
        _exit(3);
    }
    ZemSurfaceRef surface = ZemIoSurfacePool_getIOSurfaceRef(lentOut);
    auto *pixels = static_cast<unsigned char *>(ZemSurface_getBaseAddress(surface));
    // Bytes per row may include padding, so the size comes from it and not from the width. The
    // cast comes first so that the product is computed as size_t.
    const size_t size = size_t(ZemSurface_getBytesPerRow(surface)) * ZemSurface_getHeight(surface);
    memset(pixels, 0x7E, size);  // its user still writes into it
    // The last byte is checked because it lies at the far end of the mapping.
    if (ZemSurface_getId(surface) != lentOutId || pixels[size - 1] != 0x7E) {
        fprintf(stderr, "the lent surface changed under its user\n");
        _exit(4);
    }
    ZemIoSurfacePool_disuse(lentOut, false);
    // The parent matches this text, which is printed only after both checks have passed.
    fprintf(stderr, "the lent surface was handed back\n");
}

}  // namespace

TEST(GlPoolDeathTest, AtExitOnlyTheSurfacesNamesGoAndALentSurfaceStaysValid)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, the pool unused before
    // The exit code tells where the child stopped: 2 for a surface that was not made, 5 for a name
    // missing before the exit, 3 or 4 from the handler. It ends with exit and not _exit, as the
    // exit handlers are what is being tested.
    EXPECT_EXIT(
        {
            atexit(useTheLentSurfaceAtExit);
            zem::glPerform([](ZemGlContextObj ctx) {
                ZemIoSurface published = ZemIoSurfacePool_use(ctx, 16, 8, nullptr);
                lentOut = ZemIoSurfacePool_use(ctx, 64, 32, nullptr);
                if (!published || !lentOut)
                    _exit(2);
                publishedId = ZemIoSurfacePool_getId(published);
                lentOutId = ZemIoSurfacePool_getId(lentOut);
                // Only this surface goes back here; lentOut stays in use until the exit handler
                // returns it.
                ZemIoSurfacePool_disuse(published, true);
            });
            if (!nameExists(lentOutId) || !nameExists(publishedId))
                _exit(5);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "the lent surface was handed back");
}

TEST(GlPool, ARecycledTextureIsHandedOutWithTheDefaultState)
{
    zem::glPerform([](ZemGlContextObj ctx) {
        GLuint first = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 33, 17, GL_BGRA, nullptr);
        ASSERT_NE(first, 0u);
        // GL's own default for this filter needs mipmaps, and a texture with level 0 alone would
        // then be incomplete and could not be sampled.
        EXPECT_EQ(parameter(GL_TEXTURE_2D, first, GL_TEXTURE_MIN_FILTER), GL_LINEAR)
            << "level 0 alone must be complete";
        // A user changes its state, then gives it back.
        glBindTexture(GL_TEXTURE_2D, first);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        // A texture fresh from the pool has no references yet: retain makes it one, and the
        // release takes it to zero, which hands the texture back.
        ZemGlTexture_retain(first, nullptr, nullptr);
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGBA, 33, 17, first);

        GLuint again = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 33, 17, GL_BGRA, nullptr);
        EXPECT_EQ(again, first) << "the same kind reuses the texture";
        // The wrap mode and filter set by the first user must not reach the next one.
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(parameter(GL_TEXTURE_2D, again, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        GLuint other = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 34, 17, GL_BGRA, nullptr);
        EXPECT_NE(other, again) << "another size is another kind";
        // Each texture goes back under its own width, 33 and 34, since the size is part of its
        // kind.
        ZemGlTexturePool_disuse(1, GL_TEXTURE_2D, GL_RGBA, 33, 17, again);
        ZemGlTexturePool_disuse(1, GL_TEXTURE_2D, GL_RGBA, 34, 17, other);
    });
}

TEST(GlPool, ReferenceCountsAndStatistics)
{
    // Earlier tests may have left objects in the pools, so the checks look at differences from
    // here.
    ZemGlPoolStatistics start;
    ZemGlPool_getStatistics(&start);
    zem::glPerform([&](ZemGlContextObj ctx) {
        // Taking a texture counts it as outstanding before anyone retains it. The two retains then
        // make 2 references, the first release leaves 1, and the second returns the texture.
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
        // This takes the buffer out again, so another retain and release must follow to bring the
        // count back to its start.
        EXPECT_EQ(ZemGlPool_use(ctx, 0, 128), b) << "buffers are recycled by type and size";
        ZemGlPool_retain(b);
        ZemGlPool_release(0, 128, b);
        ZemGlPool_getStatistics(&s);
        EXPECT_EQ(s.buffersOutstanding, start.buffersOutstanding);
    });
}

namespace {
// The unnamed namespace keeps this apart from the variable and function of the same names in the
// context test.
std::vector<std::string> lines;
void capture(const char *, unsigned, const char *, const char *message, void *)
{
    lines.emplace_back(message);
}
}  // namespace

TEST(GlPool, TexturesThatCannotBeMadeGiveZeroAndALogLine)
{
    lines.clear();
    ZemLog_setHandler(capture, nullptr);
    zem::glPerform([](ZemGlContextObj ctx) {
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 0, 4, GL_BGRA, nullptr), 0u);
        // Fails only where GL's size limit is below 20000, which the second log line confirms.
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 20000, 4, GL_BGRA, nullptr), 0u);
        EXPECT_EQ(ZemGlTexturePool_use(ctx, 2, GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, 4, 4, GL_BGRA, nullptr), 0u);
        ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGBA, 4, 4, 987654);  // never retained
    });
    ZemLog_setHandler(nullptr, nullptr);
    // Each of the four calls logs one line, in call order: index 1 is the oversized texture and
    // index 3 the release.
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
    // Channels times bytes per channel: 4 * 1 = 4 here, 4 * 2 = 8 for the half floats and 3 * 4 =
    // 12 for the floats.
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGBA, GL_BGRA), 4u);
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGBA16F_ARB, GL_BGRA), 8u);
    EXPECT_EQ(ZemGlTexture_getBytesPerPixel(GL_RGB32F_ARB, GL_RGB), 12u);
    EXPECT_TRUE(ZemGlTexture_formatHasAlphaChannel(GL_RGBA16F_ARB));
    EXPECT_FALSE(ZemGlTexture_formatHasAlphaChannel(GL_RGB));
    EXPECT_EQ(ZemGlTexture_getType(GL_BGRA), static_cast<unsigned>(GL_UNSIGNED_BYTE));

    // One text per constant, never the same text for two.
    std::set<std::string> seen;
    // The list includes values without a name, which must still get texts that differ from one
    // another.
    for (unsigned value :
         std::initializer_list<unsigned>{GL_RGBA, GL_RGBA8, GL_RGBA16F_ARB, GL_RGBA32F_ARB, GL_BGRA, GL_TEXTURE_2D,
                                         GL_TEXTURE_RECTANGLE_ARB, 0x1234u, 0x1235u, 0u}) {
        // Each call returns a new string that the caller frees.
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

TEST(GlPool, ManyThreadsUseAndReleaseTexturesBuffersAndSurfaces)
{
    ZemGlPoolStatistics start;
    ZemGlPool_getStatistics(&start);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                // Widths run from 8 to 10; thread 3 in round 4 gets 8 + 7 % 3 = 9. With three
                // sizes for eight threads, they compete for the same pooled objects.
                const unsigned short w = static_cast<unsigned short>(8 + (t + i) % 3);
                GLuint texture = 0, buffer = 0;
                ZemIoSurface surface = nullptr;
                zem::glPerform([&](ZemGlContextObj ctx) {
                    texture = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, w, 4, GL_BGRA, nullptr);
                    // The size follows w, 576 for a width of 9, and the release below must name
                    // the same one.
                    buffer = ZemGlPool_use(ctx, 0, 64u * w);
                    GLuint surfaceTexture = 0;
                    surface = ZemIoSurfacePool_use(ctx, w, 4, &surfaceTexture);
                    EXPECT_NE(surfaceTexture, 0u);
                });
                ZemGlTexture_retain(texture, nullptr, nullptr);
                ZemGlPool_retain(buffer);
                // Released outside the context, as an image's last release may be.
                ZemGlTexture_release(1, GL_TEXTURE_2D, GL_RGBA, w, 4, texture);
                ZemGlPool_release(0, 64u * w, buffer);
                // Even rounds hand the surface back published, odd rounds unpublished.
                ZemIoSurfacePool_disuse(surface, i % 2 == 0);
                if (i % 2 == 0) {
                    ZemSurfaceRef reader = ZemSurface_lookup(ZemIoSurfacePool_getId(surface));
                    // The lookup may find nothing, which is accepted; a surface that is found is
                    // signalled and then released.
                    if (reader) {
                        ZemIoSurfacePool_signal(reader);
                        ZemSurface_release(reader);
                    }
                }
            }
        });
    for (auto &thread : threads)
        thread.join();
    ZemGlPoolStatistics end;
    ZemGlPool_getStatistics(&end);
    // All threads have been joined, so anything still above the start was lost by a missing return
    // or a miscount.
    EXPECT_EQ(end.texturesOutstanding, start.texturesOutstanding);
    EXPECT_EQ(end.texturesReferenced, start.texturesReferenced);
    EXPECT_EQ(end.buffersOutstanding, start.buffersOutstanding);
    EXPECT_EQ(end.surfacesOutstanding, start.surfacesOutstanding);
    ZemGlPool_drain();
    ZemGlPool_getStatistics(&end);
    EXPECT_EQ(end.texturesIdle, 0u);
    // Both counts are unsigned, so a sum of 0 means that each is 0.
    EXPECT_EQ(end.surfacesPublished + end.surfacesIdle, 0u);
}
