/**
 * Mesh utility: free functions that rewrite a mesh's CPU arrays in place. Per-vertex normals,
 * spherical and box-projected ("cubic") texture coordinates, a seam for spherical mapping,
 * and the removal of vertices that no element references.
 *
 * Each function reads the arrays with `ZemMesh_getCPUBuffers` (which reads them back from GL
 * when needed), builds new arrays and hands them to `ZemMesh_setCPUBuffers`, which uploads
 * again; arrays a function does not rebuild are kept as they were. Triangles whose elements
 * name a vertex the mesh does not have are skipped with a log line in every pass; vertex
 * colours are carried through every pass that changes the vertex count.
 *
 * Null meshes are accepted and left alone. Threads: a mesh must not be changed while another
 * thread reads it; different meshes may be worked on from different threads at once.
 */
#pragma once

#include "type/ZemMesh.h"
#include "type/ZemPoint3d.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemMeshUtility__moduleDetails;

/// Planes of the box projection, the dominant axis of a normal and its sign.
typedef enum {
    ZemMeshUtility_PlanePositiveX = 0,
    ZemMeshUtility_PlanePositiveY = 1,
    ZemMeshUtility_PlanePositiveZ = 2,
    ZemMeshUtility_PlaneNegativeX = 3,
    ZemMeshUtility_PlaneNegativeY = 4,
    ZemMeshUtility_PlaneNegativeZ = 5,
} ZemMeshUtility_Plane;

/// Replaces the normals by the mean of the unit face normals of the triangles that use each
/// vertex (not normalised again). Individual triangles only (else logged, nothing changes);
/// a vertex that no triangle uses keeps its normal ((0, 0, 0) when the mesh had none).
void ZemMeshUtility_calculateNormals(ZemMesh mesh);

/// The componentwise minimum and maximum of the positions; false, outputs untouched, for a
/// mesh without vertices.
bool ZemMeshUtility_bounds(ZemMesh mesh, ZemPoint3d *minimum, ZemPoint3d *maximum);

/// Replaces the texture coordinates by spherical ones around the centre of the bounds,
/// rescaled to span 0..1 on both axes. For individual triangles the seam is inserted first,
/// and vertices left unreferenced by it are removed afterwards.
void ZemMeshUtility_calculateSphericalUVs(ZemMesh mesh);

/// Duplicates vertices so that no triangle straddles the wrap line of the spherical mapping
/// (x < 0, z = 0 around the centre): a triangle's vertex on the z < 0 side of an edge that
/// crosses the line is replaced by a fresh copy. Meshes with elements only.
void ZemMeshUtility_insertSeam(ZemMesh mesh);

/// Drops every vertex that no element references and renumbers the elements. Elements that
/// name a missing vertex are dropped first (whole triangles or lines for individual ones).
void ZemMeshUtility_removeUnusedVertices(ZemMesh mesh);

/// The dominant axis of `vector` and its sign; ties go to the later axis ((1, 1, 0) is +z).
ZemMeshUtility_Plane ZemMeshUtility_calculateBestPlane(ZemPoint3d vector);

/// Replaces the texture coordinates by a box projection of the positions, each vertex on the
/// plane of its own normal. Meshes with vertices and normals only.
void ZemMeshUtility_calculateCubicUVs(ZemMesh mesh);

/// The box projection per triangle: each triangle's three vertices on the plane of the mean
/// of their normals (a shared vertex keeps the pair of the last triangle that uses it).
/// Meshes with vertices, normals and elements only.
void ZemMeshUtility_calculateCubicUVsPerTriangle(ZemMesh mesh);

#ifdef __cplusplus
}
#endif
