/*
 * Tests the two written forms of an image: the pointer form, which names a live record in this
 * process, and the interprocess form, which names a surface that holds the pixels. A form is
 * written as text or JSON, read back by the matching maker, and the pixels are compared as BGRA
 * bytes. Helpers build images, copy their pixels out and run a second program that reads or
 * publishes a form in its own process. A plain GL blit serves as the reference for the conversion
 * to 8 bits. Surfaces come from one shared pool, so some tests compare its counts with earlier
 * ones or drain it first.
 */
#include "ZemImageTestFixture.h"

#include "platform/ZemGlContext.h"
#include "platform/ZemSurface.h"
#include "type/list/ZemList_ZemImage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using zemtest::Held;
using zemtest::ImageTest;

namespace {

// Copies the C string and frees it, so `text` must be malloc'd and owned by the caller. A null
// pointer becomes "(null)", which can't be mistaken for the "null" that the form of a null image
// gives.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Builds the expected pointer form by hand, with the address as a signed decimal integer: address
// 4096 gives {"pointer":4096}.
std::string pointerJson(const void *p)
{
    return "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(p)) + "}";
}

// Byte i is (i * 7 + seed) % 251, so with seed 0 the bytes start 0, 7, 14 and byte 36 wraps to 252
// - 251 = 1. Another seed gives other pixels at the same size. The buffer is malloc'd because free
// is handed over as its callback. The image comes back unretained, so the caller has to hold it.
ZemImage bgraImage(uint64_t w, uint64_t h, unsigned seed = 0)
{
    std::vector<unsigned char> bytes(w * h * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
    void *p = malloc(bytes.size());
    memcpy(p, bytes.data(), bytes.size());
    return ZemImage_makeFromBuffer(p, GL_BGRA, w, h, ZemImageColorDepth_8bpc, free);
}

// Copies the pixels out as tight BGRA, so the result doesn't depend on the image's own buffer. A
// failed read gives an empty vector, which a size check by the caller catches.
std::vector<unsigned char> bgraOf(ZemImage image)
{
    const unsigned char *p = ZemImage_getBuffer(image, GL_BGRA);
    return p ? std::vector<unsigned char>(p, p + image->pixelsWide * image->pixelsHigh * 4)
             : std::vector<unsigned char>{};
}

std::string helper()
{
    return std::string(ZEM_BINARY_DIR) + "/tests/type/zem_image_process";
}

// Runs args[0], which must be a path since execv doesn't search for it, and returns its exit code,
// or -1 if there is no pipe or a signal ended the child. The child's standard output is appended
// to `output`, or read and dropped when that is null.
int run(std::vector<std::string> args, std::string *output = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        // The pointers refer to the child's own copy of `args`, and execv needs the list to end in
        // a null pointer.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child inherited from the test program.
        _exit(127);
    }
    // The parent has to close its write end, or the read below would never see the end of the
    // output.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would
    // otherwise block and never exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        if (output)
            output->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Both readers must return the same record, not a copy, and leave its reference count alone.
TEST_F(ImageTest, ThePointerFormGivesTheVeryRecordBack)
{
    Held image(bgraImage(4, 3));
    // Taken after Held's own retain, so the later comparison covers only what the forms do.
    const int count = ZemHeap_getReferenceCount(image);
    std::string text = take(ZemImage_getString(image));
    EXPECT_EQ(text, pointerJson(image.image));
    EXPECT_EQ(ZemImage_makeFromString(text.c_str()), image.image);
    json_object *js = ZemImage_getJson(image);
    EXPECT_EQ(ZemImage_makeFromJson(js), image.image);
    EXPECT_EQ(ZemImage_makeFromJsonWithDimensions(js, 4, 3), image.image) << "its own size is the record itself";
    json_object_put(js);
    EXPECT_EQ(ZemHeap_getReferenceCount(image), count) << "reading the form does not retain";
    // A null image has the text null but no JSON object, as json-c stands for null with a null
    // pointer.
    EXPECT_EQ(take(ZemImage_getString(nullptr)), "null");
    EXPECT_EQ(ZemImage_getJson(nullptr), nullptr);
}

// Asks a 4 x 3 image for 0 x 300. The zero keeps the image's own width, so the result is a new 4 x
// 300 image.
TEST_F(ImageTest, ThePointerFormAtAnotherSizeIsAResizedCopy)
{
    Held image(bgraImage(4, 3));
    // New images start at a scale of 1, so a 2 in the copy can only have been carried over.
    image->scaleFactor = 2;
    json_object *js = ZemImage_getJson(image);
    Held taller(ZemImage_makeFromJsonWithDimensions(js, 0, 300));
    json_object_put(js);
    ASSERT_NE(taller.image, nullptr);
    EXPECT_NE(taller.image, image.image);
    EXPECT_NE(taller->glTextureName, image->glTextureName) << "never the same texture under a false size";
    EXPECT_EQ(taller->pixelsWide, 4u);
    EXPECT_EQ(taller->pixelsHigh, 300u);
    EXPECT_EQ(taller->glTextureTarget, image->glTextureTarget);
    EXPECT_EQ(taller->scaleFactor, 2.0f);
    EXPECT_EQ(bgraOf(taller).size(), 4u * 300 * 4) << "its texture really is that size";
}

// Addresses and texts that name no live image must all read as null, whether the JSON is well
// formed or not.
TEST_F(ImageTest, AnythingButALiveImagesAddressReadsAsNull)
{
    ZemImage freed = bgraImage(2, 2);
    const std::string freedText = take(ZemImage_getString(freed));
    // This pair drops the count back to zero and frees the record, so `freedText`, taken before,
    // now names a dead image.
    ZemImage_retain(freed);
    ZemImage_release(freed);
    // A block the heap knows but that is no image: being a live heap value must not be enough to
    // be accepted.
    char *notAnImage = static_cast<char *>(malloc(64));
    ZemRegister(notAnImage, free);
    ZemRetain(notAnImage);
    const std::string texts[] = {
        freedText,                // an image that is gone
        pointerJson(notAnImage),  // a heap value of another type
        "{\"pointer\":1}",        // an integer
        "{\"pointer\":-4096}",
        "{\"pointer\":\"12345\"}",  // not an integer
        "{\"pointer\":null}",
        "{\"pixelsWide\":4,\"pixelsHigh\":0,\"ioSurface\":5}",
        "{\"pixelsWide\":4}",
        "[1,2]",
        "not json",
        "",
    };
    for (const std::string &text : texts)
        EXPECT_EQ(ZemImage_makeFromString(text.c_str()), nullptr) << text;
    EXPECT_EQ(ZemImage_makeFromString(nullptr), nullptr);
    EXPECT_EQ(ZemImage_makeFromJson(nullptr), nullptr);
    EXPECT_TRUE(log.contains("is not a live image"));
    // Drops the block's only reference, so that the fixture's count of live heap values comes out
    // even.
    ZemRelease(notAnImage);
}

TEST_F(ImageTest, SummaryDescribesSizeScaleAndFormat)
{
    EXPECT_EQ(take(ZemImage_getSummary(nullptr)), "No image");
    GLuint texture = 0;
    zem::glPerform([&](ZemGlContextObj ctx) {
        // The texture name is captured by reference and needed twice afterwards: to make the image
        // and as the ID in the expected text.
        texture = ZemGlTexturePool_use(ctx, 1, GL_TEXTURE_2D, GL_RGBA, 1920, 1080, GL_BGRA, nullptr);
    });
    Held image(ZemImage_make(texture, GL_RGBA, 1920, 1080));
    image->scaleFactor = 2;
    EXPECT_EQ(take(ZemImage_getSummary(image)),
              "<div>1920×1080 pixels @ 2x</div><div>RGBA, each channel 8-bit unsigned integer</div>"
              "<div>OpenGL: GL_TEXTURE_2D, GL_RGBA, ID " +
                  std::to_string(texture) + "</div>");
}

// Publishes one image of each kind and reads it back in this process. The result must be a 2-D
// GL_RGBA image with the same scale and pixels, whatever the source format was.
TEST_F(ImageTest, TheInterprocessFormCarriesThePixelsOfEveryKindOfImage)
{
    struct Case {
        const char *id;
        ZemImage image;
        std::vector<unsigned char> expected;  // BGRA bytes as they must arrive
    };
    std::vector<Case> cases;
    {
        ZemImage bgra = bgraImage(5, 3, 1);
        cases.push_back({"bgra8", bgra, bgraOf(bgra)});
    }
    {
        // The channels are reversed and an opaque alpha is added: 10, 20, 30 arrives as 30, 20,
        // 10, 255.
        std::vector<unsigned char> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
        void *p = malloc(rgb.size());
        memcpy(p, rgb.data(), rgb.size());
        cases.push_back({"rgb8",
                         ZemImage_makeFromBuffer(p, GL_RGB, 3, 1, ZemImageColorDepth_8bpc, free),
                         {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255}});
    }
    {
        // A grey value goes to blue, green and red alike, so 128 arrives as 128, 128, 128, 255.
        std::vector<unsigned char> grey = {0, 128, 255};
        void *p = malloc(grey.size());
        memcpy(p, grey.data(), grey.size());
        cases.push_back({"luminance8",
                         ZemImage_makeFromBuffer(p, GL_LUMINANCE, 3, 1, ZemImageColorDepth_8bpc, free),
                         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}});
    }
    {
        // 0.5 * 255 is 127.5 and arrives as 128, 0.25 * 255 is 63.75 and arrives as 64, while 2.0
        // becomes 255 and -1.0 becomes 0.
        float values[] = {0.0f, 0.5f, 1.0f, 1.0f, 2.0f, -1.0f, 0.25f, 0.0f};  // BGRA; out-of-range values clamp
        void *p = malloc(sizeof values);
        memcpy(p, values, sizeof values);
        cases.push_back({"bgra32f",
                         ZemImage_makeFromBuffer(p, GL_BGRA, 2, 1, ZemImageColorDepth_32bpc, free),
                         {0, 128, 255, 255, 255, 0, 64, 0}});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(c.image, nullptr);
        // The handles in `cases` are plain, so this retain is paired with the release that ends
        // the loop body.
        ZemImage_retain(c.image);
        // 1.5 is exact in binary, so it can be compared for equality after the trip through JSON.
        c.image->scaleFactor = 1.5f;
        json_object *js = ZemImage_getInterprocessJson(c.image);
        ASSERT_NE(js, nullptr);
        json_object *member;
        ASSERT_TRUE(json_object_object_get_ex(js, "ioSurface", &member));
        EXPECT_GT(json_object_get_int64(member), 0);
        ASSERT_TRUE(json_object_object_get_ex(js, "pixelsWide", &member));
        EXPECT_EQ(static_cast<uint64_t>(json_object_get_int64(member)), c.image->pixelsWide);
        ASSERT_TRUE(json_object_object_get_ex(js, "scaleFactor", &member));
        EXPECT_EQ(json_object_get_double(member), 1.5);
        Held back(ZemImage_makeFromJson(js));
        json_object_put(js);
        ASSERT_NE(back.image, nullptr);
        EXPECT_EQ(back->glInternalFormat, static_cast<unsigned>(GL_RGBA));
        EXPECT_EQ(back->glTextureTarget, static_cast<uint64_t>(GL_TEXTURE_2D));
        EXPECT_EQ(back->scaleFactor, 1.5f);
        std::vector<unsigned char> got = bgraOf(back);
        // Must stop here on a mismatch, as the loop below indexes both vectors by the size of
        // `got`.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << "byte " << i;  // a float's rounding to 8 bits
        ZemImage_release(c.image);
    }
    EXPECT_EQ(ZemImage_getInterprocessJson(nullptr), nullptr);
    EXPECT_EQ(take(ZemImage_getInterprocessString(nullptr)), "null");
}

namespace {

// A colour texture the test owns (deleted by the image's free callback), filled with `rgba`.
struct OwnedTexture {
    GLenum target;
    GLenum internalFormat;
    int width, height;
    // Borrowed: the vector has to outlive the perform that uploads it.
    const std::vector<float> *rgba;
    // Set inside the perform; zero afterwards means that no texture was made.
    GLuint name = 0;
};

// Its bytes as a blit into an 8-bit texture and a read back give them (BGRA, bottom row first).
std::vector<unsigned char> blitToEightBits(GLenum target, GLuint texture, int width, int height)
{
    struct Blit {
        GLenum target;
        GLuint texture;
        int width, height;
        std::vector<unsigned char> bytes;
    } b{target, texture, width, height, {}};
    // The perform takes a plain function and a context pointer, so the lambda can't capture. `b`
    // carries the arguments in and the bytes out.
    ZemGlContext_perform(&b, [](ZemGlContextObj, void *context) {
        auto &b = *static_cast<Blit *>(context);
        GLuint eight = 0, framebuffers[2];
        glGenTextures(1, &eight);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, eight);
        // This only allocates storage. The content is undefined until the blit, which covers the
        // whole texture.
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, b.width, b.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(2, framebuffers);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, b.target, b.texture, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, eight, 0);
        // Source and destination rectangles are equal, so pixels map one to one and only GL's own
        // conversion to 8 bits can change a value.
        glBlitFramebuffer(0, 0, b.width, b.height, 0, 0, b.width, b.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, framebuffers);
        b.bytes.resize(static_cast<size_t>(b.width) * b.height * 4);
        // Rows of four-byte pixels are a multiple of 4 long, so this alignment adds no padding and
        // `bytes` is filled exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_BYTE, b.bytes.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glDeleteTextures(1, &eight);
    });
    return b.bytes;
}

// The raw bytes of the surface a published form names.
std::vector<unsigned char> surfaceBytesOf(json_object *js)
{
    json_object *member = nullptr;
    // An empty result stands for a missing id or one that names no surface; the caller's size
    // check catches both.
    if (!json_object_object_get_ex(js, "ioSurface", &member))
        return {};
    ZemSurfaceRef surface = ZemSurface_lookup(static_cast<ZemSurfaceId>(json_object_get_int64(member)));
    if (!surface)
        return {};
    const auto *p = static_cast<const unsigned char *>(ZemSurface_getBaseAddress(surface));
    // Whole stored rows are copied, so the size equals width * height * 4, as the caller expects,
    // only when the rows have no padding.
    std::vector<unsigned char> bytes(p, p + static_cast<size_t>(ZemSurface_getBytesPerRow(surface)) *
                                               ZemSurface_getHeight(surface));
    // The surface is read here without going through an image maker, so the reader's signal has to
    // be given by hand before the reference from the lookup is dropped.
    ZemSurface_signal(surface);
    ZemSurface_release(surface);
    return bytes;
}

}  // namespace

// Compares published surfaces with GL's own blit to 8 bits, with no tolerance, for seven kinds of
// texture at four sizes.
TEST_F(ImageTest, AColourTexturesInterprocessFormHasTheBytesOfAnEightBitBlit)
{
    // An odd size (rows are not whole work groups); every channel sweeps past both ends, with
    // the values that round either way at each step and the ones that can't be clamped.
    // A tall one too: a float frame is converted in bands of rows; and large ones, whose rows
    // are split between two and four threads reading at once.
    for (auto [width, height] : {std::pair<int, int>{131, 9}, {300, 500}, {601, 900}, {1283, 821}}) {
        std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
        // Values run from -0.05 to just under 1.05. Stepping by 37 modulo the length scatters
        // them, so that neighbours differ.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<float>(-0.05 + 1.1 * static_cast<double>((i * 37) % rgba.size()) / rgba.size());
        const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e30f, -1e30f, 1e-30f};
        // The chosen values overwrite the start of the array: 7 special ones and 256 * 2 * 3 =
        // 1536 around the steps. These 1543 floats fit the smallest frame, which has 131 * 9 * 4 =
        // 4716.
        size_t at = 0;
        for (float f : special)
            rgba[at++] = f;
        // k / 255 is an exact 8-bit level and (k + 0.5) / 255 the midpoint where rounding turns;
        // for k = 127 that is 0.5. The nearest float on each side of both is tried as well.
        for (int k = 0; k < 256; ++k)
            for (float step : {k / 255.0f, (k + 0.5f) / 255.0f}) {
                rgba[at++] = std::nextafter(step, -1.0f);
                rgba[at++] = step;
                rgba[at++] = std::nextafter(step, 2.0f);
            }
        struct Case {
            const char *id;
            GLenum target, internalFormat;
        };
        const Case cases[] = {
            {"2-D float", GL_TEXTURE_2D, GL_RGBA32F},          {"rectangle float", GL_TEXTURE_RECTANGLE_ARB, GL_RGBA32F},
            {"2-D half", GL_TEXTURE_2D, GL_RGBA16F},           {"rectangle half", GL_TEXTURE_RECTANGLE_ARB, GL_RGBA16F},
            {"2-D 8-bit", GL_TEXTURE_2D, GL_RGBA8},            {"rectangle 8-bit", GL_TEXTURE_RECTANGLE_ARB, GL_RGBA8},
            {"2-D unsized", GL_TEXTURE_2D, GL_RGBA},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.id) + " " + std::to_string(width) + "x" + std::to_string(height));
            OwnedTexture t{c.target, c.internalFormat, width, height, &rgba};
            ZemGlContext_perform(&t, [](ZemGlContextObj, void *context) {
                auto &t = *static_cast<OwnedTexture *>(context);
                glGenTextures(1, &t.name);
                glBindTexture(t.target, t.name);
                // Mipmapped filtering with one level: incomplete for sampling, as a texture may be.
                glTexParameteri(t.target, GL_TEXTURE_MIN_FILTER,
                                t.target == GL_TEXTURE_2D ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
                // Every kind gets the same floats. GL converts them to half or 8 bits here, so
                // both results compared below start from what the texture really stores.
                glTexImage2D(t.target, 0, static_cast<GLint>(t.internalFormat), t.width, t.height, 0, GL_RGBA, GL_FLOAT,
                             t.rgba->data());
                glBindTexture(t.target, 0);
                // A draw still under way when the form is asked for: the form waits for it.
                GLuint framebuffer = 0;
                glGenFramebuffers(1, &framebuffer);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t.target, t.name, 0);
                glEnable(GL_SCISSOR_TEST);
                // Limits the clear to the last five pixels of the top two rows; the rest keeps the
                // uploaded values.
                glScissor(t.width - 5, t.height - 2, 5, 2);
                // Times 255 these are 102, 153, 51 and 204, which the final check expects in BGRA
                // order as 51, 153, 102, 204.
                const GLfloat colour[] = {0.4f, 0.6f, 0.2f, 0.8f};
                glClearBufferfv(GL_COLOR, 0, colour);
                // Scissoring is context state: left on, it would also cut later clears and blits
                // made in this context.
                glDisable(GL_SCISSOR_TEST);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer);
            });
            ASSERT_NE(t.name, 0u);
            // Deleting needs a current context, hence the perform. The lambda captures nothing, so
            // it can be passed as the image's plain callback.
            auto freeTexture = [](ZemImage image) {
                struct Name {
                    GLuint name;
                } n{image->glTextureName};
                ZemGlContext_perform(&n, [](ZemGlContextObj, void *context) {
                    glDeleteTextures(1, &static_cast<Name *>(context)->name);
                });
            };
            ZemImage image = c.target == GL_TEXTURE_2D
                                 ? ZemImage_makeClientOwned(t.name, c.internalFormat, width, height, freeTexture, nullptr)
                                 : ZemImage_makeClientOwnedGlTextureRectangle(t.name, c.internalFormat, width, height,
                                                                              freeTexture, nullptr);
            ASSERT_NE(image, nullptr);
            // The callback deletes the texture when `held` goes at the end of the loop body, so
            // the reference blit has to happen before that.
            Held held(image);
            json_object *js = ZemImage_getInterprocessJson(image);
            ASSERT_NE(js, nullptr);
            const std::vector<unsigned char> got = surfaceBytesOf(js);
            json_object_put(js);
            const std::vector<unsigned char> want = blitToEightBits(c.target, t.name, width, height);
            ASSERT_EQ(got.size(), want.size());
            size_t differing = 0, first = 0;
            // differing++ yields 0 just once, so `first` stays at the first mismatch while the
            // count goes on.
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && differing++ == 0)
                    first = i;
            EXPECT_EQ(differing, 0u) << "first at byte " << first << ": " << int(got[first]) << " instead of "
                                     << int(want[first]);
            const size_t top = got.size() - 4;  // the top right pixel, cleared last
            EXPECT_EQ(std::vector<unsigned char>(got.begin() + static_cast<long>(top), got.end()),
                      (std::vector<unsigned char>{51, 153, 102, 204}));
        }
    }
}

// Asks a published 8 x 8 form for 4 x 0: the width is taken as given and the zero height stays 8,
// so 4 * 8 * 4 = 128 bytes come back.
TEST_F(ImageTest, AnInterprocessImageReadAtAnotherSizeIsResized)
{
    Held image(bgraImage(8, 8));
    json_object *js = ZemImage_getInterprocessJson(image);
    ASSERT_NE(js, nullptr);
    Held small(ZemImage_makeFromJsonWithDimensions(js, 4, 0));
    json_object_put(js);
    ASSERT_NE(small.image, nullptr);
    EXPECT_EQ(small->pixelsWide, 4u);
    EXPECT_EQ(small->pixelsHigh, 8u);
    EXPECT_EQ(bgraOf(small).size(), 4u * 8 * 4);
}

// Fifty publications, each read and so signalled, may leave at most one surface more than before.
TEST_F(ImageTest, SurfacesComeBackToThePoolOnceReadersSignal)
{
    Held image(bgraImage(16, 16));
    for (int i = 0; i < 50; ++i) {
        json_object *js = ZemImage_getInterprocessJson(image);
        ASSERT_NE(js, nullptr);
        Held back(ZemImage_makeFromJson(js));  // reads, then signals
        json_object_put(js);
        ASSERT_NE(back.image, nullptr);
    }
    // Published and idle surfaces are compared as a sum, so one that moves between the two states
    // doesn't change the result.
    ZemGlPoolStatistics s;
    ZemGlPool_getStatistics(&s);
    EXPECT_LE(s.surfacesPublished + s.surfacesIdle, poolBaseline.surfacesPublished + poolBaseline.surfacesIdle + 1)
        << "a signalled surface is reused";
    EXPECT_EQ(s.surfacesOutstanding, poolBaseline.surfacesOutstanding);
}

// A second program opens the surface in its own process and writes size and pixels to a file,
// which must match the image.
TEST_F(ImageTest, AnotherProcessReadsThePublishedPixels)
{
    // Surfaces left idle by earlier tests could be trimmed as this one's comes back.
    ZemGlPool_drain();
    Held image(bgraImage(37, 23, 5));
    const std::string json = take(ZemImage_getInterprocessString(image));
    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string out = std::string(testing::TempDir()) + "zem_image_" + std::to_string(getpid()) + ".bin";
    ASSERT_EQ(run({helper(), "read", json, out}), 0) << json;
    std::ifstream file(out, std::ios::binary);
    // The file starts with width and height as 64-bit integers in the machine's byte order,
    // followed by 37 * 23 * 4 = 3404 bytes of pixels.
    uint64_t size[2] = {0, 0};
    file.read(reinterpret_cast<char *>(size), sizeof size);
    std::vector<unsigned char> pixels(37 * 23 * 4);
    file.read(reinterpret_cast<char *>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // A short file sets the stream's fail bit and later reads don't clear it, so one check covers
    // both reads.
    EXPECT_TRUE(file.good());
    unlink(out.c_str());
    EXPECT_EQ(size[0], 37u);
    EXPECT_EQ(size[1], 23u);
    EXPECT_EQ(pixels, bgraOf(image)) << "identical pixels";

    // The reader signalled: the next publication may reuse that surface.
    ZemGlPoolStatistics before, after;
    ZemGlPool_getStatistics(&before);
    // The same size with other pixels: it fits the surface just signalled, and the pool's sum
    // stays the same only if that one is used again.
    Held again(bgraImage(37, 23, 6));
    take(ZemImage_getInterprocessString(again));
    ZemGlPool_getStatistics(&after);
    EXPECT_EQ(after.surfacesPublished + after.surfacesIdle, before.surfacesPublished + before.surfacesIdle);
}

// Covers ids that name nothing, ids out of range and a live surface under a wrong width.
TEST_F(ImageTest, StaleAndUnknownSurfaceIdsReadAsNull)
{
    // Published by a process that has exited: its surfaces went with it.
    std::string json;
    ASSERT_EQ(run({helper(), "publish", "6", "4", "3"}, &json), 0);
    // An empty output would also read as null, so the text has to be shown to be a form first.
    ASSERT_NE(json.find("\"ioSurface\""), std::string::npos) << json;
    EXPECT_EQ(ZemImage_makeFromString(json.c_str()), nullptr);
    EXPECT_TRUE(log.contains("Error: IOSurfaceLookup("));
    // Otherwise the message of the first failed lookup could satisfy the next check.
    log.clear();
    EXPECT_EQ(ZemImage_makeFromString("{\"ioSurface\":4026531839,\"pixelsWide\":6,\"pixelsHigh\":4,\"scaleFactor\":1}"),
              nullptr);
    EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(4026531839) failed."));
    EXPECT_EQ(ZemImage_makeFromString("{\"ioSurface\":-3,\"pixelsWide\":6,\"pixelsHigh\":4}"), nullptr);
    // 8589934593 is 2 * 2^32 + 1, so a reader that cut ids to 32 bits would look up surface 1
    // instead of refusing.
    EXPECT_EQ(ZemImage_makeFromString("{\"ioSurface\":8589934593,\"pixelsWide\":6,\"pixelsHigh\":4}"), nullptr);

    // A live surface named with the wrong size is refused, not read past its end.
    Held image(bgraImage(4, 4));
    json_object *js = ZemImage_getInterprocessJson(image);
    // Replaces the width of 4 that the form already has; the JSON object takes over the new
    // integer.
    json_object_object_add(js, "pixelsWide", json_object_new_int64(400));
    EXPECT_EQ(ZemImage_makeFromJson(js), nullptr);
    json_object_put(js);
}

// An image and a null must give two entries in the same order, with the null kept in its place.
TEST_F(ImageTest, AnImageListsInterprocessFormHasOneEntryPerItem)
{
    ZemList_ZemImage list = ZemListCreate_ZemImage();
    ZemList_ZemImage_retain(list);
    ZemImage image = bgraImage(3, 3);
    // From here the list keeps the image alive; the test holds no reference of its own and uses
    // the image only until the list is released.
    ZemListAppendValue_ZemImage(list, image);
    ZemListAppendValue_ZemImage(list, nullptr);
    json_object *js = ZemList_ZemImage_getInterprocessJson(list);
    ASSERT_TRUE(json_object_is_type(js, json_type_array));
    ASSERT_EQ(json_object_array_length(js), 2u);
    // The entry is borrowed from the array, so it has to be read before the array is put.
    Held back(ZemImage_makeFromJson(json_object_array_get_idx(js, 0)));
    EXPECT_TRUE(ZemImage_areEqual(back, image));
    EXPECT_EQ(json_object_array_get_idx(js, 1), nullptr);
    json_object_put(js);
    ZemList_ZemImage_release(list);
    // A null list gives an empty array, unlike a null image, whose text is null.
    EXPECT_EQ(take(ZemList_ZemImage_getInterprocessString(nullptr)), "[]");
}

// Publishes forms that nobody reads and expects the pool to take back the oldest surfaces.
TEST_F(ImageTest, SurfacesNoReaderSignalsAreReclaimed)
{
    Held image(bgraImage(3, 5));
    std::vector<std::string> forms;
    for (int i = 0; i < 12; ++i)
        forms.push_back(take(ZemImage_getInterprocessString(image)));
    Held trigger(bgraImage(3, 5));
    take(ZemImage_getInterprocessString(trigger));  // the next publication sweeps
    ZemGlPoolStatistics s;
    ZemGlPool_getStatistics(&s);
    // Thirteen publications went without a signal, so a bound of 9 means that at least four were
    // taken back.
    EXPECT_LE(s.surfacesPublished, 9u) << "unsignalled surfaces are bounded";
    // The oldest ones are gone: their ids read as null; the newest are still there.
    EXPECT_EQ(ZemImage_makeFromString(forms.front().c_str()), nullptr);
    // This form is the twelfth, with only the trigger published after it.
    Held newest(ZemImage_makeFromString(forms.back().c_str()));
    EXPECT_TRUE(ZemImage_areEqual(newest, image));
    ZemGlPool_drain();
    ZemGlPool_getStatistics(&s);
    EXPECT_EQ(s.surfacesPublished, 0u);
    EXPECT_EQ(ZemImage_makeFromString(forms.back().c_str()), nullptr) << "drained surfaces are unlinked";
}
