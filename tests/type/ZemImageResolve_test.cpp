/*
 * Draws images from their interprocess JSON form onto a framebuffer, into a texture of the
 * caller's and into one that a callback supplies. The sources store their column and row in their
 * bytes, so a few sampled pixels show any shift, flip or stretch. The image is held while its form
 * is in use, the test puts the form afterwards, and a surface handed back is signalled and then
 * released. The last test renders before and after a resolve to show that the shared context's
 * current program still matches the shader layer's record.
 */
#include "ZemImageTestFixture.h"

#include "library/ZemImageRenderer.h"
#include "platform/ZemGlContext.h"
#include "type/ZemShader.h"

#include <functional>

using zemtest::Held;
using zemtest::ImageTest;

namespace {

// BGRA pixels whose blue byte is the column and green byte the row.
std::vector<unsigned char> coordinates(unsigned w, unsigned h)
{
    // Each coordinate is stored in one byte, so positions stay distinct only up to 256 columns and
    // rows. Red and alpha are constant.
    std::vector<unsigned char> bytes(w * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char *p = &bytes[(y * w + x) * 4];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
            p[3] = 255;
        }
    return bytes;
}

// Runs `draw` with a w x h RGBA8 framebuffer bound (viewport set) and answers its BGRA pixels.
template <class Draw>
std::vector<unsigned char> intoFramebuffer(unsigned w, unsigned h, Draw draw)
{
    std::vector<unsigned char> out(w * h * 4);
    // The lambda writes to `out` by reference, so this relies on `glPerform` having run it before
    // returning.
    zem::glPerform([&](ZemGlContextObj ctx) {
        GLuint texture, framebuffer;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The texture gets storage but no contents, so pixels that `draw` leaves untouched are
        // undefined and must not be checked.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, w, h);
        // `draw` must leave this framebuffer bound, because the read below takes whatever is
        // bound.
        draw(ctx);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    });
    return out;
}

}  // namespace

TEST_F(ImageTest, ASurfaceDrawnUnstretchedIsCentredPixelForPixel)
{
    Held image(ZemImage_makeFromBuffer(copyOf(coordinates(100, 50)), GL_BGRA, 100, 50, ZemImageColorDepth_8bpc, free));
    json_object *js = ZemImage_getInterprocessJson(image);
    bool drawn = false;
    std::vector<unsigned char> out = intoFramebuffer(60, 50, [&](ZemGlContextObj ctx) {
        // The two flags are flip and then stretch, both off here.
        drawn = ZemImage_resolveInterprocessJsonOntoFramebuffer(js, ctx, false, false);
    });
    json_object_put(js);
    ASSERT_TRUE(drawn);
    // The image is 100 wide and the viewport 60, so centring cuts (100 - 60) / 2 = 20 columns from
    // each side: x = 0 shows column 20 and x = 59 shows column 79. The heights agree, so rows are
    // not shifted.
    for (unsigned x : {0u, 1u, 30u, 59u})
        for (unsigned y : {0u, 49u}) {
            EXPECT_EQ(out[(y * 60 + x) * 4 + 0], 20 + x) << x << "," << y;
            EXPECT_EQ(out[(y * 60 + x) * 4 + 1], y) << x << "," << y;
        }
}

TEST_F(ImageTest, ASurfaceDrawnStretchedAndFlippedFillsTheViewport)
{
    Held image(ZemImage_makeFromBuffer(copyOf(coordinates(40, 30)), GL_BGRA, 40, 30, ZemImageColorDepth_8bpc, free));
    json_object *js = ZemImage_getInterprocessJson(image);
    // Viewport and image have the same size, so stretching changes nothing and only the flip
    // shows: row 0 must hold the source's row 29.
    std::vector<unsigned char> out = intoFramebuffer(40, 30, [&](ZemGlContextObj ctx) {
        EXPECT_TRUE(ZemImage_resolveInterprocessJsonOntoFramebuffer(js, ctx, true, true));
    });
    json_object_put(js);
    for (unsigned y : {0u, 29u})
        for (unsigned x : {0u, 39u}) {
            EXPECT_EQ(out[(y * 40 + x) * 4 + 0], x);
            EXPECT_EQ(out[(y * 40 + x) * 4 + 1], 29 - y) << "rows run the other way";
        }
    // A form naming no live surface draws nothing.
    zem::glPerform([&](ZemGlContextObj ctx) {
        json_object *stale = json_tokener_parse("{\"ioSurface\":4026531839,\"pixelsWide\":4,\"pixelsHigh\":4}");
        EXPECT_FALSE(ZemImage_resolveInterprocessJsonOntoFramebuffer(stale, ctx, false, true));
        EXPECT_FALSE(ZemImage_resolveInterprocessJsonOntoFramebuffer(nullptr, ctx, false, true));
        json_object_put(stale);
    });
    EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(4026531839) failed."));
}

TEST_F(ImageTest, ClientTexturesAreFilledAtTheirOwnSize)
{
    const std::vector<unsigned char> bytes = coordinates(8, 4);
    Held image(ZemImage_makeFromBuffer(copyOf(bytes), GL_BGRA, 8, 4, ZemImageColorDepth_8bpc, free));
    GLuint client = 0;
    // This only reserves a name. The texture has no target or storage yet, and the resolve has to
    // give it both.
    zem::glPerform([&](ZemGlContextObj) { glGenTextures(1, &client); });
    // Width 8 is the source's own size and 16 makes the resolve stretch it. The same texture
    // serves both rounds, so the second must also give it a new size.
    for (uint64_t w : {8u, 16u}) {
        SCOPED_TRACE(w);
        json_object *js = ZemImage_getInterprocessJson(image);
        ZemSurfaceRef surface = nullptr;
        ASSERT_TRUE(ZemImage_resolveInterprocessJsonUsingClientTexture(js, client, w, 4, &surface));
        json_object_put(js);
        ASSERT_NE(surface, nullptr);
        // The surface handed back is the caller's to return: signalled first, while the reference
        // still keeps it valid, then released.
        ZemIoSurfacePool_signal(surface);
        ZemSurface_release(surface);
        // Four rows of `w` pixels. glGetTexImage writes the whole texture, so this size holds only
        // if the resolve made it `w` x 4.
        std::vector<unsigned char> out(w * 4 * 4);
        zem::glPerform([&](ZemGlContextObj) {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, client);
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        });
        EXPECT_EQ(out[0], 0);
        // Last pixel of the last row, byte 124 for width 8 and 252 for width 16. In the wide case
        // column 15 must show source column 7, so the image was stretched and not padded.
        EXPECT_EQ(out[(3 * w + w - 1) * 4 + 0], 7) << "the last column is the source's last";
        EXPECT_EQ(out[(3 * w + w - 1) * 4 + 1], 3);
    }
    // Starts as a non-null dummy, so that finding null afterwards proves the failed call cleared
    // it.
    ZemSurfaceRef none = reinterpret_cast<ZemSurfaceRef>(1);
    EXPECT_FALSE(ZemImage_resolveInterprocessJsonUsingClientTexture(nullptr, client, 8, 4, &none));
    EXPECT_EQ(none, nullptr);
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &client); });
}

namespace {
// Shared by the provider callback and the test below. The test must fill `providedTexture` before
// resolving, and `provide` records the size it was asked for.
GLuint providedTexture = 0;
uint64_t askedW = 0, askedH = 0;
unsigned provide(uint64_t w, uint64_t h, void *)
{
    askedW = w;
    askedH = h;
    return providedTexture;
}
}  // namespace

TEST_F(ImageTest, ATextureProviderGetsTheFormsSizeAndIsFilled)
{
    Held image(ZemImage_makeFromBuffer(copyOf(coordinates(5, 3)), GL_BGRA, 5, 3, ZemImageColorDepth_8bpc, free));
    zem::glPerform([&](ZemGlContextObj) { glGenTextures(1, &providedTexture); });
    json_object *js = ZemImage_getInterprocessJson(image);
    uint64_t w = 0, h = 0;
    ZemSurfaceRef surface = nullptr;
    EXPECT_EQ(ZemImage_resolveInterprocessJsonUsingTextureProvider(js, provide, nullptr, &w, &h, &surface),
              providedTexture);
    json_object_put(js);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(askedW, 5u);
    ASSERT_NE(surface, nullptr);
    ZemIoSurfacePool_signal(surface);
    ZemSurface_release(surface);
    json_object *stale = json_tokener_parse("{\"ioSurface\":4026531839,\"pixelsWide\":4,\"pixelsHigh\":4}");
    EXPECT_EQ(ZemImage_resolveInterprocessJsonUsingTextureProvider(stale, provide, nullptr, &w, &h, &surface),
              providedTexture);
    // The variable still held the surface released above, so null shows that the call overwrote
    // it. The return value cannot tell failure, being the same texture name as on success.
    EXPECT_EQ(surface, nullptr) << "a failed lookup is told by the null surface";
    json_object_put(stale);
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &providedTexture); });
}

// The shader layer records the program it made current in the shared context and does not
// make it current again. A resolve that draws leaves the shared context's bindings as the
// records say, so the next render with the last-used shader still draws its colour. (The
// framebuffer resolve once left no program bound behind the shader layer's back, and the
// next render with that shader drew white.)
TEST_F(ImageTest, AResolveLeavesTheContextAsTheShaderLayerRecordsIt)
{
    Held image(ZemImage_makeFromBuffer(copyOf(coordinates(8, 4)), GL_BGRA, 8, 4, ZemImageColorDepth_8bpc, free));
    ZemShader red = ZemShader_makeUnlitColorShader({1, 0, 0, 1});
    // Held until the end, since every row renders with this same shader.
    ZemRetain(red);
    GLuint client = 0;
    zem::glPerform([&](ZemGlContextObj) { glGenTextures(1, &client); });
    struct Row {
        const char *id;
        std::function<bool()> resolve;
    };
    // Gives each resolve a fresh form and puts it once `use` has returned, passing on whether the
    // resolve succeeded.
    auto withForm = [&](auto use) {
        json_object *js = ZemImage_getInterprocessJson(image);
        const bool done = use(js);
        json_object_put(js);
        return done;
    };
    auto onto = [&](bool flip, bool stretch) {
        return withForm([&](json_object *js) {
            bool drawn = false;
            // The pixels are dropped, as only the state left behind matters here. The helper
            // changes texture and framebuffer bindings but not the current program, so it does not
            // disturb what is checked.
            intoFramebuffer(8, 4, [&](ZemGlContextObj ctx) {
                drawn = ZemImage_resolveInterprocessJsonOntoFramebuffer(js, ctx, flip, stretch);
            });
            return drawn;
        });
    };
    auto intoClient = [&](uint64_t w) {
        return withForm([&](json_object *js) {
            // A null surface pointer means that none is handed back, so there is nothing to signal
            // or release.
            return ZemImage_resolveInterprocessJsonUsingClientTexture(js, client, w, 4, nullptr);
        });
    };
    const Row rows[] = {
        {"onto the framebuffer", [&] { return onto(false, false); }},
        {"onto the framebuffer, stretched and flipped", [&] { return onto(true, true); }},
        {"into a client texture of another size", [&] { return intoClient(16); }},
        {"into a client texture of its size", [&] { return intoClient(8); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        // Makes `red` the last-used shader before the resolve. Without this render, the one after
        // it would not depend on the program having been left in place.
        Held before(ZemImageRenderer_render(red, 2, 2, ZemImageColorDepth_8bpc));
        ASSERT_TRUE(row.resolve());
        // The query reads the current context, so it has to run inside `glPerform`, and before the
        // next render can change the program.
        zem::glPerform([&](ZemGlContextObj ctx) {
            GLint current = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            EXPECT_EQ(static_cast<unsigned>(current), ZemShaderContextMap_getProgram(ctx))
                << "the program bound is the one the shader layer records";
        });
        Held after(ZemImageRenderer_render(red, 2, 2, ZemImageColorDepth_8bpc));
        ASSERT_NE(after.image, nullptr);
        const unsigned char *p = ZemImage_getBuffer(after, GL_BGRA);
        ASSERT_NE(p, nullptr);
        // One pixel is enough, as the shader fills the image with a single colour. Opaque red is
        // 0, 0, 255, 255 in BGRA.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{0, 0, 255, 255}))
            << "the shader's own colour";
    }
    zem::glPerform([&](ZemGlContextObj) { glDeleteTextures(1, &client); });
    ZemRelease(red);
}
