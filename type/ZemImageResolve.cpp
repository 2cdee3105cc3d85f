// Receivers of interprocess images that draw the named surface themselves (a window's
// layer, a client that owns its texture) instead of making an image of it.

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "platform/ZemSurface.h"
#include "type/ZemImage.h"
#include "type/ZemImage_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <mutex>

using namespace zem::internal;

namespace {

// The surface a message names: its id and the size the sender states for it. The entry points
// below fill it with readForm, turn it into a surface with lookUp, then either upload the pixels
// with fillRectangle or draw them with drawSurface. Whoever holds the looked-up surface at the end
// must signal and release it.
struct NamedSurface {
    uint64_t id = 0, width = 0, height = 0;
};

// Succeeds only if all three members are JSON integers above zero and the id fits in 32 bits. A
// fractional number such as 640.0 is refused by its type. On failure the form may be partly
// filled, so callers drop it.
bool readForm(json_object *js, NamedSurface *form)
{
    json_object *member = nullptr;
    auto read = [&](const char *key, uint64_t *value) {
        if (!json_object_object_get_ex(js, key, &member) || !json_object_is_type(member, json_type_int))
            return false;
        // Zero and negative numbers are refused before they can turn into a huge unsigned size: -1
        // is stored as 0 and reading fails.
        const int64_t v = json_object_get_int64(member);
        *value = v > 0 ? static_cast<uint64_t>(v) : 0;
        return v > 0;
    };
    return js && json_object_is_type(js, json_type_object) && read("pixelsWide", &form->width) &&
           read("pixelsHigh", &form->height) && read("ioSurface", &form->id) && form->id <= UINT32_MAX;
}

// Returns a surface the caller must signal and release, or null after logging why.
ZemSurfaceRef lookUp(const NamedSurface &form)
{
    ZemSurfaceRef surface = ZemSurface_lookup(static_cast<ZemSurfaceId>(form.id));
    if (!surface) {
        ZemUserLog("Error: IOSurfaceLookup(%u) failed.", static_cast<unsigned>(form.id));
        return nullptr;
    }
    // The id alone is not enough: the surface must have exactly the stated size, because callers
    // go on to use the form's size for textures and coordinates. On a mismatch the signal and
    // release happen here, as the caller gets nothing to clean up.
    if (ZemSurface_getWidth(surface) != form.width || ZemSurface_getHeight(surface) != form.height) {
        ZemUserLog("Error: surface %u is %ux%u, not %llux%llu.", static_cast<unsigned>(form.id),
                   ZemSurface_getWidth(surface), ZemSurface_getHeight(surface),
                   static_cast<unsigned long long>(form.width), static_cast<unsigned long long>(form.height));
        ZemSurface_signal(surface);
        ZemSurface_release(surface);
        return nullptr;
    }
    return surface;
}

// Fills a rectangle texture with the surface's pixels at the surface's size.
bool fillRectangle(GLuint texture, ZemSurfaceRef surface)
{
    // Takes an error recorded earlier out of the way, so that the check below is not failed by
    // something that happened before this upload.
    glGetError();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Redefines the texture's storage, so its former size does not matter. GL has read the pixels
    // by the time the call returns, so the surface may be released afterwards.
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, static_cast<GLsizei>(ZemSurface_getWidth(surface)),
                 static_cast<GLsizei>(ZemSurface_getHeight(surface)), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 ZemSurface_getBaseAddress(surface));
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        ZemUserLog("Error: couldn't fill a texture from a surface (GL error 0x%x).", error);
    return error == GL_NO_ERROR;
}

// The quad, vertex array and program of one context (vertex arrays are not shared).
struct DrawResources {
    GLuint vertexArray = 0, buffer = 0, program = 0;
    GLint offsetAndSize = -1;
};
// Guards the map below, since different contexts may be drawing on different threads.
std::mutex resourcesLock;
std::map<ZemGlContextObj, DrawResources> resourcesByContext;

// Returns the shader object whatever the outcome, and logs any text the compiler left.
GLuint compileStage(GLenum type, const char *source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint length = 0, ok = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The reported length counts the terminating null, so 1 means an empty log.
    if (length > 1) {
        std::string text(static_cast<size_t>(length), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        ZemUserLog("%s", text.c_str());
    }
    return shader;
}

// Builds the context's entry on first use and returns the stored one from then on. The context
// must be current. The reference outlives the lock because a std::map does not move its entries
// when others are added. Building leaves the vertex array, array buffer and program bindings at 0,
// so the caller has to save them beforehand.
const DrawResources &resourcesFor(ZemGlContextObj cgl_ctx)
{
    std::lock_guard<std::mutex> guard(resourcesLock);
    DrawResources &r = resourcesByContext[cgl_ctx];
    if (r.program)
        return r;
    // Six vertices of four floats, position then texture coordinate, forming two triangles that
    // cover the whole viewport. Texture coordinates run from 0 to 1 and the shader scales them to
    // texels.
    static const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1, -1, 1, 0, 1, 1, -1, 1, 0};
    glGenVertexArrays(1, &r.vertexArray);
    glBindVertexArray(r.vertexArray);
    glGenBuffers(1, &r.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, r.buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    ZemGlPool_logVRAMAllocated(sizeof quad);
    const char *vertex =
        "#version 120\n"
        "attribute vec2 position;\nattribute vec2 textureCoordinate;\nvarying vec2 fragmentTextureCoordinate;\n"
        "void main() { fragmentTextureCoordinate = textureCoordinate; gl_Position = vec4(position, 0.0, 1.0); }\n";
    const char *fragment =
        "#version 120\n#extension GL_ARB_texture_rectangle : enable\n"
        "uniform sampler2DRect receiveTexture;\nuniform vec4 receiveTextureOffsetAndSize;\n"
        "varying vec2 fragmentTextureCoordinate;\n"
        "void main() { gl_FragColor = texture2DRect(receiveTexture, receiveTextureOffsetAndSize.xy + "
        "fragmentTextureCoordinate * receiveTextureOffsetAndSize.zw); }\n";
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex), fs = compileStage(GL_FRAGMENT_SHADER, fragment);
    r.program = glCreateProgram();
    glAttachShader(r.program, vs);
    glAttachShader(r.program, fs);
    glLinkProgram(r.program);
    // GL keeps an attached shader alive until its program lets go of it, so deleting here only
    // gives up these names.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // Attribute locations are assigned by linking, so they can be asked for only now.
    const GLint position = glGetAttribLocation(r.program, "position");
    const GLint textureCoordinate = glGetAttribLocation(r.program, "textureCoordinate");
    r.offsetAndSize = glGetUniformLocation(r.program, "receiveTextureOffsetAndSize");
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    // Records the buffer bound at this moment in the vertex array, which is why the buffer can be
    // unbound below. The stride of 16 bytes is one vertex of four floats, and texture coordinates
    // start at byte 8, after the two position floats.
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(textureCoordinate));
    glVertexAttribPointer(static_cast<GLuint>(textureCoordinate), 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<void *>(8));
    // glUniform1i acts on the current program, so it must be made current to point its sampler at
    // texture unit 0, the unit drawSurface binds to.
    glUseProgram(r.program);
    glUniform1i(glGetUniformLocation(r.program, "receiveTexture"), 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return r;
}

// The bindings a surface draw changes, put back as they were when it ends: the shader
// layer records the program it made current in the shared context and skips making it
// current again, so a draw that left another program bound would make its next draw use
// the wrong one.
class SavedBindings {
public:
    SavedBindings()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // The active unit has to be read before this switch, and the rectangle binding after it,
        // because texture bindings belong to a unit and the draw uses unit 0.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &rectangleTexture);
    }
    ~SavedBindings()
    {
        // Unit 0 gets its texture back first, and only then is the caller's unit made active
        // again. The other way round, the texture would be bound to the wrong unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, static_cast<GLuint>(rectangleTexture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glUseProgram(static_cast<GLuint>(program));
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    }
    // A copy would restore the bindings a second time when it is destroyed.
    SavedBindings(const SavedBindings &) = delete;
    SavedBindings &operator=(const SavedBindings &) = delete;

private:
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, activeTexture = GL_TEXTURE0, rectangleTexture = 0;
};

// Draws the surface (w x h) into the bound framebuffer. Every binding it changes is as it
// was when it returns.
bool drawSurface(ZemGlContextObj cgl_ctx, ZemSurfaceRef surface, uint64_t w, uint64_t h, bool flip, bool stretch)
{
    // Must come before resourcesFor, which on its first call for a context already changes
    // bindings. As a local it also restores them on the early return.
    const SavedBindings saved;
    const DrawResources &r = resourcesFor(cgl_ctx);
    glBindVertexArray(r.vertexArray);
    GLuint texture =
        ZemGlTexturePool_use(cgl_ctx, ZemGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE_ARB, GL_RGBA,
                             static_cast<unsigned short>(w), static_cast<unsigned short>(h), GL_BGRA, surface);
    if (!texture) {
        ZemUserLog("Error: Couldn't allocate texture.");
        ZemGl_checkError(cgl_ctx, __FILE__, __LINE__, __func__);
        return false;
    }
    // Paired with the release after the draw, which repeats the target, format and size used to
    // get the texture.
    ZemGlTexture_retain(texture, nullptr, nullptr);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glUseProgram(r.program);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    if (stretch) {
        // Maps the whole surface onto the viewport. For a height of 100, a flip gives offset 100
        // and size -100, so the quad's bottom samples row 100 and its top row 0.
        glUniform4f(r.offsetAndSize, 0, flip ? fh : 0, fw, flip ? -fh : fh);
    } else {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
        // Shows the surface at one texel per pixel, centred horizontally. A surface 1000 wide in a
        // viewport 800 wide starts at (1000 - 800) / 2 = 100 and samples columns 100 to 900.
        // Vertically it is not centred: row 0 sits at the viewport's bottom edge, or at its top
        // edge when flipped.
        glUniform4f(r.offsetAndSize, (fw - vw) * 0.5f, flip ? vh : 0, vw, flip ? -vh : vh);
    }
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    ZemGlTexture_release(ZemGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE_ARB, GL_RGBA,
                         static_cast<unsigned short>(w), static_cast<unsigned short>(h), texture);
    return true;
}

}  // namespace

extern "C" {

// Draws with whatever framebuffer and viewport the caller has set, so cgl_ctx must already be
// current; the two functions below enter the shared context themselves. The surface is signalled
// and released whether or not the draw worked.
bool ZemImage_resolveInterprocessJsonOntoFramebuffer(json_object *js, ZemGlContextObj cgl_ctx, bool flip, bool stretch)
{
    NamedSurface form;
    if (!readForm(js, &form))
        return false;
    ZemSurfaceRef surface = lookUp(form);
    if (!surface)
        return false;
    const bool drawn = drawSurface(cgl_ctx, surface, form.width, form.height, flip, stretch);
    ZemIoSurfacePool_signal(surface);
    ZemSurface_release(surface);
    return drawn;
}

// Fills the caller's rectangle texture at the caller's size, scaling if the surface differs. If
// ioSurface is given, the surface found goes to the caller even when filling failed, so a false
// result can still come with a surface to signal and release. Without it, both are done here.
bool ZemImage_resolveInterprocessJsonUsingClientTexture(json_object *js, unsigned int clientTexture,
                                                        uint64_t pixelsWide, uint64_t pixelsHigh,
                                                        ZemSurfaceRef *ioSurface)
{
    if (ioSurface)
        *ioSurface = nullptr;
    NamedSurface form;
    if (!clientTexture || !readForm(js, &form) || !pixelsWide || !pixelsHigh)
        return false;
    struct Fill {
        NamedSurface form;
        GLuint texture;
        uint64_t width, height;
        ZemSurfaceRef surface;
        bool filled;
    } f{form, clientTexture, pixelsWide, pixelsHigh, nullptr, false};
    // The callback captures nothing and reaches its data through the context pointer. The code
    // after this call relies on the callback having finished.
    ZemGlContext_perform(&f, [](ZemGlContextObj cgl_ctx, void *context) {
        auto &f = *static_cast<Fill *>(context);
        f.surface = lookUp(f.form);
        if (!f.surface || !imageSizeIsValid(cgl_ctx, f.width, f.height, "A client texture"))
            return;
        // Equal sizes need no drawing, so the pixels are uploaded directly.
        if (f.width == f.form.width && f.height == f.form.height) {
            f.filled = fillRectangle(f.texture, f.surface);
            return;
        }
        // Another size: draw the surface stretched into the texture.
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, f.texture);
        // A null pixel pointer only allocates storage, which the texture needs before the
        // framebuffer can be complete.
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, static_cast<GLsizei>(f.width),
                     static_cast<GLsizei>(f.height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        GLint previousFramebuffer = 0, viewport[4];
        // SavedBindings does not cover the framebuffer and viewport, so they are saved and put
        // back here.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, f.texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            // Makes the quad cover the whole texture. A 1920 by 1080 surface going into a 960 by
            // 540 texture gets a 960 by 540 viewport, while drawSurface is given 1920 by 1080 as
            // the range to sample.
            glViewport(0, 0, static_cast<GLsizei>(f.width), static_cast<GLsizei>(f.height));
            f.filled = drawSurface(cgl_ctx, f.surface, f.form.width, f.form.height, false, true);
        } else {
            ZemUserLog("Error: can't draw into the client texture: framebuffer incomplete.");
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
        glDeleteFramebuffers(1, &framebuffer);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    });
    if (ioSurface)
        *ioSurface = f.surface;
    else if (f.surface) {
        ZemIoSurfacePool_signal(f.surface);
        ZemSurface_release(f.surface);
    }
    return f.filled;
}

// Asks the provider for a rectangle texture of the stated size and uploads the surface into it.
// Returns 0 if the form is unreadable or the provider gives no texture, and otherwise the
// provider's texture, even when the surface could not be found or uploaded.
unsigned int ZemImage_resolveInterprocessJsonUsingTextureProvider(json_object *js,
                                                                  unsigned int (*provider)(uint64_t, uint64_t, void *),
                                                                  void *providerContext, uint64_t *pixelsWide,
                                                                  uint64_t *pixelsHigh, ZemSurfaceRef *ioSurface)
{
    if (ioSurface)
        *ioSurface = nullptr;
    NamedSurface form;
    if (!provider || !readForm(js, &form))
        return 0;
    // Set before the provider runs, so the caller learns the size even if no texture comes back.
    if (pixelsWide)
        *pixelsWide = form.width;
    if (pixelsHigh)
        *pixelsHigh = form.height;
    // Called outside ZemGlContext_perform and before the surface is looked up, so the size passed
    // is the one the message states.
    const GLuint texture = provider(form.width, form.height, providerContext);
    if (!texture)
        return 0;
    struct Fill {
        NamedSurface form;
        GLuint texture;
        ZemSurfaceRef surface;
        bool filled;
    } f{form, texture, nullptr, false};
    ZemGlContext_perform(&f, [](ZemGlContextObj, void *context) {
        auto &f = *static_cast<Fill *>(context);
        f.surface = lookUp(f.form);
        // lookUp has confirmed that the surface matches the form, so the upload has the size the
        // provider was told.
        f.filled = f.surface && fillRectangle(f.texture, f.surface);
    });
    if (!f.filled) {
        // The caller keeps its texture and tells the failure by the null surface.
        if (f.surface) {
            ZemIoSurfacePool_signal(f.surface);
            ZemSurface_release(f.surface);
        }
        return texture;
    }
    // The caller takes over the surface along with the duty to signal and release it; with nowhere
    // to put it, both happen at once, as the pixels are already uploaded.
    if (ioSurface)
        *ioSurface = f.surface;
    else {
        ZemIoSurfacePool_signal(f.surface);
        ZemSurface_release(f.surface);
    }
    return texture;
}

}  // extern "C"
