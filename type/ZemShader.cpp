/*
 * Keeps a shader's sources, its typed uniform table and its compiled programs behind one
 * re-entrant lock, and turns sources into a linked program only when a mode first needs it.
 * Sources and uniforms go in through setters that copy or retain what they store; makeProgramReady
 * later reads both, since the texture targets of image uniforms affect the compiled text. The
 * opacity and coverage queries work from the stored text and values alone, so they need no GL
 * context. A process-wide set of live addresses backs the JSON form, which carries nothing but a
 * pointer. Code that already holds a shader's lock may call the setters and getters here on the
 * same thread.
 */
#include "type/ZemShader.h"

#include "platform/ZemDispatch.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemShaderShaders.h"
#include "type/ZemShader_internal.h"
#include "type/ZemTypeProtocol_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <json-c/json.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

const char *ZemShader__moduleDetails =
    "{\"title\":\"Graphics Shader\","
    "\"description\":\"A graphics shader program, specifying how to render a 3D object.\","
    "\"keywords\":[\"glsl\",\"fragment\",\"vertex\"],"
    "\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemColor\",\"ZemImage\",\"ZemInteger\",\"ZemMesh\",\"ZemPoint2d\",\"ZemPoint3d\","
    "\"ZemPoint4d\",\"ZemReal\",\"ZemText\",\"ZemTime\",\"ZemList_ZemBoolean\",\"ZemList_ZemInteger\","
    "\"ZemList_ZemImage\",\"ZemList_ZemColor\",\"ZemList_ZemPoint2d\",\"ZemList_ZemPoint3d\","
    "\"ZemList_ZemPoint4d\",\"ZemList_ZemReal\",\"ZemList_ZemText\",\"ZemGlContext\",\"ZemGlPool\","
    "\"OpenGL.framework\"]}";

// ---- the shader's lock ----
//
// A one-slot lock that may be held across calls (from activation to deactivation). The
// thread that holds it may take it again (it then only counts), so that setting a uniform
// while the shader is activated on the same thread does not wait for itself.
struct ZemShaderLock {
    // The slot starts at 1, so the first wait passes at once and later ones block until a signal.
    ZemDispatchSemaphore slot = ZemDispatchSemaphore_create(1);
    // A default-constructed id matches no running thread, so it stands for "nobody holds the
    // lock". It is atomic because waiting threads compare it while the holder may be changing it.
    std::atomic<std::thread::id> holder{};
    unsigned depth = 0;  // touched only by the holder
    // Activations that have not been deactivated yet (by any thread).
    std::atomic<int> activations{0};
};

namespace zem::internal {

// Only the calling thread ever stores its own id in holder, so a match proves that it already has
// the slot and may touch depth without waiting. For example, activation takes depth to 1, a setter
// on the same thread takes it to 2 and back to 1, and the slot stays taken until the last unlock.
void shaderLock(ZemShader shader)
{
    ZemShaderLock *lock = shader->lock;
    if (lock->holder.load() == std::this_thread::get_id()) {
        ++lock->depth;
        return;
    }
    ZemDispatchSemaphore_wait(lock->slot, ZEM_DISPATCH_TIME_FOREVER);
    lock->holder.store(std::this_thread::get_id());
    lock->depth = 1;
}

// Counts down for the holder and frees the slot at zero. A call from a thread other than the
// holder skips the countdown, because the id test fails first, and frees the slot outright,
// whatever the depth was.
void shaderUnlock(ZemShader shader)
{
    ZemShaderLock *lock = shader->lock;
    if (lock->holder.load() == std::this_thread::get_id() && --lock->depth > 0)
        return;
    // Depth and holder are reset before the signal: once the slot is signalled another thread may
    // store its own id and depth, and a later reset would wipe them out.
    lock->depth = 0;
    lock->holder.store(std::thread::id());
    ZemDispatchSemaphore_signal(lock->slot);
}

}  // namespace zem::internal

using zem::internal::ShaderLockGuard;
using zem::internal::shaderLock;
using zem::internal::shaderUnlock;

namespace {

// Live shaders, so that the "pointer" JSON form (outside input) can only name a real one.
std::mutex liveMutex;
// The set is allocated once and never deleted, so it stays usable while other static objects are
// destroyed at exit. Callers hold liveMutex for as long as they use the reference.
std::unordered_set<const void *> &liveShaders()
{
    static auto *s = new std::unordered_set<const void *>();
    return *s;
}

// This text doubles as a marker: isPassThroughToFragments recognises the built-in stage by
// comparing the stored source with it character for character. Fragment stages paired with it
// receive the texture coordinate under the varying name declared here.
const char *passThroughVertexSource =
    "#version 120\n"
    "#include \"ZemGlslProjection.glsl\"\n"
    "uniform mat4 modelviewMatrix;\n"
    "attribute vec3 position;\n"
    "attribute vec2 textureCoordinate;\n"
    "varying vec2 fragmentTextureCoordinate;\n"
    "void main()\n"
    "{\n"
    "\tfragmentTextureCoordinate = textureCoordinate;\n"
    "\tgl_Position = ZemGlsl_projectPosition(modelviewMatrix * vec4(position, 1.0));\n"
    "}\n";

// Used when the fragment source mentions fragmentVertexColor. Without vertex colours it passes
// opaque white, so a fragment stage that multiplies by the varying is unaffected.
const char *passThroughVertexColorSource =
    "#version 120\n"
    "#include \"ZemGlslProjection.glsl\"\n"
    "uniform mat4 modelviewMatrix;\n"
    "uniform bool hasVertexColors;\n"
    "attribute vec3 position;\n"
    "attribute vec2 textureCoordinate;\n"
    "attribute vec4 vertexColor;\n"
    "varying vec2 fragmentTextureCoordinate;\n"
    "varying vec4 fragmentVertexColor;\n"
    "void main()\n"
    "{\n"
    "\tfragmentTextureCoordinate = textureCoordinate;\n"
    "\tfragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.0);\n"
    "\tgl_Position = ZemGlsl_projectPosition(modelviewMatrix * vec4(position, 1.0));\n"
    "}\n";

// Names the types whose union member is a pointer to a counted heap value; the other types are
// stored by value. Retaining and releasing both go through this test, which keeps them balanced.
// The 8 is the length of "ZemList_".
bool isRetainedType(const char *type)
{
    return type && (strcmp(type, "ZemImage") == 0 || strncmp(type, "ZemList_", 8) == 0 || strcmp(type, "mat2") == 0 ||
                    strcmp(type, "mat3") == 0 || strcmp(type, "mat4") == 0);
}

void retainValue(const char *type, const ZemShaderUniformValue &value)
{
    if (!isRetainedType(type))
        return;
    // Among the types that pass the test above, only the matrices begin with 'm', so one character
    // tells them from the lists. A new retained type starting with 'm' would be read through the
    // wrong member.
    if (strcmp(type, "ZemImage") == 0)
        ZemRetain(value.image);
    else if (type[0] == 'm')
        ZemRetain(value.matrix);
    else
        ZemRetain(value.list);
}

// Must mirror retainValue branch for branch, and needs the type the value was stored with, since
// the union itself does not record which member is in use.
void releaseValue(const char *type, const ZemShaderUniformValue &value)
{
    if (!isRetainedType(type))
        return;
    if (strcmp(type, "ZemImage") == 0)
        ZemRelease(value.image);
    else if (type[0] == 'm')
        ZemRelease(value.matrix);
    else
        ZemRelease(value.list);
}

void releaseProgramTexts(ZemShaderProgram &p)
{
    ZemRelease(p.vertexSource);
    ZemRelease(p.geometrySource);
    ZemRelease(p.fragmentSource);
}

// Stores `text` as a retained copy in `field`, releasing what was there.
void replaceText(ZemText &field, const char *text)
{
    // The copy is made and retained before the old text is released, so text may point into the
    // very field being replaced.
    ZemText copy = ZemText_make(text);
    ZemRetain(copy);
    ZemRelease(field);
    field = copy;
}

// Stores `value` of `type` under `name`, as the setters do. Takes the lock.
void setUniform(ZemShader shader, const char *name, const char *type, ZemShaderUniformValue value, const char *caller)
{
    if (!shader) {
        ZemLog(__FILE__, __LINE__, caller, "Error: a uniform ('%s') was set on a null shader.", name ? name : "");
        return;
    }
    if (!name) {
        ZemLog(__FILE__, __LINE__, caller, "Error: a uniform without a name was set on '%s'.", shader->name);
        return;
    }
    ShaderLockGuard guard(shader);
    retainValue(type, value);  // before anything is released: the value may be the old one
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        ZemShaderUniform &u = shader->uniforms[i];
        if (strcmp(u.name, name) != 0)
            continue;
        // The old type is kept along with the old value because releaseValue needs it to pick the
        // union member. compiledTextureTarget is deliberately not touched here: makeProgramReady
        // compares it with the new image's target to see whether a recompile is due.
        ZemText oldType = u.type;
        ZemShaderUniformValue oldValue = u.value;
        ZemText newType = ZemText_make(type);
        ZemRetain(newType);
        u.type = newType;
        u.value = value;
        releaseValue(oldType, oldValue);
        ZemRelease(oldType);
        return;
    }
    auto *grown = static_cast<ZemShaderUniform *>(
        realloc(shader->uniforms, sizeof(ZemShaderUniform) * (shader->uniformsCount + 1)));
    // A failed realloc leaves the old array valid and still owned by the shader, so only the
    // reference taken above has to be given back.
    if (!grown) {
        ZemUserLog("Error: out of memory setting uniform '%s'.", name);
        releaseValue(type, value);
        return;
    }
    shader->uniforms = grown;
    ZemShaderUniform &u = shader->uniforms[shader->uniformsCount++];
    u.name = ZemText_make(name);
    ZemRetain(u.name);
    u.type = ZemText_make(type);
    ZemRetain(u.type);
    u.value = value;
    // Zero means that no compile has assumed a target for this entry yet; makeProgramReady skips
    // such entries when it looks for changed targets.
    u.compiledTextureTarget = 0;
}

}  // namespace

namespace zem::internal {

// Modes of one family share a program: 0 to 2 triangles, 3 and 4 lines. Everything above 4,
// unknown values included, falls to points, so the result is never null for a valid shader.
ZemShaderProgram *programForMode(ZemShader shader, uint64_t mode)
{
    if (mode <= 2)
        return &shader->triangleProgram;
    if (mode <= 4)
        return &shader->lineProgram;
    return &shader->pointProgram;
}

const char *modeName(uint64_t mode)
{
    switch (mode) {
    case 0: return "individual triangles";
    case 1: return "triangle strips";
    case 2: return "triangle fans";
    case 3: return "individual lines";
    case 4: return "line strips";
    case 5: return "points";
    default: return "unknown";
    }
}

// Compiles and links the program for the mode when it needs it. The caller holds the lock
// and is inside perform.
bool makeProgramReady(ZemShader shader, uint64_t mode, ZemGlContextObj cgl_ctx, ZemShaderIssues *issues)
{
    if (!shader)
        return false;
    ZemShaderProgram *p = programForMode(shader, mode);

    // An image whose texture target differs from the one the last compile assumed sends the
    // program back to compilation, once.
    bool targetChanged = false;
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        const ZemShaderUniform &u = shader->uniforms[i];
        // The type is tested before value.image is read, as the union holds a pointer to an image
        // only for that type. Null images and entries with no recorded target cannot force a
        // recompile.
        if (strcmp(u.type, "ZemImage") == 0 && u.value.image && u.compiledTextureTarget &&
            u.compiledTextureTarget != u.value.image->glTextureTarget) {
            targetChanged = true;
            break;
        }
    }
    if (p->program.programName && !targetChanged)
        return true;
    // Clears the mark of the earlier attempt, which would otherwise make the check below refuse
    // the recompile.
    if (targetChanged)
        p->compileAttempted = 0;

    if (!p->vertexSource || !*p->vertexSource)
        return false;
    if (p->compileAttempted)
        return false;
    // The mark is set before any stage is compiled, so each early return below counts as an
    // attempt. The program is emptied at the same time, so a failure cannot leave the previous one
    // looking ready.
    p->compileAttempted = 1;
    p->program = {0, nullptr};

    auto compileStage = [&](ZemText source, unsigned int type, ZemShaderFile_Stage stage) -> unsigned int {
        // Macro replacement frees the text it is given and stores a new one, so it works on a
        // copy. The stored source keeps its macros and can be expanded again for another texture
        // target.
        char *copy = strdup(source);
        ZemShader_replaceImageMacros(shader, &copy, stage, issues);
        unsigned int name = ZemGlShader_use(cgl_ctx, type, copy, issues);
        free(copy);
        return name;
    };

    p->vertexShaderName = compileStage(p->vertexSource, ZEM_GL_VERTEX_SHADER, ZemShaderFile_Vertex);
    if (!p->vertexShaderName)
        return false;
    // Zero tells the link step that the stage is absent. It is written even when there is no
    // source, so that no name from an earlier compile is linked in.
    p->geometryShaderName = 0;
    if (p->geometrySource && *p->geometrySource) {
        p->geometryShaderName = compileStage(p->geometrySource, ZEM_GL_GEOMETRY_SHADER_EXT, ZemShaderFile_Geometry);
        if (!p->geometryShaderName)
            return false;
    }
    p->fragmentShaderName = 0;
    if (p->fragmentSource && *p->fragmentSource) {
        p->fragmentShaderName = compileStage(p->fragmentSource, ZEM_GL_FRAGMENT_SHADER, ZemShaderFile_Fragment);
        if (!p->fragmentShaderName)
            return false;
    }
    // The link is given the mode of the call that triggered it, although the result then serves
    // every mode of the same family.
    p->program = ZemGlProgram_use(cgl_ctx, shader->name, p->vertexShaderName, p->geometryShaderName,
                                  p->fragmentShaderName, unsigned(mode), p->expectedOutputPrimitiveCount, issues);
    return p->program.programName != 0;
}

// Only looks the address up and never dereferences it, so it may be asked about an arbitrary
// number.
bool isLiveShader(const void *shader)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    return liveShaders().count(shader) != 0;
}

}  // namespace zem::internal

using zem::internal::makeProgramReady;
using zem::internal::programForMode;

extern "C" {

ZemShader ZemShader_make(const char *name)
{
    // The zeroed record is already a valid empty shader: null sources, no uniforms, no compiled
    // programs, no buffers. Only the fields whose starting value is not zero are set below.
    auto *shader = static_cast<ZemShader>(calloc(1, sizeof(struct _ZemShader)));
    if (!shader)
        return nullptr;
    shader->name = ZemText_make(name ? name : "");
    ZemRetain(shader->name);
    shader->pointProgram.expectedOutputPrimitiveCount = 1;
    shader->lineProgram.expectedOutputPrimitiveCount = 1;
    shader->triangleProgram.expectedOutputPrimitiveCount = 1;
    shader->objectScale = 1.0f;
    // The record comes from calloc, which runs no constructors, so the lock with its atomics and
    // semaphore is a separate C++ object; ZemShader_free deletes it.
    shader->lock = new ZemShaderLock();
    {
        std::lock_guard<std::mutex> lock(liveMutex);
        liveShaders().insert(shader);
    }
    // Registration hands the record to the reference-counting heap with ZemShader_free as its
    // destructor.
    ZemRegisterF(shader, ZemShader_free, __FILE__, __LINE__, __func__, "shader");
    return shader;
}

// The vertex stage is always replaced, by the built-in one if none is given, while empty geometry
// and fragment arguments keep what is stored. Passing only a geometry source therefore also resets
// the vertex stage to a pass-through.
void ZemShader_addSource(ZemShader shader, uint64_t inputPrimitiveMode, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource)
{
    if (!shader)
        return;
    ShaderLockGuard guard(shader);
    ZemShaderProgram *p = programForMode(shader, inputPrimitiveMode);
    if (!vertexSource || !*vertexSource) {
        // The choice looks only at the fragment source passed in this call, not at one stored
        // earlier. A mere mention of the name, such as its varying declaration, selects the
        // variant that supplies it.
        bool wantsColors = fragmentSource && strstr(fragmentSource, "fragmentVertexColor");
        vertexSource = wantsColors ? passThroughVertexColorSource : passThroughVertexSource;
    }
    replaceText(p->vertexSource, vertexSource);
    if (geometrySource && *geometrySource)
        replaceText(p->geometrySource, geometrySource);
    if (fragmentSource && *fragmentSource)
        replaceText(p->fragmentSource, fragmentSource);
}

ZemShader ZemShader_makeFromFile(const ZemShaderFile *shaderFile)
{
    if (!shaderFile)
        return nullptr;
    ZemShader shader = ZemShader_make(ZemShaderFile_name(shaderFile));
    // Mode 0 selects the triangle program. If making the shader failed, the null is ignored here
    // and returned below.
    ZemShader_addSource(shader, 0, ZemShaderFile_expandedVertexSource(shaderFile),
                        ZemShaderFile_expandedGeometrySource(shaderFile),
                        ZemShaderFile_expandedFragmentSource(shaderFile));
    return shader;
}

void ZemShader_setExpectedOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode, unsigned int count)
{
    if (!shader)
        return;
    ShaderLockGuard guard(shader);
    programForMode(shader, inputPrimitiveMode)->expectedOutputPrimitiveCount = count;
}

unsigned int ZemShader_getExpectedOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode)
{
    if (!shader)
        return 0;
    ShaderLockGuard guard(shader);
    return programForMode(shader, inputPrimitiveMode)->expectedOutputPrimitiveCount;
}

void ZemShader_setMayChangeOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode, bool value)
{
    if (!shader)
        return;
    ShaderLockGuard guard(shader);
    programForMode(shader, inputPrimitiveMode)->mayChangeOutputPrimitiveCount = value;
}

bool ZemShader_getMayChangeOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode)
{
    if (!shader)
        return false;
    ShaderLockGuard guard(shader);
    return programForMode(shader, inputPrimitiveMode)->mayChangeOutputPrimitiveCount;
}

void ZemShader_setTransparent(ZemShader shader, bool isTransparent)
{
    if (shader)
        shader->isTransparent = isTransparent;
}

// Judges by compiled stage names, not by source text, so the answer can turn from true to false
// once a program with a fragment stage has been compiled.
bool ZemShader_isTransformFeedback(ZemShader shader)
{
    if (!shader)
        return false;
    ShaderLockGuard guard(shader);
    return !shader->pointProgram.fragmentShaderName && !shader->lineProgram.fragmentShaderName &&
           !shader->triangleProgram.fragmentShaderName;
}

bool ZemShader_upload(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx, ZemShaderIssues *issues)
{
    if (!shader)
        return false;
    ShaderLockGuard guard(shader);
    return makeProgramReady(shader, inputPrimitiveMode, cgl_ctx, issues);
}

// Takes the lock once around both the compile and the queries, so the program name stays the one
// that was made ready. Compile problems are not collected here, as no issue list is passed; on
// false the out-pointers are left untouched.
bool ZemShader_getAttributeLocations(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx,
                                     int *positionAttribute, int *normalAttribute, int *textureCoordinateAttribute,
                                     int *colorAttribute)
{
    if (!shader)
        return false;
    ShaderLockGuard guard(shader);
    if (!makeProgramReady(shader, inputPrimitiveMode, cgl_ctx, nullptr))
        return false;
    GLuint program = programForMode(shader, inputPrimitiveMode)->program.programName;
    if (positionAttribute)
        *positionAttribute = glGetAttribLocation(program, "position");
    if (normalAttribute)
        *normalAttribute = glGetAttribLocation(program, "normal");
    if (textureCoordinateAttribute)
        *textureCoordinateAttribute = glGetAttribLocation(program, "textureCoordinate");
    if (colorAttribute)
        *colorAttribute = glGetAttribLocation(program, "vertexColor");
    return true;
}

ZemShader ZemShader_make_ZemShader(ZemShader shader)
{
    return shader ? shader : ZemShader_makeDefaultShader();
}

// Compares addresses, so a separately made shader counts as populated even if its sources equal
// the default's.
bool ZemShader_isPopulated(ZemShader shader)
{
    return shader && shader != ZemShader_makeDefaultShader();
}

void ZemShader_retain(ZemShader shader)
{
    ZemRetain(shader);
}

void ZemShader_release(ZemShader shader)
{
    ZemRelease(shader);
}

void ZemShader_free(void *object)
{
    auto shader = static_cast<ZemShader>(object);
    {
        // The address leaves the live set before anything is torn down, so from here on
        // ZemShader_makeFromJson can no longer hand out this shader.
        std::lock_guard<std::mutex> lock(liveMutex);
        liveShaders().erase(shader);
    }
    ZemRelease(shader->name);
    releaseProgramTexts(shader->pointProgram);
    releaseProgramTexts(shader->lineProgram);
    releaseProgramTexts(shader->triangleProgram);
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        ZemShaderUniform &u = shader->uniforms[i];
        // The value goes before its type text, because the type decides which union member is
        // released.
        releaseValue(u.type, u.value);
        ZemRelease(u.name);
        ZemRelease(u.type);
    }
    free(shader->uniforms);
    ZemRelease(shader->colorBuffer);
    ZemRelease(shader->depthBuffer);
    ZemDispatchSemaphore_release(shader->lock->slot);
    delete shader->lock;
    free(shader);
}

struct json_object *ZemShader_getJson(ZemShader shader)
{
    if (!shader)
        return nullptr;
    json_object *js = json_object_new_object();
    json_object_object_add(js, "pointer", json_object_new_int64(int64_t(reinterpret_cast<intptr_t>(shader))));
    return js;
}

struct json_object *ZemShader_getInterprocessJson(ZemShader shader)
{
    return ZemShader_getJson(shader);
}

// Distinguishes three outcomes: JSON null, address 0 and an address not in the live set give null;
// anything that is not an object, or an object without "pointer", gives the default shader; a live
// address gives that shader itself.
ZemShader ZemShader_makeFromJson(struct json_object *js)
{
    if (!js || json_object_get_type(js) == json_type_null)
        return nullptr;
    if (json_object_get_type(js) != json_type_object)
        return ZemShader_makeDefaultShader();
    json_object *pointer = nullptr;
    if (!json_object_object_get_ex(js, "pointer", &pointer))
        return ZemShader_makeDefaultShader();
    auto *candidate = reinterpret_cast<ZemShader>(intptr_t(json_object_get_int64(pointer)));
    if (!candidate)
        return nullptr;
    if (!zem::internal::isLiveShader(candidate)) {
        ZemUserLog("Error: %p is not a live shader; reading it as no shader.", static_cast<void *>(candidate));
        return nullptr;
    }
    return candidate;
}

char *ZemShader_getString(ZemShader shader)
{
    json_object *js = ZemShader_getJson(shader);
    // The text returned by json-c belongs to the JSON object, so it is duplicated before the
    // object is put. For a null shader json-c prints a null object as "null".
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

char *ZemShader_getInterprocessString(ZemShader shader)
{
    return ZemShader_getString(shader);
}

ZemShader ZemShader_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemShader>(text, ZemShader_makeFromJson);
}

char *ZemShader_getSummary(ZemShader shader)
{
    // Duplicates the fixed text too, so the caller can free the result in either case.
    return strdup(shader ? shader->name : "No shader");
}

// ---- uniforms ----

// Setters that store their value as it comes, each in its own member of the value union.
#define ZEM_SHADER_SETTER(T, ValueType, member, typeText)                                                              \
    void ZemShader_setUniform_##T(ZemShader shader, const char *name, ValueType value)                                 \
    {                                                                                                                  \
        ZemShaderUniformValue v{};                                                                                     \
        v.member = value;                                                                                              \
        setUniform(shader, name, typeText, v, __func__);                                                               \
    }
// The type text given here is what the retain, release and opacity code compares against, so its
// spelling must match theirs exactly. The three matrix setters share one union member, and only
// the type text tells 4, 9 and 16 floats apart.
ZEM_SHADER_SETTER(ZemImage, ZemImage, image, "ZemImage")
ZEM_SHADER_SETTER(ZemBoolean, uint64_t, boolean, "ZemBoolean")
ZEM_SHADER_SETTER(ZemInteger, int64_t, integer, "ZemInteger")
ZEM_SHADER_SETTER(ZemReal, double, real, "ZemReal")
ZEM_SHADER_SETTER(ZemPoint2d, ZemPoint2d, point2d, "ZemPoint2d")
ZEM_SHADER_SETTER(ZemPoint3d, ZemPoint3d, point3d, "ZemPoint3d")
ZEM_SHADER_SETTER(ZemPoint4d, ZemPoint4d, point4d, "ZemPoint4d")
ZEM_SHADER_SETTER(mat2, float *, matrix, "mat2")
ZEM_SHADER_SETTER(mat3, float *, matrix, "mat3")
ZEM_SHADER_SETTER(mat4, float *, matrix, "mat4")
#undef ZEM_SHADER_SETTER

void ZemShader_setUniform_ZemColor(ZemShader shader, const char *name, ZemColor value)
{
    // For example, red 1, green 0.5, blue 0 at alpha 0.5 is stored as (0.5, 0.25, 0, 0.5). Alpha
    // stays as given in w, where ZemShader_isOpaque reads it.
    ZemShaderUniformValue v{};
    v.color.x = value.r * value.a;
    v.color.y = value.g * value.a;
    v.color.z = value.b * value.a;
    v.color.w = value.a;
    setUniform(shader, name, "ZemColor", v, __func__);
}

#define ZEM_SHADER_LIST_SETTER(T)                                                                                      \
    void ZemShader_setUniform_ZemList_##T(ZemShader shader, const char *name, ZemList_##T value)                       \
    {                                                                                                                  \
        ZemShaderUniformValue v{};                                                                                     \
        v.list = value;                                                                                                \
        setUniform(shader, name, "ZemList_" #T, v, __func__);                                                          \
    }
// The stored type is "ZemList_" joined to the element type, and that prefix is what makes
// isRetainedType treat the value as counted.
ZEM_SHADER_LIST_SETTER(ZemBoolean)
ZEM_SHADER_LIST_SETTER(ZemInteger)
ZEM_SHADER_LIST_SETTER(ZemReal)
ZEM_SHADER_LIST_SETTER(ZemPoint2d)
ZEM_SHADER_LIST_SETTER(ZemPoint3d)
ZEM_SHADER_LIST_SETTER(ZemPoint4d)
#undef ZEM_SHADER_LIST_SETTER

void ZemShader_setUniform_ZemList_ZemColor(ZemShader shader, const char *name, ZemList_ZemColor value)
{
    // Premultiplying happens in the copy, so the caller's list keeps its straight colours and
    // setting the same list twice does not darken it.
    ZemList_ZemColor copy = ZemListCopy_ZemColor(value);
    uint64_t count = ZemListGetCount_ZemColor(copy);
    ZemColor *colors = ZemListGetData_ZemColor(copy);
    for (uint64_t i = 0; i < count; ++i) {
        colors[i].r *= colors[i].a;
        colors[i].g *= colors[i].a;
        colors[i].b *= colors[i].a;
    }
    ZemShaderUniformValue v{};
    v.list = copy;
    setUniform(shader, name, "ZemList_ZemColor", v, __func__);
}

ZemImage ZemShader_getUniform_ZemImage(ZemShader shader, const char *name)
{
    if (!shader || !name) {
        ZemUserLog("Error: an image uniform was asked of a null shader or without a name.");
        return nullptr;
    }
    ShaderLockGuard guard(shader);
    // Both type and name must match: an entry of that name holding another type is passed over,
    // since its union does not contain an image pointer.
    for (unsigned i = 0; i < shader->uniformsCount; ++i)
        if (strcmp(shader->uniforms[i].type, "ZemImage") == 0 && strcmp(shader->uniforms[i].name, name) == 0)
            return shader->uniforms[i].value.image;
    return nullptr;
}

ZemImage ZemShader_getFirstImage(ZemShader shader)
{
    if (!shader) {
        ZemUserLog("Error: the first image was asked of a null shader.");
        return nullptr;
    }
    ShaderLockGuard guard(shader);
    // Unlike the lookup by name, this skips image entries that hold null and goes on to the next
    // one.
    for (unsigned i = 0; i < shader->uniformsCount; ++i)
        if (strcmp(shader->uniforms[i].type, "ZemImage") == 0 && shader->uniforms[i].value.image)
            return shader->uniforms[i].value.image;
    return nullptr;
}

namespace {
// Whether the program is one of the shader's own pass-through vertex stages followed by a
// fragment stage alone (no geometry stage): each covered pixel runs the fragment stage once.
bool isPassThroughToFragments(const ZemShaderProgram &p)
{
    return p.vertexSource &&
           (strcmp(p.vertexSource, passThroughVertexSource) == 0 ||
            strcmp(p.vertexSource, passThroughVertexColorSource) == 0) &&
           !p.geometrySource && p.fragmentSource;
}
}  // namespace

bool ZemShader_writesEveryCoveredPixel(ZemShader shader)
{
    if (!shader)
        return false;
    ShaderLockGuard guard(shader);
    const ZemShaderProgram &p = shader->triangleProgram;
    // Any occurrence of the word counts, even in a comment or inside ZemGlsl_discardInvisible. The
    // test therefore errs towards false, which merely costs the caller a clear.
    return isPassThroughToFragments(p) && !strstr(p.fragmentSource, "discard");
}

ZemShader ZemShader_makeReplacingVariant(ZemShader shader)
{
    if (!shader)
        return nullptr;
    ShaderLockGuard guard(shader);
    const ZemShaderProgram &p = shader->triangleProgram;
    if (!isPassThroughToFragments(p))
        return nullptr;
    // Over transparent black, blending "over" gives the fragment's own colour, and a
    // discarded fragment leaves transparent black: so the one test for invisible fragments,
    // when it stands just before the output, becomes writing transparent black.
    std::string fragment = p.fragmentSource;
    const char *test = "ZemGlsl_discardInvisible(c);";
    size_t at = fragment.find(test);
    size_t first = fragment.find("discard");
    if (first != std::string::npos) {
        // The only "discard" in the text must be the one inside the test's own name, which begins
        // right after the "ZemGlsl_" prefix. Any second occurrence means some other path may drop
        // a fragment, so no variant is made.
        if (at == std::string::npos || first != at + strlen("ZemGlsl_") ||
            fragment.find("discard", first + 1) != std::string::npos)
            return nullptr;
        // Only white space may stand between the test and the output line, and only white space
        // and one closing brace after it. Code in between could otherwise act on the cleared
        // colour and give a different result.
        size_t next = fragment.find_first_not_of(" \t\n", at + strlen(test));
        const char *tail = "gl_FragColor = c;";
        if (next == std::string::npos || fragment.compare(next, strlen(tail), tail) != 0)
            return nullptr;
        size_t end = fragment.find_first_not_of(" \t\n", next + strlen(tail));
        if (end == std::string::npos || fragment[end] != '}' ||
            fragment.find_first_not_of(" \t\n", end + 1) != std::string::npos)
            return nullptr;
        // Alpha below 1/255, about 0.0039, is written as transparent black: 0.002 is cleared, 0.5
        // passes unchanged. The replacement is a single if statement, so it fits where the call
        // stood.
        fragment.replace(at, strlen(test), "if (c.a < 1.0 / 255.0)\n\t\tc = vec4(0.0);");
    }
    ZemShader variant = ZemShader_make(shader->name);
    if (!variant)
        return nullptr;
    // Passing on the stored vertex text unchanged keeps the variant recognisable as pass-through.
    // A null geometry source leaves the new shader without that stage.
    ZemShader_addSource(variant, 0, p.vertexSource, nullptr, fragment.c_str());
    variant->objectScale = shader->objectScale;
    variant->isTransparent = shader->isTransparent;
    variant->alphaToCoverage = shader->alphaToCoverage;
    // Copies through setUniform rather than the typed setters, because stored colours are already
    // premultiplied and ZemShader_setUniform_ZemColor would multiply them by alpha again.
    // setUniform also takes the variant's own reference on each image, list and matrix.
    for (unsigned i = 0; i < shader->uniformsCount; ++i)
        setUniform(variant, shader->uniforms[i].name, shader->uniforms[i].type, shader->uniforms[i].value, __func__);
    return variant;
}

// Looks for any reason to be transparent and answers true if it finds none: the two flags, a
// colour or colour list with alpha below 1, a real named "alpha" below 1, or an image format with
// an alpha channel. Point and matrix uniforms are not considered.
bool ZemShader_isOpaque(ZemShader shader)
{
    if (!shader)
        return true;
    if (shader->isTransparent || shader->alphaToCoverage)
        return false;
    ShaderLockGuard guard(shader);
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        const ZemShaderUniform &u = shader->uniforms[i];
        if (strcmp(u.type, "ZemColor") == 0) {
            // Written as a negated comparison so that a NaN alpha also counts as not opaque.
            if (!(u.value.color.w >= 1))
                return false;
        } else if (strcmp(u.type, "ZemList_ZemColor") == 0) {
            if (!ZemColor_areAllOpaque(static_cast<ZemList_ZemColor>(u.value.list)))
                return false;
        } else if (strcmp(u.type, "ZemReal") == 0 && strcmp(u.name, "alpha") == 0) {
            if (u.value.real < 1)
                return false;
        } else if (strcmp(u.type, "ZemImage") == 0 && u.value.image) {
            // Decides by format, not by pixels: an image with an alpha channel counts as
            // transparent even if every pixel in it is opaque.
            if (ZemGlTexture_formatHasAlphaChannel(u.value.image->glInternalFormat))
                return false;
        }
    }
    return true;
}

ZemPoint2d ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d point, ZemImage image)
{
    // For an image 200 wide and 100 high the aspect is 0.5, so y = 0.5, its top edge, becomes 0.5
    // * 0.5 / 0.5 + 0.5 = 1. A missing image or zero width is treated as square.
    double aspect = image && image->pixelsWide ? double(image->pixelsHigh) / double(image->pixelsWide) : 1.0;
    // Catches an image of zero height, which would make the division below fail.
    if (!(aspect > 0))
        aspect = 1.0;
    return ZemPoint2d_make(float(point.x * 0.5 + 0.5), float(point.y * 0.5 / aspect + 0.5));
}

ZemPoint2d ZemShader_samplerSizeFromZemSize(ZemPoint2d size)
{
    // Composition space is 2 wide and texture space 1, hence the half; a width of 2 becomes 1.
    // Being a size, it gets no 0.5 offset, and y is not corrected for aspect.
    return ZemPoint2d_make(size.x * 0.5f, size.y * 0.5f);
}

ZemPoint2d ZemShader_samplerRectCoordinatesFromNormalizedCoordinates(ZemPoint2d point, int64_t width, int64_t height)
{
    // Rectangle textures are addressed in pixels: (0.5, 0.25) on 640 by 480 becomes (320, 120).
    return ZemPoint2d_make(point.x * float(width), point.y * float(height));
}

}  // extern "C"

namespace zem::internal {

// The count is atomic and separate from the lock's depth, so it can be changed without being the
// thread that holds the lock.
void beginActivation(ZemShader shader)
{
    ++shader->lock->activations;
}

bool endActivation(ZemShader shader)
{
    // Lowers the count by one but never below zero, and returns whether there was an activation to
    // end. A failed exchange reloads current, so the loop retests it: if two threads race to end a
    // single activation, one gets true and the other sees 0 and gets false.
    int current = shader->lock->activations.load();
    while (current > 0 && !shader->lock->activations.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0;
}

}  // namespace zem::internal
