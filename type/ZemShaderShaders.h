/**
 * The default shader: the checkerboard that stands in for a missing shader.
 */
#pragma once

#include "type/ZemShader.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The process-wide default shader ("Default Shader (Checkerboard)"), made once; the heap
/// never frees it, whatever retains and releases it gets.
ZemShader ZemShader_makeDefaultShader(void);

#ifdef __cplusplus
}
#endif
