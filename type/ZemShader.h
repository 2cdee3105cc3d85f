/**
 * Graphics shaders: GLSL programs per kind of primitive, with uniforms set by name.
 *
 * A shader is a reference-counted heap value holding GLSL source text for up to three
 * programs — one for meshes drawn as points, one for lines, one for triangles — and a table
 * of uniform values set by name. Programs are compiled and linked lazily (through the
 * program cache of platform/ZemGlProgramCache.h) the first time a shader is uploaded,
 * queried for attribute locations or activated for a primitive mode.
 *
 * Ownership: makers return a new shader with no reference held; whoever keeps it retains it
 * (`ZemShader_retain`) and releases it. Uniform setters retain the images, lists and
 * matrices they store and release what they replace.
 *
 * Threads: each shader has a one-slot lock that serialises its sources, programs and
 * uniform table. A successful `ZemShader_activate` keeps the lock until the matching
 * `ZemShader_deactivate`; meanwhile other threads that set uniforms wait, while the
 * activating thread itself may still set and read them. GL work happens only inside
 * `ZemGlContext_perform`.
 *
 * Lock order: the GL context (perform), then a shader's lock, then the shader-context map.
 */
#pragma once

#include "platform/ZemGlContext.h"
#include "platform/ZemGlProgramCache.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"
#include "type/list/ZemList_ZemBoolean.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/list/ZemList_ZemPoint4d.h"
#include "type/list/ZemList_ZemReal.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

extern const char *ZemShader__moduleDetails;

// ---- the record ----

/// The value of one uniform, by its type text.
typedef union {
    ZemImage image;
    uint64_t boolean;
    int64_t integer;
    double real;
    ZemPoint2d point2d;
    ZemPoint3d point3d;
    ZemPoint4d point4d;
    ZemPoint4d color;  ///< premultiplied r·a, g·a, b·a, a
    void *list;        ///< a ZemList_* of the type's element type
    float *matrix;     ///< mat2, mat3, mat4: heap-registered floats
} ZemShaderUniformValue;

typedef struct {
    ZemText name;  ///< retained
    ZemText type;  ///< retained: "ZemImage", "ZemReal", "ZemList_ZemColor", "mat4", ...
    ZemShaderUniformValue value;
    unsigned int compiledTextureTarget;  ///< the texture target the last compile assumed for an image
} ZemShaderUniform;

typedef struct {
    ZemText vertexSource;  ///< retained or null: a program without vertex source does not exist
    unsigned int vertexShaderName;
    ZemText geometrySource;  ///< retained or null
    unsigned int geometryShaderName;
    unsigned int expectedOutputPrimitiveCount;
    bool mayChangeOutputPrimitiveCount;
    ZemText fragmentSource;  ///< retained or null
    unsigned int fragmentShaderName;
    ZemGlProgram program;
    uint64_t compileAttempted;
} ZemShaderProgram;

struct ZemShaderLock;

typedef struct _ZemShader {
    ZemText name;  ///< retained
    ZemShaderProgram pointProgram;
    ZemShaderProgram lineProgram;
    ZemShaderProgram triangleProgram;
    ZemShaderUniform *uniforms;
    unsigned int uniformsCount;
    float objectScale;   ///< size of the visible object relative to its quad
    bool isTransparent;  ///< read freely; set with ZemShader_setTransparent
    bool alphaToCoverage;
    ZemImage colorBuffer;  ///< only between activation and deactivation
    ZemImage depthBuffer;  ///< likewise
    uint64_t activationCount;
    double lastActivationTime;
    struct ZemShaderLock *lock;
} *ZemShader;

// ---- making ----

/// A new empty shader named `name` (copied; null becomes ""). It has no programs until
/// sources are added.
/// Ownership: a new shader with no reference held; `name` is copied.
ZemShader ZemShader_make(const char *name);

/// Stores the sources of the program for `inputPrimitiveMode` (0-2 triangles, 3-4 lines,
/// 5 and others points). An empty or null vertex source gets the built-in pass-through
/// stage; a null or empty geometry or fragment source leaves that stage as it was.
/// Null shader: nothing.
/// The sources are copied; the shader keeps the copies.
void ZemShader_addSource(ZemShader shader, uint64_t inputPrimitiveMode, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource);

/// A shader named by the file, whose triangle program has the file's three sources.
/// Ownership: a new shader with no reference held; the file is borrowed (its sources are copied).
ZemShader ZemShader_makeFromFile(const ZemShaderFile *shaderFile);

void ZemShader_setExpectedOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode, unsigned int count);
unsigned int ZemShader_getExpectedOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode);
void ZemShader_setMayChangeOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode, bool value);
bool ZemShader_getMayChangeOutputPrimitiveCount(ZemShader shader, uint64_t inputPrimitiveMode);
void ZemShader_setTransparent(ZemShader shader, bool isTransparent);
/// Whether no program holds a compiled fragment stage (true before any compile).
bool ZemShader_isTransformFeedback(ZemShader shader);

/// Makes the program for the mode ready (compiled and linked). Call inside perform.
/// Problems go to `issues` (may be null).
/// `issues` is borrowed for the call.
bool ZemShader_upload(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx, ZemShaderIssues *issues);

/// Makes the program ready and writes the locations of the attributes "position",
/// "normal", "textureCoordinate" and "vertexColor" (−1 where absent) to the non-null
/// out-pointers. False for a null shader or a program that is not ready.
bool ZemShader_getAttributeLocations(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx,
                                     int *positionAttribute, int *normalAttribute, int *textureCoordinateAttribute,
                                     int *colorAttribute);

/// The shader itself, or the default shader for null.
/// Ownership: no reference is taken on either (the default shader is immortal).
ZemShader ZemShader_make_ZemShader(ZemShader shader);
/// Non-null and not the default shader.
bool ZemShader_isPopulated(ZemShader shader);

// ---- lifetime ----

/// The heap's destructor; users release instead (retain and release are in the protocol,
/// under the forms).
void ZemShader_free(void *shader);

// ---- forms ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemShader_makeFromJson`: null for JSON null; the live shader at "pointer" (no reference
///  taken; an address that is not a live shader reads as null, with a log line); the default
///  shader for any other object. `js` is borrowed.
/// - `ZemShader_getJson`: {"pointer": address} (a new json-c object the caller puts), or JSON
///  null for null. Same-process only.
/// - `ZemShader_getSummary`: the shader's name, or "No shader"; new heap text the caller frees.
/// - `ZemShader_getString`: new heap text the caller frees.
/// - `ZemShader_retain`, `ZemShader_release`: a reference on the shader; null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemShader)
/// The same forms as `ZemShader_getJson` and `ZemShader_getString` (a new object the caller
/// puts, new heap text the caller frees).
struct json_object *ZemShader_getInterprocessJson(ZemShader shader);
char *ZemShader_getInterprocessString(ZemShader shader);

// ---- uniforms ----
// Each setter stores the value under `name` (the first entry of that name is replaced; a
// new name appends an entry). A null shader is ignored with a log line.

/// Retains the new image, then releases the value it replaces; `name` is copied.
void ZemShader_setUniform_ZemImage(ZemShader shader, const char *name, ZemImage image);
void ZemShader_setUniform_ZemBoolean(ZemShader shader, const char *name, uint64_t value);
void ZemShader_setUniform_ZemInteger(ZemShader shader, const char *name, int64_t value);
void ZemShader_setUniform_ZemReal(ZemShader shader, const char *name, double value);
void ZemShader_setUniform_ZemPoint2d(ZemShader shader, const char *name, ZemPoint2d value);
void ZemShader_setUniform_ZemPoint3d(ZemShader shader, const char *name, ZemPoint3d value);
void ZemShader_setUniform_ZemPoint4d(ZemShader shader, const char *name, ZemPoint4d value);
/// Stored premultiplied: (r·a, g·a, b·a, a).
void ZemShader_setUniform_ZemColor(ZemShader shader, const char *name, ZemColor value);
/// The list setters retain the new list (the colour setter a new premultiplied copy), then release
/// the value they replace.
void ZemShader_setUniform_ZemList_ZemBoolean(ZemShader shader, const char *name, ZemList_ZemBoolean value);
void ZemShader_setUniform_ZemList_ZemInteger(ZemShader shader, const char *name, ZemList_ZemInteger value);
void ZemShader_setUniform_ZemList_ZemReal(ZemShader shader, const char *name, ZemList_ZemReal value);
void ZemShader_setUniform_ZemList_ZemPoint2d(ZemShader shader, const char *name, ZemList_ZemPoint2d value);
void ZemShader_setUniform_ZemList_ZemPoint3d(ZemShader shader, const char *name, ZemList_ZemPoint3d value);
void ZemShader_setUniform_ZemList_ZemPoint4d(ZemShader shader, const char *name, ZemList_ZemPoint4d value);
/// Stores a premultiplied copy of the list.
void ZemShader_setUniform_ZemList_ZemColor(ZemShader shader, const char *name, ZemList_ZemColor value);
/// `value`: 4, 9 or 16 floats registered with the heap (retained), column-major.
/// Retains the new matrix, then releases the value it replaces; `name` is copied.
void ZemShader_setUniform_mat2(ZemShader shader, const char *name, float *value);
void ZemShader_setUniform_mat3(ZemShader shader, const char *name, float *value);
void ZemShader_setUniform_mat4(ZemShader shader, const char *name, float *value);

/// The image of the first "ZemImage" entry named `name`, or null. Borrowed.
ZemImage ZemShader_getUniform_ZemImage(ZemShader shader, const char *name);
/// The first non-null image in table order, or null. Borrowed.
ZemImage ZemShader_getFirstImage(ZemShader shader);
/// Whether everything the shader draws is opaque (true for null).
bool ZemShader_isOpaque(ZemShader shader);

/// Whether drawing the shader's triangle program over a quad writes every pixel the quad
/// covers: its vertex stage is a built-in pass-through one, it has no geometry stage, and
/// its fragment stage never discards. (A render that covers its target with such a shader,
/// blending off, need not clear the target first.)
bool ZemShader_writesEveryCoveredPixel(ZemShader shader);

/// A shader whose triangle program, drawn unblended, writes at every pixel it covers what
/// `shader`'s triangle program gives blended "over" (ONE, ONE_MINUS_SRC_ALPHA, added) a
/// target cleared to transparent black: the same stages with the test that discards
/// invisible fragments, when it stands just before the output, writing transparent black
/// instead, and copies of the uniforms. A render whose first draw covers its target can so
/// skip the clear. Null when the shader has no such form (its own vertex stage, a geometry
/// stage, or another discard).
/// Ownership: a new shader with no reference held; `shader` is borrowed.
ZemShader ZemShader_makeReplacingVariant(ZemShader shader);

// ---- drawing ----

/// Makes the program for the mode current on the context (inside perform), uploads every
/// uniform, binds image textures to successive units and keeps the shader locked.
/// On true, `program` receives the linked program for the caller's own uniforms.
/// On true the shader stays locked and holds `program` until `ZemShader_deactivate`.
bool ZemShader_activate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx, ZemGlProgram *program);
/// Unbinds what activation bound, frees the buffer copies and unlocks. Null: nothing.
void ZemShader_deactivate(ZemShader shader, uint64_t inputPrimitiveMode, ZemGlContextObj cgl_ctx);
/// Forgets which program is current on the context (after code changed it behind the
/// shaders' back).
void ZemShader_resetContext(ZemGlContextObj cgl_ctx);

// ---- coordinates ----

/// A composition-space point (x −1..1, y −h/w..h/w) as a 0..1 texture coordinate of `image`.
ZemPoint2d ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d point, ZemImage image);
ZemPoint2d ZemShader_samplerSizeFromZemSize(ZemPoint2d size);
ZemPoint2d ZemShader_samplerRectCoordinatesFromNormalizedCoordinates(ZemPoint2d point, int64_t width, int64_t height);

// ---- built-in shaders ----
// Each maker returns a new shader with no reference held (null where noted).

/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeLitColorShader(ZemColor diffuseColor, ZemColor specularColor, double shininess);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_make_ZemColor(ZemColor color);
/// Null for a null image.
/// Ownership: a new shader with no reference held (or null); the image is borrowed (the shader
/// retains it).
ZemShader ZemShader_makeLitImageShader(ZemImage image, double alpha, ZemColor specularColor, double shininess);
/// Ownership: a new shader with no reference held (null for a null image); the image is borrowed
/// (the shader retains it).
ZemShader ZemShader_make_ZemImage(ZemImage image);
/// Null when any image is null.
/// Ownership: a new shader with no reference held (or null); the images are borrowed (the shader
/// retains them).
ZemShader ZemShader_makeLitImageDetailsShader(ZemImage image, double alpha, ZemImage specularImage,
                                              ZemImage normalImage);
/// Accepts a null image (activation then unbinds its unit).
/// Ownership: a new shader with no reference held; the image is borrowed (the shader retains it).
ZemShader ZemShader_makeUnlitImageShader(ZemImage image, double alpha);
/// Ownership: a new shader with no reference held; the image is borrowed (the shader retains it).
ZemShader ZemShader_makeUnlitAlphaPassthruImageShader(ZemImage image, bool flip);
/// Null for a null image.
/// Ownership: a new shader with no reference held (or null); the image is borrowed (the shader
/// retains it).
ZemShader ZemShader_makeGlTextureRectangleShader(ZemImage image, double alpha);
/// Ownership: a new shader with no reference held; the image is borrowed (the shader retains it).
ZemShader ZemShader_makeGlTextureRectangleAlphaPassthruShader(ZemImage image, bool flip);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeUnlitColorShader(ZemColor color);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeUnlitCircleShader(ZemColor color, double sharpness);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeUnlitCheckmarkShader(ZemColor color, ZemColor lineColor, double thickness);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeUnlitRoundedRectangleShader(ZemColor color, double sharpness, double roundness, double aspect);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeUnlitRoundedRectangleTrackShader(ZemColor backgroundColor, ZemColor activeColor,
                                                         double sharpness, double roundness, double aspect,
                                                         bool isHorizontal, double progress);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeLinearGradientShader(void);
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeRadialGradientShader(void);
/// Transparent: draws what lies behind it, distorted.
/// Ownership: a new shader with no reference held.
ZemShader ZemShader_makeFrostedGlassShader(void);

/// The colour strip both gradients read: "gradientStrip", "inputColorCount", "stripColorCount".
/// An empty list gives a transparent strip (nothing is drawn).
/// The strip is a new image the shader retains; the list is borrowed.
void ZemShader_setGradientStrip(ZemShader shader, ZemList_ZemColor colors);
/// The strip is a new image the shader retains; the list is borrowed.
void ZemShader_setLinearGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d start,
                                             ZemPoint2d end, double aspect, double noiseAmount);
/// `width` and `height` are the layer's size in composition units (fractions included): "scale"
/// is (1, height / width), so that the gradient stays round on a layer of any aspect ratio.
/// The strip is a new image the shader retains; the list is borrowed.
void ZemShader_setRadialGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d center,
                                             double radius, double width, double height, double noiseAmount);
void ZemShader_setFrostedGlassShaderValues(ZemShader shader, ZemColor color, double brightness,
                                           ZemPoint2d noisePosition, double noiseTime, double noiseAmount,
                                           double noiseScale, double chromaticAberration, int64_t levels,
                                           int64_t iterations, double roughness, double spacing, double aspectRatio);

// ---- source macros ----

/// Rewrites the image and size macros of `*source` for one stage (a heap text from
/// `malloc`, replaced in place by a new one). Called with the shader's lock held.
/// Takes ownership of `*source`: frees it and stores a new `malloc` text the caller frees.
void ZemShader_replaceImageMacros(ZemShader shader, char **source, ZemShaderFile_Stage stage, ZemShaderIssues *issues);

#ifdef __cplusplus
}
#endif
