/**
 * Compiled GL shaders and linked programs, cached for the life of the process.
 *
 * Shaders are made every frame (each new layer makes its own image shader), so compiling
 * the same stage again must cost a lookup, not a compile: a stage is keyed by its type and
 * its source text after include expansion, a program by its three stage names. The GLSL
 * include files that built-in sources name (`#include "ZemGlslAlpha.glsl"`) are resolved
 * from a table embedded in the library.
 *
 * Problems found while compiling or linking go to a `ZemShaderIssues` when the caller gives
 * one, else to the log.
 *
 * Thread safety: call the `use` functions inside `ZemGlContext_perform`; the cache has a
 * lock of its own. `ZemGlProgram_getUniformLocation` may be called from any thread that
 * holds the context.
 */
#pragma once

#include "platform/ZemGlContext.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- issues ----

/// The stage an issue belongs to.
typedef enum {
    ZemShaderFile_Vertex = 0,
    ZemShaderFile_Geometry = 1,
    ZemShaderFile_Fragment = 2,
    ZemShaderFile_Program = 3,  ///< linking, not one stage
} ZemShaderFile_Stage;

/// The line number of an issue that belongs to no line.
#define ZemShaderIssues_NoLine (-1)

/// A list of problems found in a shader's sources. Owned by whoever makes it.
typedef struct ZemShaderIssuesImpl ZemShaderIssues;

/// Returns a new, empty issues list; free it with `ZemShaderIssues_free`.
ZemShaderIssues *ZemShaderIssues_make(void);
/// Null-tolerant.
void ZemShaderIssues_free(ZemShaderIssues *issues);
/// Adds one issue; the message is copied. Null-tolerant (a null list logs the issue).
void ZemShaderIssues_addIssue(ZemShaderIssues *issues, ZemShaderFile_Stage stage, int line, const char *message);
size_t ZemShaderIssues_getCount(const ZemShaderIssues *issues);
/// Borrowed, valid until the list is freed. Null past the end.
const char *ZemShaderIssues_getMessage(const ZemShaderIssues *issues, size_t index);
int ZemShaderIssues_getLine(const ZemShaderIssues *issues, size_t index);
ZemShaderFile_Stage ZemShaderIssues_getStage(const ZemShaderIssues *issues, size_t index);

// ---- shader files ----

/// A shader read from text: a name and the three stage sources, already expanded.
typedef struct ZemShaderFileImpl ZemShaderFile;

/// Returns a new shader file holding copies of the texts (any may be null or "").
ZemShaderFile *ZemShaderFile_make(const char *name, const char *vertexSource, const char *geometrySource,
                                  const char *fragmentSource);
/// Null-tolerant.
void ZemShaderFile_free(ZemShaderFile *file);
/// Borrowed texts, valid until the file is freed; never null ("" when absent).
const char *ZemShaderFile_name(const ZemShaderFile *file);
const char *ZemShaderFile_expandedVertexSource(const ZemShaderFile *file);
const char *ZemShaderFile_expandedGeometrySource(const ZemShaderFile *file);
const char *ZemShaderFile_expandedFragmentSource(const ZemShaderFile *file);

// ---- include files ----

/// The embedded text of a GLSL include file ("ZemGlslAlpha.glsl"), or null when there is
/// no such file. Borrowed, immortal.
const char *ZemGlsl_getIncludeFile(const char *name);

/// Returns a new heap text (caller frees with `free`): `source` with every
/// `#include "name"` line replaced by the named file (recursively, each file once) and
/// every `#extension` line moved right after the `#version` line. Unknown files are
/// reported to `issues` (or the log) and their line is dropped.
char *ZemGlsl_expandIncludes(const char *source, ZemShaderFile_Stage stage, ZemShaderIssues *issues);

// ---- shaders and programs ----

/// GL stage types accepted by `ZemGlShader_use`.
#define ZEM_GL_VERTEX_SHADER 0x8B31
#define ZEM_GL_GEOMETRY_SHADER_EXT 0x8DD9
#define ZEM_GL_FRAGMENT_SHADER 0x8B30

/// The GL shader name of one compiled stage (`GL_VERTEX_SHADER`, `GL_GEOMETRY_SHADER_EXT`,
/// `GL_FRAGMENT_SHADER`), 0 when it does not compile. The same type and expanded text give
/// the same name without compiling again. The cache owns the shader.
unsigned int ZemGlShader_use(ZemGlContextObj cgl_ctx, unsigned int type, const char *source, ZemShaderIssues *issues);

/// A linked program: its GL name (0 when linking failed) and its uniform-location cache,
/// shared by every copy of the record. Passed by value.
typedef struct {
    unsigned int programName;
    void *uniformLocations;
} ZemGlProgram;

/// The program linked from the given stages (geometry may be 0, fragment may be 0 for a
/// transform-feedback program). The same three stages give the same program. `description`
/// names the program in issues and logs. The cache owns the program.
ZemGlProgram ZemGlProgram_use(ZemGlContextObj cgl_ctx, const char *description, unsigned int vertexShader,
                              unsigned int geometryShader, unsigned int fragmentShader,
                              unsigned int elementAssemblyMethod, unsigned int expectedOutputPrimitiveCount,
                              ZemShaderIssues *issues);

/// The location of a uniform (or of an attribute-free uniform array element such as
/// "colors[0]") in the program, −1 when it has none. Looked up once per name, then cached.
int ZemGlProgram_getUniformLocation(ZemGlProgram program, const char *uniformName);

// ---- counts for tests ----

/// How many stages have been compiled and programs linked (cache misses) since the start.
uint64_t ZemGlProgramCache_getCompileCount(void);
uint64_t ZemGlProgramCache_getLinkCount(void);

#ifdef __cplusplus
}
#endif
