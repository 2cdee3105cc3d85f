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
    static ZemDispatchSemaphore s = ZemDispatchSemaphore_create(1);
    return s;
}

// Made before main, as the context map's guard must exist before any activation.
[[maybe_unused]] const ZemDispatchSemaphore ZemShaderContext_semaphore = contextSemaphore();

unsigned int perlinTexture = 0, gradTexture = 0;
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

const signed char gradients3[16][3] = {{0, 1, 1},  {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1},  {1, 0, -1},
                                       {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0},
                                       {1, 0, -1}, {-1, 0, -1}, {0, -1, 1}, {0, 1, 1}};

// The 32 four-dimensional vectors with one coordinate 0 and the others ±1: in groups of
// eight by the position of the zero (x, y, z, w), +1 before −1, the first free coordinate
// varying slowest.
void gradient4(int index, int out[4])
{
    int zero = index / 8, rest = index % 8;
    int signs[3] = {(rest & 4) ? -1 : 1, (rest & 2) ? -1 : 1, (rest & 1) ? -1 : 1};
    for (int c = 0, s = 0; c < 4; ++c)
        out[c] = c == zero ? 0 : signs[s++];
}

unsigned int makeNoiseTexture(ZemGlContextObj cgl_ctx, bool fourD)
{
    unsigned int texture = ZemGlTexturePool_use(cgl_ctx, 0, GL_TEXTURE_2D, GL_RGBA, 256, 256, GL_BGRA, nullptr);
    if (!texture)
        return 0;
    std::vector<unsigned char> pixels(256 * 256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            int v = permutation[(permutation[i] + j) % 256];
            unsigned char *p = &pixels[size_t(i * 256 + j) * 4];
            int r, g, b, a;
            if (fourD) {
                int g4[4];
                gradient4(v % 32, g4);
                r = g4[0] * 64 + 64, g = g4[1] * 64 + 64, b = g4[2] * 64 + 64, a = g4[3] * 64 + 64;
            } else {
                const signed char *g3 = gradients3[v % 16];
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

unsigned int noiseTexture(ZemGlContextObj cgl_ctx, bool fourD)
{
    NoiseContext c{cgl_ctx, fourD, fourD ? &gradTexture : &perlinTexture};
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

void uploadList(ZemShader shader, const ZemShaderUniform &u, const ZemGlProgram &program)
{
    std::string arrayName = std::string(u.name) + "[0]";
    int location = ZemGlProgram_getUniformLocation(program, arrayName.c_str());
    if (location == -1) {
        warnMissing(shader, u.name);
        return;
    }
    const char *element = u.type + strlen("ZemList_");
    uint64_t count = 0;
    if (strcmp(element, "ZemBoolean") == 0) {
        auto list = static_cast<ZemList_ZemBoolean>(u.value.list);
        count = ZemListGetCount_ZemBoolean(list);
        std::vector<GLint> a(count);
        for (uint64_t i = 0; i < count; ++i)
            a[i] = ZemListGetData_ZemBoolean(list)[i] ? 1 : 0;
        glUniform1iv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemInteger") == 0) {
        auto list = static_cast<ZemList_ZemInteger>(u.value.list);
        count = ZemListGetCount_ZemInteger(list);
        std::vector<GLint> a(count);
        for (uint64_t i = 0; i < count; ++i)
            a[i] = GLint(uint32_t(ZemListGetData_ZemInteger(list)[i]));
        glUniform1iv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemReal") == 0) {
        auto list = static_cast<ZemList_ZemReal>(u.value.list);
        count = ZemListGetCount_ZemReal(list);
        std::vector<GLfloat> a(count);
        for (uint64_t i = 0; i < count; ++i)
            a[i] = GLfloat(ZemListGetData_ZemReal(list)[i]);
        glUniform1fv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemPoint2d") == 0) {
        auto list = static_cast<ZemList_ZemPoint2d>(u.value.list);
        count = ZemListGetCount_ZemPoint2d(list);
        std::vector<GLfloat> a(count * 2);
        for (uint64_t i = 0; i < count; ++i) {
            a[i * 2] = ZemListGetData_ZemPoint2d(list)[i].x;
            a[i * 2 + 1] = ZemListGetData_ZemPoint2d(list)[i].y;
        }
        glUniform2fv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemPoint3d") == 0) {
        auto list = static_cast<ZemList_ZemPoint3d>(u.value.list);
        count = ZemListGetCount_ZemPoint3d(list);
        std::vector<GLfloat> a(count * 3);
        for (uint64_t i = 0; i < count; ++i) {
            const ZemPoint3d &p = ZemListGetData_ZemPoint3d(list)[i];
            a[i * 3] = p.x, a[i * 3 + 1] = p.y, a[i * 3 + 2] = p.z;
        }
        glUniform3fv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemPoint4d") == 0) {
        auto list = static_cast<ZemList_ZemPoint4d>(u.value.list);
        count = ZemListGetCount_ZemPoint4d(list);
        std::vector<GLfloat> a(count * 4);
        for (uint64_t i = 0; i < count; ++i) {
            const ZemPoint4d &p = ZemListGetData_ZemPoint4d(list)[i];
            a[i * 4] = p.x, a[i * 4 + 1] = p.y, a[i * 4 + 2] = p.z, a[i * 4 + 3] = p.w;
        }
        glUniform4fv(location, GLsizei(count), a.data());
    } else if (strcmp(element, "ZemColor") == 0) {
        auto list = static_cast<ZemList_ZemColor>(u.value.list);
        count = ZemListGetCount_ZemColor(list);
        std::vector<GLfloat> a(count * 4);
        for (uint64_t i = 0; i < count; ++i) {
            const ZemColor &c = ZemListGetData_ZemColor(list)[i];
            a[i * 4] = c.r, a[i * 4 + 1] = c.g, a[i * 4 + 2] = c.b, a[i * 4 + 3] = c.a;
        }
        glUniform4fv(location, GLsizei(count), a.data());
    } else {
        if (ZemIsDebugEnabled())
            ZemUserLog("Warning: Shader '%s' has unknown type '%s' for uniform '%s'.", shader->name, u.type, u.name);
        return;
    }
    std::string lengthName = std::string("_") + u.name + "_length";
    int lengthLocation = ZemGlProgram_getUniformLocation(program, lengthName.c_str());
    if (lengthLocation != -1)
        glUniform1i(lengthLocation, GLint(count));
}

void setHiddenImageUniforms(const ZemShaderUniform &u, const ZemGlProgram &program)
{
    ZemImage image = u.value.image;
    std::string base = std::string("_") + u.name;
    int rect = ZemGlProgram_getUniformLocation(program, (base + "_imgRect").c_str());
    if (rect != -1) {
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
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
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
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(boundFramebuffer));
        glDeleteFramebuffers(1, &temporary);
    } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 0, 0, width, height, 0);
    }
    return texture;
}

}  // namespace

extern "C" {

bool ZemShader_activate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx, ZemGlProgram *outProgram)
{
    if (!shader)
        return false;
    shaderLock(shader);
    if (!makeProgramReady(shader, inputPrimitiveMode, cgl_ctx, nullptr)) {
        ZemUserLog("Error: '%s' doesn't have a program for inputPrimitiveMode '%s'.", shader->name,
                   modeName(inputPrimitiveMode));
        shaderUnlock(shader);
        return false;
    }
    ZemGlProgram program = programForMode(shader, inputPrimitiveMode)->program;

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

    GLint unit = 0;
    bool colorBufferGiven = false;
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        const ZemShaderUniform &u = shader->uniforms[i];
        if (strncmp(u.type, "ZemList_", 8) == 0) {
            uploadList(shader, u, program);
            continue;
        }
        bool isImage = strcmp(u.type, "ZemImage") == 0;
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
                glBindTexture(GL_TEXTURE_2D, 0);
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            }
            glUniform1i(location, unit);
            ++unit;
            if (strcmp(u.name, "colorBuffer") == 0)
                colorBufferGiven = true;
        } else if (strcmp(u.type, "ZemBoolean") == 0) {
            glUniform1i(location, v.boolean ? 1 : 0);
        } else if (strcmp(u.type, "ZemInteger") == 0) {
            glUniform1i(location, GLint(uint32_t(v.integer)));
        } else if (strcmp(u.type, "ZemReal") == 0) {
            glUniform1f(location, GLfloat(v.real));
        } else if (strcmp(u.type, "ZemPoint2d") == 0) {
            glUniform2f(location, v.point2d.x, v.point2d.y);
        } else if (strcmp(u.type, "ZemPoint3d") == 0) {
            glUniform3f(location, v.point3d.x, v.point3d.y, v.point3d.z);
        } else if (strcmp(u.type, "ZemPoint4d") == 0 || strcmp(u.type, "ZemColor") == 0) {
            glUniform4f(location, v.point4d.x, v.point4d.y, v.point4d.z, v.point4d.w);
        } else if (strcmp(u.type, "mat2") == 0) {
            if (v.matrix)
                glUniformMatrix2fv(location, 1, GL_FALSE, v.matrix);
        } else if (strcmp(u.type, "mat3") == 0) {
            if (v.matrix)
                glUniformMatrix3fv(location, 1, GL_FALSE, v.matrix);
        } else if (strcmp(u.type, "mat4") == 0) {
            if (v.matrix)
                glUniformMatrix4fv(location, 1, GL_FALSE, v.matrix);
        } else {
            ZemUserLog("Error: Unknown type %s for '%s'", u.type, u.name);
        }
    }

    for (bool fourD : {false, true}) {
        int location = ZemGlProgram_getUniformLocation(program, fourD ? "gradTexture" : "perlinTexture");
        if (location == -1)
            continue;
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, noiseTexture(cgl_ctx, fourD));
        glUniform1i(location, unit);
        ++unit;
    }

    int colorLocation = ZemGlProgram_getUniformLocation(program, "colorBuffer");
    int depthLocation = ZemGlProgram_getUniformLocation(program, "depthBuffer");
    bool wantColor = colorLocation != -1 && !colorBufferGiven;
    if (wantColor || depthLocation != -1) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int width = viewport[2], height = viewport[3];
        if (wantColor) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            unsigned int texture = copyFramebuffer(cgl_ctx, false, width, height);
            if (texture) {
                ZemImage copy = ZemImage_make(texture, GL_RGBA, uint64_t(width), uint64_t(height));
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
    shader->lastActivationTime = now;

    int date = ZemGlProgram_getUniformLocation(program, "DATE");
    if (date != -1) {
        int64_t year, month, day, hour, minute;
        double seconds;
        if (ZemTime_getComponents(ZemTime_getCurrent(), &year, nullptr, &month, &day, nullptr, nullptr, &hour,
                                  &minute, &seconds))
            glUniform4f(date, GLfloat(year), GLfloat(month), GLfloat(day), GLfloat((hour * 60 + minute) * 60 + seconds));
    }

    int frameIndex = ZemGlProgram_getUniformLocation(program, "FRAMEINDEX");
    if (frameIndex != -1)
        glUniform1i(frameIndex, GLint(uint32_t(shader->activationCount)));
    ++shader->activationCount;

    beginActivation(shader);
    if (outProgram)
        *outProgram = program;
    return true;
}

void ZemShader_deactivate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx)
{
    if (!shader)
        return;
    if (!endActivation(shader)) {
        ZemUserLog("Error: '%s' was deactivated without being activated.", shader->name);
        return;
    }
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
            ++unit;
        }
        for (const char *name : {"perlinTexture", "gradTexture"}) {
            if (ZemGlProgram_getUniformLocation(program, name) == -1)
                continue;
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            ++unit;
        }
        for (ZemImage *buffer : {&shader->colorBuffer, &shader->depthBuffer}) {
            if (!*buffer)
                continue;
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            ZemRelease(*buffer);
            *buffer = nullptr;
            ++unit;
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Whatever happened since activation, the lock it took is given back.
    shaderUnlock(shader);
}

void ZemShader_resetContext(ZemGlContextObj cgl_ctx)
{
    ZemDispatchSemaphore_wait(contextSemaphore(), ZEM_DISPATCH_TIME_FOREVER);
    if (ZemShaderContextMap_getProgram(cgl_ctx) != 0) {
        ZemShaderContextMap_setProgram(cgl_ctx, 0);
        glUseProgram(0);
    }
    ZemDispatchSemaphore_signal(contextSemaphore());
}

}  // extern "C"
