// Shared by the sources of the shader module (record, activation, macros, makers).
#pragma once

#include "type/ZemShader.h"

namespace zem::internal {

/// Takes the shader's one-slot lock; the thread that holds it may take it again.
void shaderLock(ZemShader shader);
void shaderUnlock(ZemShader shader);

struct ShaderLockGuard {
    explicit ShaderLockGuard(ZemShader s) : shader(s) { shaderLock(shader); }
    ~ShaderLockGuard() { shaderUnlock(shader); }
    ShaderLockGuard(const ShaderLockGuard &) = delete;
    ShaderLockGuard &operator=(const ShaderLockGuard &) = delete;
    ZemShader shader;
};

/// The program that draws meshes of the element assembly method `mode`.
ZemShaderProgram *programForMode(ZemShader shader, uint64_t mode);
/// A readable name of an element assembly method; "unknown" for others. Never null.
const char *modeName(uint64_t mode);
/// Compiles and links when needed; the caller holds the lock and is inside perform.
bool makeProgramReady(ZemShader shader, uint64_t mode, ZemGlContextObj cgl_ctx, ZemShaderIssues *issues);
/// Whether `shader` is the address of a shader that has been made and not freed.
bool isLiveShader(const void *shader);

/// Marks an activation (the lock stays held) and its end.
void beginActivation(ZemShader shader);
bool endActivation(ZemShader shader);

}  // namespace zem::internal
