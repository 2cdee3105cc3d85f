// Mesh helpers shared by the mesh's own sources.
#pragma once

#include "type/ZemMesh.h"

#include <cstdint>

namespace zem::mesh {

/// Drops the primitives of `elements` that name a vertex at or past `vertexCount`, in place
/// (strips and fans are cut before the first bad index), logs what it dropped, and answers
/// the number of elements kept.
uint32_t validElementCount(ZemMesh_ElementAssemblyMethod method, uint32_t vertexCount, uint32_t *elements,
                           uint32_t elementCount);

}  // namespace zem::mesh
