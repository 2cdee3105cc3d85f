// Activation and deactivation of shaders: uniform upload, texture units, built-in uniforms.

#include "type/ZemShader.h"

#include "node/zem.time/ZemTime.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace zem::internal;

namespace {

// Guards the map of which program is current on which context. Taken after a shader's
// lock, never before, and only briefly.
ZemDispatchSemaphore contextSemaphore()
{
    // A count of one makes the semaphore a mutex. As a function-local static it is built on the
    // first call, in whichever translation unit's initialisation that happens, and each later call
    // returns the same one.
    static ZemDispatchSemaphore s = ZemDispatchSemaphore_create(1);
    return s;
}

// Made before main, as the context map's guard must exist before any activation.
[[maybe_unused]] const ZemDispatchSemaphore ZemShaderContext_semaphore = contextSemaphore();

unsigned int perlinTexture = 0, gradTexture = 0;
// Each texture has its own once token, so a program that samples only one kind of noise never
// causes the other texture to be built.
ZemDispatchOnce perlinOnce = ZEM_DISPATCH_ONCE_INIT, gradOnce = ZEM_DISPATCH_ONCE_INIT;

// Ken Perlin's reference permutation of improved noise.
const unsigned char permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

const signed char gradients3[16][3] = {{0, 1, 1},  {0, 1, -1},  {0, -1, 1}, {0, -1, -1}, {1, 0, 1},  {1, 0, -1},
                                       {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0},  {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0},
                                       {1, 0, -1}, {-1, 0, -1}, {0, -1, 1}, {0, 1, 1}};

// The 32 four-dimensional vectors with one coordinate 0 and the others ±1: in groups of
// eight by the position of the zero (x, y, z, w), +1 before −1, the first free coordinate
// varying slowest.
void gradient4(int index, int out[4])
{
    // Example: index 17 gives zero = 2 and rest = 1, so the signs are +1, +1, −1 and the result is
    // (1, 1, 0, −1). The index must lie in 0 to 31, or no coordinate would be the zero one.
    int zero = index / 8, rest = index % 8;
    int signs[3] = {(rest & 4) ? -1 : 1, (rest & 2) ? -1 : 1, (rest & 1) ? -1 : 1};
    // s advances only when a sign is consumed, so the three signs fill the three coordinates
    // around the zero in order.
    for (int c = 0, s = 0; c < 4; ++c)
        out[c] = c == zero ? 0 : signs[s++];
}

// Builds a 256×256 lookup table in which the texel at row i, column j holds the gradient for the
// hash of (i, j). Answers 0 if the pool gives no texture. It binds and then unbinds GL_TEXTURE_2D
// on whichever unit is active, so a caller must bind its own texture after this call, not before.
unsigned int makeNoiseTexture(ZemGlContextObj cgl_ctx, bool fourD)
{
    unsigned int texture = ZemGlTexturePool_use(cgl_ctx, 0, GL_TEXTURE_2D, GL_RGBA, 256, 256, GL_BGRA, nullptr);
    if (!texture)
        return 0;
    std::vector<unsigned char> pixels(256 * 256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            // Hashes two coordinates by applying the permutation twice. The modulo keeps the index
            // inside the table and makes the pattern wrap every 256 texels, which matches the
            // GL_REPEAT wrapping set below.
            int v = permutation[(permutation[i] + j) % 256];
            unsigned char *p = &pixels[size_t(i * 256 + j) * 4];
            int r, g, b, a;
            if (fourD) {
                int g4[4];
                gradient4(v % 32, g4);
                // Maps −1, 0 and 1 to 0, 64 and 128, because the texture stores unsigned bytes.
                // With v = 17 the vector (1, 1, 0, −1) is stored as r 128, g 128, b 64, a 0.
                r = g4[0] * 64 + 64, g = g4[1] * 64 + 64, b = g4[2] * 64 + 64, a = g4[3] * 64 + 64;
            } else {
                const signed char *g3 = gradients3[v % 16];
                // A 3D gradient needs only three channels, so alpha carries the hash v itself for
                // a further lookup. With v = 17, entry 1 of gradients3, (0, 1, −1), is stored as r
                // 64, g 128, b 0, with a 17.
                r = g3[0] * 64 + 64, g = g3[1] * 64 + 64, b = g3[2] * 64 + 64, a = v;
            }
            // BGRA in memory.
            p[0] = (unsigned char)b;
            p[1] = (unsigned char)g;
            p[2] = (unsigned char)r;
            p[3] = (unsigned char)a;
        }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Neighbouring texels are unrelated hash results, so any filtering between them would yield
    // vectors and hashes that are not in the tables.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

struct NoiseContext {
    ZemGlContextObj ctx;
    bool fourD;
    unsigned int *out;
};

// Answers the shared noise texture, building it on first use with the context given then. Later
// calls ignore cgl_ctx and return the stored name, so the contexts that use it must share
// textures.
unsigned int noiseTexture(ZemGlContextObj cgl_ctx, bool fourD)
{
    NoiseContext c{cgl_ctx, fourD, fourD ? &gradTexture : &perlinTexture};
    // The lambda captures nothing, so that it can be passed as a plain function pointer; what it
    // needs travels through the context pointer. The result goes into the global, which is read
    // only after the once call has returned.
    ZemDispatch_once(fourD ? &gradOnce : &perlinOnce, &c, [](void *context) {
        auto *n = static_cast<NoiseContext *>(context);
        *n->out = makeNoiseTexture(n->ctx, n->fourD);
    });
    return *c.out;
}

void warnMissing(ZemShader shader, const char *name)
{
    if (ZemIsDebugEnabled())
        ZemUserLog("Warning: Shader '%s' has a value for '%s', but the linked program has no uniform by that name.",
                   shader->name, name);
}

// ---- the uniform types: one row a type a shader can take a value of ----

/// Fills the `N` GL components of one list element.
void fillBoolean(const ZemBoolean &b, GLint *c)
{
    c[0] = b ? 1 : 0;
}
void fillInteger(const ZemInteger &i, GLint *c)
{
    // GL integers have 32 bits, so a wider value keeps only its low 32: −1 becomes 4294967295 and
    // then −1 again, while 4294967297 becomes 1.
    c[0] = GLint(uint32_t(i));
}
void fillReal(const ZemReal &r, GLfloat *c)
{
    c[0] = GLfloat(r);
}
void fillPoint2d(const ZemPoint2d &p, GLfloat *c)
{
    c[0] = p.x, c[1] = p.y;
}
void fillPoint3d(const ZemPoint3d &p, GLfloat *c)
{
    c[0] = p.x, c[1] = p.y, c[2] = p.z;
}
void fillPoint4d(const ZemPoint4d &p, GLfloat *c)
{
    c[0] = p.x, c[1] = p.y, c[2] = p.z, c[3] = p.w;
}
void fillColor(const ZemColor &p, GLfloat *c)
{
    c[0] = p.r, c[1] = p.g, c[2] = p.b, c[3] = p.a;
}

/// Uploads a list of `Element`s as an array uniform of `N` components each; answers the
/// list's length.
template <typename List, typename Element, typename Gl, unsigned N, uint64_t (*Count)(List), Element *(*Data)(List),
          void (*Fill)(const Element &, Gl *), void (*Upload)(GLint, GLsizei, const Gl *)>
uint64_t uploadListOf(GLint location, void *list)
{
    // The list must really be of type List, as the cast from void is unchecked; uploadList ensures
    // this by choosing the row from the uniform's type text. Elements are converted one by one
    // into a flat array, since their own layout or number type may differ from what GL takes.
    auto typed = static_cast<List>(list);
    uint64_t count = Count(typed);
    std::vector<Gl> components(count * N);
    const Element *items = Data(typed);
    // Element i starts at component i * N: the third 3D point (i = 2) fills components 6, 7 and 8.
    // An empty list skips the loop and uploads zero elements.
    for (uint64_t i = 0; i < count; ++i)
        Fill(items[i], &components[i * N]);
    // GL expects the number of array elements here, not the number of components.
    Upload(location, GLsizei(count), components.data());
    return count;
}

// Pastes the type name into the list's type and its count and data accessors, so one table row is
// enough to instantiate the upload for that list type.
#define ZEM_LIST_UPLOAD(T, Element, Gl, N, fill, upload)                                                               \
    uploadListOf<ZemList_##T, Element, Gl, N, ZemListGetCount_##T, ZemListGetData_##T, fill, upload>

void uploadBoolean(GLint l, const ZemShaderUniformValue &v)
{
    glUniform1i(l, v.boolean ? 1 : 0);
}
void uploadInteger(GLint l, const ZemShaderUniformValue &v)
{
    glUniform1i(l, GLint(uint32_t(v.integer)));
}
void uploadReal(GLint l, const ZemShaderUniformValue &v)
{
    glUniform1f(l, GLfloat(v.real));
}
void uploadPoint2d(GLint l, const ZemShaderUniformValue &v)
{
    glUniform2f(l, v.point2d.x, v.point2d.y);
}
void uploadPoint3d(GLint l, const ZemShaderUniformValue &v)
{
    glUniform3f(l, v.point3d.x, v.point3d.y, v.point3d.z);
}
void uploadPoint4d(GLint l, const ZemShaderUniformValue &v)
{
    glUniform4f(l, v.point4d.x, v.point4d.y, v.point4d.z, v.point4d.w);
}
void uploadMat2(GLint l, const ZemShaderUniformValue &v)
{
    // GL_FALSE means the floats are taken in column-major order. A null matrix uploads nothing, so
    // the uniform keeps the value the program already had.
    if (v.matrix)
        glUniformMatrix2fv(l, 1, GL_FALSE, v.matrix);
}
void uploadMat3(GLint l, const ZemShaderUniformValue &v)
{
    if (v.matrix)
        glUniformMatrix3fv(l, 1, GL_FALSE, v.matrix);
}
void uploadMat4(GLint l, const ZemShaderUniformValue &v)
{
    if (v.matrix)
        glUniformMatrix4fv(l, 1, GL_FALSE, v.matrix);
}

/// A uniform type: its type text, its components, how one value is uploaded and how a list
/// of its values ("ZemList_<type>") is (null where the type has no list form). Images are
/// bound to texture units by `activate` itself.
struct UniformType {
    // The key that uniformType compares, exactly and with case. For a list it is matched against
    // the text left after the "ZemList_" prefix.
    const char *type;
    unsigned components;
    void (*upload)(GLint location, const ZemShaderUniformValue &value);
    uint64_t (*uploadList)(GLint location, void *list);
};

// To support another value type, add a row here. A single ZemColor goes through uploadPoint4d, so
// a colour value must be readable as point4d with red, green, blue and alpha in x, y, z and w.
const UniformType kUniformTypes[] = {
    {"ZemBoolean", 1, uploadBoolean, ZEM_LIST_UPLOAD(ZemBoolean, ZemBoolean, GLint, 1, fillBoolean, glUniform1iv)},
    {"ZemInteger", 1, uploadInteger, ZEM_LIST_UPLOAD(ZemInteger, ZemInteger, GLint, 1, fillInteger, glUniform1iv)},
    {"ZemReal", 1, uploadReal, ZEM_LIST_UPLOAD(ZemReal, ZemReal, GLfloat, 1, fillReal, glUniform1fv)},
    {"ZemPoint2d", 2, uploadPoint2d, ZEM_LIST_UPLOAD(ZemPoint2d, ZemPoint2d, GLfloat, 2, fillPoint2d, glUniform2fv)},
    {"ZemPoint3d", 3, uploadPoint3d, ZEM_LIST_UPLOAD(ZemPoint3d, ZemPoint3d, GLfloat, 3, fillPoint3d, glUniform3fv)},
    {"ZemPoint4d", 4, uploadPoint4d, ZEM_LIST_UPLOAD(ZemPoint4d, ZemPoint4d, GLfloat, 4, fillPoint4d, glUniform4fv)},
    {"ZemColor", 4, uploadPoint4d, ZEM_LIST_UPLOAD(ZemColor, ZemColor, GLfloat, 4, fillColor, glUniform4fv)},
    {"mat2", 4, uploadMat2, nullptr},
    {"mat3", 9, uploadMat3, nullptr},
    {"mat4", 16, uploadMat4, nullptr},
};

#undef ZEM_LIST_UPLOAD

// Answers null for a type without a row. "ZemImage" has none, so activate must handle images
// before it looks here.
const UniformType *uniformType(const char *type)
{
    for (const UniformType &t : kUniformTypes)
        if (strcmp(t.type, type) == 0)
            return &t;
    return nullptr;
}

void uploadList(ZemShader shader, const ZemShaderUniform &u, const ZemGlProgram &program)
{
    // GL names an array uniform by its first element. A uniform "points" is looked up as
    // "points[0]", and its length goes to "_points_length".
    std::string arrayName = std::string(u.name) + "[0]";
    int location = ZemGlProgram_getUniformLocation(program, arrayName.c_str());
    if (location == -1) {
        warnMissing(shader, u.name);
        return;
    }
    // Skips the prefix, so "ZemList_ZemReal" is looked up as "ZemReal". The caller must have
    // checked that the prefix is there. A row without a list form, such as "mat4", ends in the
    // same warning as an unknown type.
    const UniformType *type = uniformType(u.type + strlen("ZemList_"));
    if (!type || !type->uploadList) {
        if (ZemIsDebugEnabled())
            ZemUserLog("Warning: Shader '%s' has unknown type '%s' for uniform '%s'.", shader->name, u.type, u.name);
        return;
    }
    uint64_t count = type->uploadList(location, u.value.list);
    std::string lengthName = std::string("_") + u.name + "_length";
    int lengthLocation = ZemGlProgram_getUniformLocation(program, lengthName.c_str());
    // The length uniform is optional: a program that doesn't use it has no location for it, and
    // that draws no warning.
    if (lengthLocation != -1)
        glUniform1i(lengthLocation, GLint(count));
}

void setHiddenImageUniforms(const ZemShaderUniform &u, const ZemGlProgram &program)
{
    // The image is dereferenced below, so callers must check that it isn't null.
    ZemImage image = u.value.image;
    std::string base = std::string("_") + u.name;
    int rect = ZemGlProgram_getUniformLocation(program, (base + "_imgRect").c_str());
    if (rect != -1) {
        // GL_TEXTURE_2D is sampled with coordinates from 0 to 1, other targets with pixel
        // coordinates. A 640×480 image gives (0, 0, 1, 1) in the first case and (0, 0, 640, 480)
        // in the second; the size uniform below is in pixels for both.
        if (image->glTextureTarget == GL_TEXTURE_2D)
            glUniform4f(rect, 0, 0, 1, 1);
        else
            glUniform4f(rect, 0, 0, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
    }
    int size = ZemGlProgram_getUniformLocation(program, (base + "_imgSize").c_str());
    if (size != -1)
        glUniform2f(size, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
    int flip = ZemGlProgram_getUniformLocation(program, (base + "_flip").c_str());
    if (flip != -1)
        glUniform1i(flip, 0);
}

// Copies the bound framebuffer's colour (or depth) into a new pool texture, resolving a
// multisampled framebuffer with a blit. Answers the texture, 0 when no copy can be made.
unsigned int copyFramebuffer(ZemGlContextObj cgl_ctx, bool depth, int width, int height)
{
    GLint boundFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    if (!boundFramebuffer) {
        // The shared context has no default framebuffer to copy from.
        ZemUserLog("Error: no framebuffer is bound; the %s buffer cannot be copied.", depth ? "depth" : "colour");
        return 0;
    }
    unsigned int internalFormat = depth ? GL_DEPTH_COMPONENT16 : GL_RGBA;
    unsigned int texture = ZemGlTexturePool_use(cgl_ctx, 1, GL_TEXTURE_2D, internalFormat, width, height,
                                                depth ? GL_DEPTH_COMPONENT : GL_BGRA, nullptr);
    if (!texture)
        return 0;
    // The copy goes to the texture bound on the active unit, so the caller has to select its unit
    // first. The texture is left bound there on return.
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    // glCopyTexImage2D can't read a multisampled framebuffer. Such a buffer is blitted into a
    // temporary framebuffer that has the new texture attached, which resolves the samples.
    if (sampleBuffers) {
        GLuint temporary = 0;
        glGenFramebuffers(1, &temporary);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporary);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               texture, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(boundFramebuffer));
        if (!depth) {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
        }
        // Source and destination rectangles are equal because a multisample resolve may not scale,
        // and a depth blit accepts only GL_NEAREST.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               0, 0);
        // Binds both the read and the draw target to the framebuffer found on entry, so that the
        // caller's drawing goes on where it was.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(boundFramebuffer));
        glDeleteFramebuffers(1, &temporary);
    } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 0, 0, width, height, 0);
    }
    return texture;
}

}  // namespace

extern "C" {

bool ZemShader_activate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx,
                        ZemGlProgram *outProgram)
{
    if (!shader)
        return false;
    // On success this lock stays held until ZemShader_deactivate, which keeps other threads from
    // changing the uniforms or activating the shader while it draws. Each successful activation
    // therefore needs its deactivation; the failure path below unlocks by itself.
    shaderLock(shader);
    if (!makeProgramReady(shader, inputPrimitiveMode, cgl_ctx, nullptr)) {
        ZemUserLog("Error: '%s' doesn't have a program for inputPrimitiveMode '%s'.", shader->name,
                   modeName(inputPrimitiveMode));
        shaderUnlock(shader);
        return false;
    }
    ZemGlProgram program = programForMode(shader, inputPrimitiveMode)->program;

    // Switching programs is skipped when the map says this one is already current on the context.
    // The map knows only about changes made here and in ZemShader_resetContext, so code that calls
    // glUseProgram itself must keep the two in step.
    bool skipUse = false;
    ZemDispatchSemaphore_wait(contextSemaphore(), ZEM_DISPATCH_TIME_FOREVER);
    if (ZemShaderContextMap_getProgram(cgl_ctx) == program.programName)
        skipUse = true;
    else
        ZemShaderContextMap_setProgram(cgl_ctx, program.programName);
    ZemDispatchSemaphore_signal(contextSemaphore());
    if (!skipUse) {
        if (ZemIsDebugEnabled()) {
            glValidateProgram(program.programName);
            GLint length = 0;
            glGetProgramiv(program.programName, GL_INFO_LOG_LENGTH, &length);
            if (length > 0) {
                std::string log(size_t(length), '\0');
                glGetProgramInfoLog(program.programName, length, nullptr, log.data());
                ZemUserLog("%s", log.c_str());
            }
        }
        glUseProgram(program.programName);
    }

    // Texture units are handed out in a fixed order: image uniforms, noise textures, colour copy,
    // depth copy. With two images and "perlinTexture" these are units 0, 1 and 2.
    // ZemShader_deactivate recounts them in the same order, so a change to one must be made in
    // both.
    GLint unit = 0;
    bool colorBufferGiven = false;
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        const ZemShaderUniform &u = shader->uniforms[i];
        if (strncmp(u.type, "ZemList_", 8) == 0) {
            uploadList(shader, u, program);
            continue;
        }
        bool isImage = strcmp(u.type, "ZemImage") == 0;
        // Done before the location check, so the rectangle and size reach a program that uses them
        // without sampling the image itself.
        if (isImage && u.value.image)
            setHiddenImageUniforms(u, program);
        int location = ZemGlProgram_getUniformLocation(program, u.name);
        if (location == -1) {
            warnMissing(shader, u.name);
            continue;
        }
        const ZemShaderUniformValue &v = u.value;
        if (isImage) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            if (v.image) {
                glBindTexture(GLenum(v.image->glTextureTarget), v.image->glTextureName);
            } else {
                // A null image still takes a unit. Both targets are cleared, as the sampler's
                // target isn't known here and a texture left from earlier drawing would otherwise
                // show.
                glBindTexture(GL_TEXTURE_2D, 0);
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            }
            glUniform1i(location, unit);
            ++unit;
            // An image uniform of this name takes the place of the automatic framebuffer copy
            // further down, even when its image is null.
            if (strcmp(u.name, "colorBuffer") == 0)
                colorBufferGiven = true;
        } else if (const UniformType *type = uniformType(u.type)) {
            type->upload(location, v);
        } else {
            ZemUserLog("Error: Unknown type %s for '%s'", u.type, u.name);
        }
    }

    for (bool fourD : {false, true}) {
        int location = ZemGlProgram_getUniformLocation(program, fourD ? "gradTexture" : "perlinTexture");
        if (location == -1)
            continue;
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        // noiseTexture may build the texture and unbind it again, but as an argument it is
        // evaluated before this bind, so the binding that remains is the right one. The unit is
        // selected first so that building disturbs no other unit.
        glBindTexture(GL_TEXTURE_2D, noiseTexture(cgl_ctx, fourD));
        glUniform1i(location, unit);
        ++unit;
    }

    int colorLocation = ZemGlProgram_getUniformLocation(program, "colorBuffer");
    int depthLocation = ZemGlProgram_getUniformLocation(program, "depthBuffer");
    bool wantColor = colorLocation != -1 && !colorBufferGiven;
    if (wantColor || depthLocation != -1) {
        // The copies take their size from the current viewport, so it must be set before the
        // shader is activated.
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int width = viewport[2], height = viewport[3];
        if (wantColor) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            unsigned int texture = copyFramebuffer(cgl_ctx, false, width, height);
            if (texture) {
                ZemImage copy = ZemImage_make(texture, GL_RGBA, uint64_t(width), uint64_t(height));
                // The shader holds this reference until deactivation releases it, which keeps the
                // texture alive while the program samples it.
                ZemRetain(copy);
                shader->colorBuffer = copy;
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            glUniform1i(colorLocation, unit);
            ++unit;
        }
        if (depthLocation != -1) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            unsigned int texture = copyFramebuffer(cgl_ctx, true, width, height);
            if (texture) {
                ZemImage copy = ZemImage_make(texture, GL_DEPTH_COMPONENT16, uint64_t(width), uint64_t(height));
                ZemRetain(copy);
                shader->depthBuffer = copy;
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            glUniform1i(depthLocation, unit);
        }
    }

    double now = ZemLogGetElapsedTime();
    int timeDelta = ZemGlProgram_getUniformLocation(program, "TIMEDELTA");
    if (timeDelta != -1)
        glUniform1f(timeDelta, GLfloat(now - shader->lastActivationTime));
    // Updated even if the program has no TIMEDELTA, so the interval always runs from the latest
    // activation: readings of 10.0 and then 10.25 give 0.25.
    shader->lastActivationTime = now;

    int date = ZemGlProgram_getUniformLocation(program, "DATE");
    if (date != -1) {
        int64_t year, month, day, hour, minute;
        double seconds;
        // Null is passed for the components not needed. The fourth value is the seconds since
        // midnight: 13:30:15.5 gives (13 * 60 + 30) * 60 + 15.5 = 48615.5. If the call fails, the
        // uniform keeps its earlier value.
        if (ZemTime_getComponents(ZemTime_getCurrent(), &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute,
                                  &seconds))
            glUniform4f(date, GLfloat(year), GLfloat(month), GLfloat(day),
                        GLfloat((hour * 60 + minute) * 60 + seconds));
    }

    int frameIndex = ZemGlProgram_getUniformLocation(program, "FRAMEINDEX");
    // Read before the increment below, so the shader sees the count of activations before this
    // one. Only the low 32 bits are passed on.
    if (frameIndex != -1)
        glUniform1i(frameIndex, GLint(uint32_t(shader->activationCount)));
    ++shader->activationCount;

    // Records the activation so that deactivate can tell a matched call from a stray one. The
    // shader stays locked on return.
    beginActivation(shader);
    if (outProgram)
        *outProgram = program;
    return true;
}

void ZemShader_deactivate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx)
{
    if (!shader)
        return;
    // A stray call returns without unlocking, as no activation has left a lock for it to give
    // back.
    if (!endActivation(shader)) {
        ZemUserLog("Error: '%s' was deactivated without being activated.", shader->name);
        return;
    }
    // The mode must be the one given to activate, as the uniform locations that decide the unit
    // count are looked up in this mode's program.
    ZemShaderProgram *p = programForMode(shader, inputPrimitiveMode);
    if (p->program.programName) {
        ZemGlProgram program = p->program;
        GLint unit = 0;
        for (unsigned i = 0; i < shader->uniformsCount; ++i) {
            const ZemShaderUniform &u = shader->uniforms[i];
            if (strcmp(u.type, "ZemImage") != 0 || ZemGlProgram_getUniformLocation(program, u.name) == -1)
                continue;
            if (u.value.image) {
                glActiveTexture(GL_TEXTURE0 + GLenum(unit));
                glBindTexture(GLenum(u.value.image->glTextureTarget), 0);
            }
            // Counts null images too, because activate gave them a unit; images without a location
            // were skipped there and are skipped here.
            ++unit;
        }
        for (const char *name : {"perlinTexture", "gradTexture"}) {
            if (ZemGlProgram_getUniformLocation(program, name) == -1)
                continue;
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            ++unit;
        }
        // Takes pointers to the fields so that each can be cleared after its release. A field left
        // set would be released a second time at the next deactivation.
        for (ZemImage *buffer : {&shader->colorBuffer, &shader->depthBuffer}) {
            if (!*buffer)
                continue;
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            ZemRelease(*buffer);
            *buffer = nullptr;
            ++unit;
        }
        // Unit 0 is GL's default, which code that binds textures without choosing a unit relies
        // on. The program itself stays current, so that activating it again can skip glUseProgram.
        glActiveTexture(GL_TEXTURE0);
    }
    // Whatever happened since activation, the lock it took is given back.
    shaderUnlock(shader);
}

void ZemShader_resetContext(ZemGlContextObj cgl_ctx)
{
    // The guard is held across the GL call so that the map and the context change together.
    // cgl_ctx must be the current context, since glUseProgram acts on that one; if the map records
    // no program, GL isn't touched.
    ZemDispatchSemaphore_wait(contextSemaphore(), ZEM_DISPATCH_TIME_FOREVER);
    if (ZemShaderContextMap_getProgram(cgl_ctx) != 0) {
        ZemShaderContextMap_setProgram(cgl_ctx, 0);
        glUseProgram(0);
    }
    ZemDispatchSemaphore_signal(contextSemaphore());
}

}  // extern "C"
