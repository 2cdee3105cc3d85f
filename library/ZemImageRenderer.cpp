/*
 * Draws a shader over a quad that fills a texture, and wraps the result as an image.
 * ZemImageRenderer_draw_internal does the GL work inside zem::glPerform: it picks a target
 * texture, attaches it to a framebuffer shared by the process, sets the view uniforms, draws and
 * detaches. The framebuffer, vertex array and quad buffer are made on the first render and
 * released by a composition callback. Exits after the attachment must detach the texture, because
 * the framebuffer outlives the render. ZemImageRenderer_render then gives the new image the scale
 * factor of the shader's first image.
 */
#include "library/ZemImageRenderer.h"

#include "platform/ZemApp.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>

const char *ZemImageRenderer__moduleDetails =
    "{\"title\":\"ZemImageRenderer\",\"dependencies\":[\"ZemShader\",\"ZemImage\",\"ZemImageColorDepth\","
    "\"ZemGlContext\",\"ZemGlPool\"]}";

namespace {

// One vertex array, quad buffer and framebuffer for every render of the process.
struct Global {
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    GLuint quadBuffer = 0;
};
Global global;
ZemDispatchOnce setUpOnce = ZEM_DISPATCH_ONCE_INIT;

// Four positions (x, y, z, w), then the four matching texture coordinates (s, t, 0, 0).
const GLfloat quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
                          0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0};

// Hands the quad buffer back to its pool and deletes the other two objects; clearing global leaves
// no stale names behind.
void fini()
{
    zem::glPerform([](ZemGlContextObj cgl_ctx) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (global.quadBuffer)
            ZemGlPool_releaseF(0, sizeof quad, global.quadBuffer, __FILE__, __LINE__, __func__);
        glDeleteVertexArrays(1, &global.vertexArray);
        glDeleteFramebuffers(1, &global.framebuffer);
        global = Global();
    });
}

// Must run inside a GL context and before global is read. Later calls fall through the once token.
void setUp(ZemGlContextObj cgl_ctx)
{
    // The lambda captures nothing, so the context travels through the void pointer argument.
    ZemDispatch_once(&setUpOnce, cgl_ctx, [](void *context) {
        auto cgl_ctx = static_cast<ZemGlContextObj>(context);
        glGenVertexArrays(1, &global.vertexArray);
        glBindVertexArray(global.vertexArray);
        global.quadBuffer = ZemGlPool_use(cgl_ctx, 0, sizeof quad);
        // Held until fini, so that the pool does not hand the buffer to another user while renders
        // depend on its contents.
        ZemGlPool_retainF(global.quadBuffer, __FILE__, __LINE__, __func__);
        glBindBuffer(GL_ARRAY_BUFFER, global.quadBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        glFlush();
        glGenFramebuffers(1, &global.framebuffer);
        ZemAddCompositionFiniCallback(fini);
    });
}

// The quad is already in clip coordinates, from -1 to 1, so shaders written for a 3D scene get
// matrices that leave it unchanged.
const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

extern "C" {

// Answers a texture name, or a surface id when outputToIOSurface is set, and 0 on failure. A
// texture passed in stays the caller's and must match the target that the two flags select; its
// own format is not altered, although outputInternalFormat still reports the computed one.
unsigned int ZemImageRenderer_draw_internal(ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                            ZemImageColorDepth colorDepth, bool outputToIOSurface,
                                            bool outputToGlTextureRectangle, unsigned int outputToSpecifiedTexture,
                                            unsigned int *outputInternalFormat)
{
    if (!pixelsWide || !pixelsHigh)
        return 0;
    unsigned int answer = 0;
    // The lambda writes answer and reads the arguments by reference, so it has to finish before
    // glPerform returns.
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        int maximum = ZemGlContext_getMaximumTextureSize(cgl_ctx);
        // Compared as 64-bit values before the narrowing to GLsizei below, which could otherwise
        // wrap a huge size into a small one.
        if (pixelsWide > uint64_t(maximum) || pixelsHigh > uint64_t(maximum)) {
            ZemUserLog("Error: %llux%llu is larger than the largest texture (%d).", (unsigned long long)pixelsWide,
                       (unsigned long long)pixelsHigh, maximum);
            return;
        }
        setUp(cgl_ctx);
        GLsizei width = GLsizei(pixelsWide), height = GLsizei(pixelsHigh);
        glViewport(0, 0, width, height);

        bool opaque = ZemShader_isOpaque(shader);
        GLenum baseFormat = opaque ? GL_BGR : GL_BGRA;
        GLenum target = outputToIOSurface || outputToGlTextureRectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
        GLenum internalFormat = ZemImageColorDepth_getGlInternalFormat(baseFormat, colorDepth);
        if (outputInternalFormat)
            *outputInternalFormat = internalFormat;

        GLuint texture = 0;
        ZemIoSurface surface = nullptr;
        if (outputToIOSurface)
            surface = ZemIoSurfacePool_use(cgl_ctx, width, height, &texture);
        else if (outputToSpecifiedTexture)
            texture = outputToSpecifiedTexture;
        else
            texture = ZemGlTexturePool_use(cgl_ctx, 1, target, internalFormat, width, height, baseFormat, nullptr);
        if (!texture) {
            if (surface)
                ZemIoSurfacePool_disuse(surface, false);
            return;
        }

        // Undoes the choice of target on a failed render: a surface or pooled texture goes back to
        // its pool, and a caller's texture is left alone.
        auto giveBack = [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (surface) {
                ZemIoSurfacePool_disuse(surface, false);
            } else if (!outputToSpecifiedTexture) {
                ZemGlTexture_retain(texture, nullptr, nullptr);
                ZemGlTexture_release(1, target, internalFormat, width, height, texture);
            }
        };

        glBindFramebuffer(GL_FRAMEBUFFER, global.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            ZemUserLog("Error: the framebuffer for a %dx%d render is incomplete.", width, height);
            // Detached before it is given back, so the shared framebuffer does not go on referring
            // to a texture that someone else may reuse.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
            giveBack();
            return;
        }
        // A quad that writes every pixel of the target leaves nothing of what was there
        // before when it is drawn unblended, or blended "over" (ONE, ONE_MINUS_SRC_ALPHA,
        // added), which over a clear target gives the quad's own colours: then the quad is
        // drawn unblended instead, and clearing the target first would only cost a fill.
        bool blending = glIsEnabled(GL_BLEND);
        bool blendsOver = false;
        if (blending) {
            GLint sourceRgb = 0, destinationRgb = 0, sourceAlpha = 0, destinationAlpha = 0, equationRgb = 0,
                  equationAlpha = 0;
            glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRgb);
            glGetIntegerv(GL_BLEND_DST_RGB, &destinationRgb);
            glGetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha);
            glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
            glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRgb);
            glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
            blendsOver = sourceRgb == GL_ONE && destinationRgb == GL_ONE_MINUS_SRC_ALPHA && sourceAlpha == GL_ONE &&
                         destinationAlpha == GL_ONE_MINUS_SRC_ALPHA && equationRgb == GL_FUNC_ADD &&
                         equationAlpha == GL_FUNC_ADD;
        }
        // The alpha and scissor tests can drop fragments, which would let old contents of a reused
        // texture show through, so either one forces the clear. Blending other than plain "over"
        // does too, since its result could depend on the target.
        const bool covers = !opaque && ZemShader_writesEveryCoveredPixel(shader) && (!blending || blendsOver) &&
                            !glIsEnabled(GL_ALPHA_TEST) && !glIsEnabled(GL_SCISSOR_TEST);
        const bool unblend = covers && blending;
        // An opaque target is not cleared, so its shader has to write every pixel.
        if (!opaque && !covers) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }

        // A location of -1 means that the program lacks the attribute, and the steps below then
        // skip it.
        int position = -1, textureCoordinate = -1;
        if (!ZemShader_getAttributeLocations(shader, 0, cgl_ctx, &position, nullptr, &textureCoordinate, nullptr)) {
            if (ZemIsDebugEnabled())
                ZemUserLog("Error: Failed to get attribute locations.");
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
            giveBack();
            return;
        }
        ZemGlProgram program;
        if (!ZemShader_activate(shader, 0, cgl_ctx, &program)) {
            ZemUserLog("Shader activation failed.");
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
            giveBack();
            return;
        }

        glBindVertexArray(global.vertexArray);
        // glUniform calls act on the program in use, so these come after the activation. A
        // location of -1 marks a uniform that the program does not have.
        for (const char *name : {"projectionMatrix", "cameraMatrixInverse", "modelviewMatrix"}) {
            int location = ZemGlProgram_getUniformLocation(program, name);
            if (location != -1)
                glUniformMatrix4fv(location, 1, GL_FALSE, identity);
        }
        int fisheye = ZemGlProgram_getUniformLocation(program, "useFisheyeProjection");
        if (fisheye != -1)
            glUniform1i(fisheye, 0);
        // The spin blur relies on this value to rotate in true proportions: a 200 by 100 target
        // gives 2.
        int aspect = ZemGlProgram_getUniformLocation(program, "aspectRatio");
        if (aspect != -1)
            glUniform1f(aspect, GLfloat(width) / GLfloat(height));
        int viewport = ZemGlProgram_getUniformLocation(program, "viewportSize");
        if (viewport != -1)
            glUniform2f(viewport, GLfloat(width), GLfloat(height));

        // glVertexAttribPointer records the buffer bound at the time of the call, so the quad
        // buffer is bound first.
        glBindBuffer(GL_ARRAY_BUFFER, global.quadBuffer);
        if (position >= 0) {
            glEnableVertexAttribArray(GLuint(position));
            glVertexAttribPointer(GLuint(position), 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        }
        if (textureCoordinate >= 0) {
            glEnableVertexAttribArray(GLuint(textureCoordinate));
            // Texture coordinates follow the four positions: 4 vertices of 4 floats of 4 bytes
            // make 64 bytes.
            glVertexAttribPointer(GLuint(textureCoordinate), 4, GL_FLOAT, GL_FALSE, 16,
                                  reinterpret_cast<const void *>(64));
        }
        if (unblend)
            glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // unblend is set only if blending was on, so turning it back on restores the state found.
        if (unblend)
            glEnable(GL_BLEND);
        if (position >= 0)
            glDisableVertexAttribArray(GLuint(position));
        if (textureCoordinate >= 0)
            glDisableVertexAttribArray(GLuint(textureCoordinate));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        ZemShader_deactivate(shader, 0, cgl_ctx);

        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        if (surface) {
            // The id is read while the surface is still held, before it goes back to the pool.
            answer = ZemIoSurfacePool_getId(surface);
            ZemIoSurfacePool_disuse(surface, true);
        } else {
            answer = texture;
        }
        // Submits the draw before the context is left, so that work elsewhere that uses the
        // texture is not waiting on unsent commands.
        glFlush();
    });
    return answer;
}

ZemImage ZemImageRenderer_render(ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 ZemImageColorDepth colorDepth)
{
    if (!pixelsWide || !pixelsHigh)
        return nullptr;
    unsigned int internalFormat = 0;
    unsigned int texture =
        ZemImageRenderer_draw_internal(shader, pixelsWide, pixelsHigh, colorDepth, false, false, 0, &internalFormat);
    if (!texture)
        return nullptr;
    ZemImage image = ZemImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
    if (image) {
        // Keeps points and pixels in step with the input, so a later blur of this image converts
        // its radius by the same factor. A shader without images leaves the factor set by
        // ZemImage_make.
        ZemImage first = ZemShader_getFirstImage(shader);
        if (first)
            image->scaleFactor = first->scaleFactor;
    }
    return image;
}

void *ZemImageRenderer_make(void)
{
    // There is no state per renderer, so null is the normal answer here and not a failure;
    // ZemImageRenderer_draw ignores the pointer it is given.
    return nullptr;
}

ZemImage ZemImageRenderer_draw(void *renderer, ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                               ZemImageColorDepth colorDepth)
{
    return ZemImageRenderer_render(shader, pixelsWide, pixelsHigh, colorDepth);
}

}  // extern "C"
