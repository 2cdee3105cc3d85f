/**
 * The mesh: vertex data in CPU arrays and in two pooled GL buffers of the shared context.
 *
 * A mesh is a reference-counted heap record. It holds positions (3 floats per vertex) and,
 * optionally, normals (3), texture coordinates (2) and colours (4, premultiplied by the
 * makers), an optional element (index) array, how elements form primitives (the element
 * assembly method), a primitive size for points and lines and a face-culling mode. All
 * per-vertex data is uploaded into one combined GL array buffer (positions at offset 0, then
 * normals, texture coordinates and colours, each section present only when its array is);
 * the elements go into one GL element-array buffer. A mesh made from CPU arrays is uploaded
 * at once; a mesh made from GPU buffers reads its arrays back when they are first asked for.
 *
 * Element indices are checked whenever arrays are given to a mesh or read back into it: a
 * primitive that names a vertex the mesh does not have is dropped (logged), so nothing that
 * reads or draws a mesh can index past its vertices. Strips and fans are cut before the
 * first bad index.
 *
 * Makers return a new mesh with no reference held; whoever keeps it retains it. The four
 * shared meshes (quads, triangle, cube) live for the process.
 *
 * Threads: a mesh is built by one thread and then shared read-only; reading arrays back from
 * GL is guarded by the mesh's own lock, so several threads may ask for the arrays of one
 * mesh at once. GL work runs inside `ZemGlContext_perform`; the mesh lock is only ever taken
 * inside a perform or without waiting for one (lock order: GL context, then mesh).
 */
#pragma once

#include "type/ZemPoint3d.h"

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemMesh__moduleDetails;

/// How elements (or vertices, when there are no elements) form primitives.
typedef enum {
    ZemMesh_IndividualTriangles = 0,
    ZemMesh_TriangleStrip = 1,
    ZemMesh_TriangleFan = 2,
    ZemMesh_IndividualLines = 3,
    ZemMesh_LineStrip = 4,
    ZemMesh_Points = 5,
    // Range markers: the type holds any 32-bit value (other values are unknown methods).
    ZemMesh_ElementAssemblyMethodRangeLow = -0x7FFFFFFF - 1,
    ZemMesh_ElementAssemblyMethodRangeHigh = 0x7FFFFFFF,
} ZemMesh_ElementAssemblyMethod;

/// Which faces are not drawn.
typedef enum {
    ZemMesh_CullNone = 0,
    ZemMesh_CullBackfaces = 1,
    ZemMesh_CullFrontfaces = 2,
    // Range markers: the type holds any 32-bit value (other values cull nothing).
    ZemMesh_FaceCullingRangeLow = -0x7FFFFFFF - 1,
    ZemMesh_FaceCullingRangeHigh = 0x7FFFFFFF,
} ZemMesh_FaceCulling;

/// An axis-aligned box: its centre and its size. The empty box is all zeros.
typedef struct {
    ZemPoint3d center;
    ZemPoint3d size;
} ZemBox;

struct ZemMeshGuard;

/// The record. Read it through the functions below; fields are public for diagnostics.
typedef struct ZemMeshRecord {
    uint32_t vertexCount;
    float *positions;           ///< 3 per vertex, or null
    float *normals;             ///< 3 per vertex, or null
    float *textureCoordinates;  ///< 2 per vertex, or null
    float *colors;              ///< 4 per vertex, or null
    uint32_t elementCount;      ///< 0: vertices are drawn in order
    uint32_t *elements;         ///< or null
    ZemMesh_ElementAssemblyMethod elementAssemblyMethod;
    double primitiveSize;  ///< width of points and lines, composition units
    ZemMesh_FaceCulling faceCulling;
    uint32_t combinedBuffer;  ///< 0 before upload
    uint32_t combinedBufferSize;
    uint64_t normalOffset;             ///< 0 when absent
    uint64_t textureCoordinateOffset;  ///< 0 when absent
    uint64_t colorOffset;              ///< 0 when absent
    uint32_t elementBuffer;            ///< 0 before upload or without elements
    uint32_t elementBufferSize;
    struct ZemMeshGuard *guard;  ///< internal: the lock of lazy reads
} *ZemMesh;

// ---- element assembly methods and culling ----

/// "individualTriangles", "triangleStrip", "triangleFan", "individualLines", "lineStrip",
/// "points"; "unknown" for any other value. Static text, never null.
const char *ZemMesh_cStringForElementAssemblyMethod(ZemMesh_ElementAssemblyMethod method);
/// The method of a key text above; 0 for any other text and for null.
ZemMesh_ElementAssemblyMethod ZemMesh_elementAssemblyMethodFromCString(const char *text);

// ---- makers (each returns a new mesh with no reference held) ----

/// Allocates uninitialised arrays of 12, 12, 8 and 16 bytes per vertex and 4 per element for
/// each non-null out-pointer; the element array is null when `elementCount` is 0. The caller
/// owns them (free()) until it hands them to a mesh.
void ZemMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors, unsigned int elementCount,
                                unsigned int **elements);
/// Takes ownership of the arrays (free() memory; any may be null except `positions` when
/// `vertexCount` > 0) and uploads them. Null, with the arrays freed and a log line, for null
/// positions with vertices.
ZemMesh ZemMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors, unsigned int elementCount,
                                   unsigned int *elements, ZemMesh_ElementAssemblyMethod elementAssemblyMethod);
/// Wraps existing pool buffers, taking over the caller's one pool reference on each; the CPU
/// arrays are read back when first asked for.
ZemMesh ZemMesh_makeFromGPUBuffers(unsigned int vertexCount, unsigned int combinedBuffer,
                                   unsigned int combinedBufferSize, unsigned long normalOffset,
                                   unsigned long textureCoordinateOffset, unsigned long colorOffset,
                                   unsigned int elementCount, unsigned int elementBuffer,
                                   unsigned int elementBufferSize, ZemMesh_ElementAssemblyMethod elementAssemblyMethod);

struct ZemList_ZemPoint2d_struct;
struct ZemList_ZemPoint3d_struct;
struct ZemList_ZemColor_struct;
/// An element-less mesh of the points in order (normals (0, 0, 1), colours spread over the
/// vertices and premultiplied); null when the list has too few points for one primitive.
/// Ownership (both): a new mesh with no reference held (or null); the lists are borrowed (the mesh
/// keeps copies of their values).
ZemMesh ZemMesh_make_ZemPoint2d(struct ZemList_ZemPoint2d_struct *positions, struct ZemList_ZemColor_struct *colors,
                                ZemMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);
ZemMesh ZemMesh_make_ZemPoint3d(struct ZemList_ZemPoint3d_struct *positions, struct ZemList_ZemColor_struct *colors,
                                ZemMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);

/// A grid of columns x rows vertices spanning -0.5..0.5 in the z = 0 plane, two triangles per
/// cell; counts below 2 are taken as 2.
/// Ownership: a new mesh with no reference held.
ZemMesh ZemMesh_makePlane(unsigned int columns, unsigned int rows);

/// The shared meshes, made and uploaded once per process; never freed.
/// Unit quad centred on the origin in the xy plane, with normals (0, 0, 1).
/// Ownership (these four): the shared mesh, immortal; retaining and releasing it is harmless.
ZemMesh ZemMesh_makeQuad(void);
ZemMesh ZemMesh_makeQuadWithoutNormals(void);
/// Unit-side triangle centred on the origin, as a triangle strip.
ZemMesh ZemMesh_makeEquilateralTriangle(void);
/// Unit cube centred on the origin: 24 vertices, 36 elements.
ZemMesh ZemMesh_makeCube(void);

/// A new mesh with copies of every present CPU array and the same GPU buffers (one more
/// pool reference each). Null for null.
/// Ownership (both copies): a new mesh with no reference held; `mesh` is borrowed.
ZemMesh ZemMesh_copy(ZemMesh mesh);
/// A new mesh with the same GPU buffers and no CPU arrays (read back when asked for).
ZemMesh ZemMesh_copyShallow(ZemMesh mesh);

// ---- arrays and buffers ----

/// Reads missing arrays back from GL first, then fills each non-null out-pointer. The arrays
/// stay the mesh's (borrowed while the mesh lives and is not rebuilt). Null mesh: nothing.
void ZemMesh_getCPUBuffers(ZemMesh mesh, unsigned int *vertexCount, float **positions, float **normals,
                           float **textureCoordinates, float **colors, unsigned int *elementCount,
                           unsigned int **elements);
/// Replaces the arrays (taking ownership of the new ones; an array equal to the stored one is
/// kept), gives the GL buffers back and uploads again. Null positions with vertices: logged,
/// nothing changes (the new arrays are freed).
void ZemMesh_setCPUBuffers(ZemMesh mesh, unsigned int vertexCount, float *positions, float *normals,
                           float *textureCoordinates, float *colors, unsigned int elementCount, unsigned int *elements);
/// Uploads when not yet uploaded, then fills each non-null out-pointer.
/// The buffers stay the mesh's: borrowed, valid while the mesh lives and is not rebuilt.
void ZemMesh_getGPUBuffers(ZemMesh mesh, unsigned int *vertexCount, unsigned int *combinedBuffer,
                           unsigned long *normalOffset, unsigned long *textureCoordinateOffset,
                           unsigned long *colorOffset, unsigned int *elementCount, unsigned int *elementBuffer);
/// Uploads a mesh that has no combined buffer yet; nothing for null or an uploaded mesh.
void ZemMesh_upload(ZemMesh mesh);
/// Drops the texture coordinates, on the CPU and (by offset) on the GPU.
void ZemMesh_removeTextureCoordinates(ZemMesh mesh);

// ---- properties (0 for a null mesh; setters ignore null) ----

ZemMesh_ElementAssemblyMethod ZemMesh_getElementAssemblyMethod(ZemMesh mesh);
ZemMesh_FaceCulling ZemMesh_getFaceCulling(ZemMesh mesh);
/// GL_BACK, GL_FRONT, or 0 (no culling, also for other values).
unsigned int ZemMesh_getFaceCullingGL(ZemMesh mesh);
double ZemMesh_getPrimitiveSize(ZemMesh mesh);
unsigned int ZemMesh_getElementBufferSize(ZemMesh mesh);
/// The GL primitive mode of the method; GL_TRIANGLES for unknown methods, 0 for null.
unsigned int ZemMesh_getGlMode(ZemMesh mesh);
void ZemMesh_setFaceCulling(ZemMesh mesh, ZemMesh_FaceCulling faceCulling);
void ZemMesh_setPrimitiveSize(ZemMesh mesh, double primitiveSize);
/// Non-null with at least one vertex.
bool ZemMesh_isPopulated(ZemMesh mesh);

// ---- counts (c = elementCount, or vertexCount without elements) ----

/// Leading elements that form whole primitives; unknown methods log and give 0.
unsigned long ZemMesh_getCompleteElementCount(ZemMesh mesh);
/// Primitives drawn; 0 for strips and fans too short for one primitive.
unsigned long ZemMesh_getSplitPrimitiveCount(ZemMesh mesh);
/// Vertices needed to draw the same primitives individually.
unsigned long ZemMesh_getSplitVertexCount(ZemMesh mesh);

/// The box of the positions mapped by a column-major 4x4 matrix; the zero box for null or a
/// mesh without vertices.
ZemBox ZemMesh_bounds(ZemMesh mesh, const float *matrix);

// ---- forms ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemMesh_makeFromJson`: The live mesh at "pointer"; null when the key is absent, the JSON
///  null, or the address is not a mesh alive in this process (logged).
/// - `ZemMesh_getJson`: {"pointer": address}, or JSON null for null. In-process only; no
///  reference is taken.
/// - `ZemMesh_getSummary`: HTML text the caller frees.
/// - `ZemMesh_getString`: New text the caller frees.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemMesh)

/// The same forms as `ZemMesh_getJson` and `ZemMesh_getString` (a new object the caller puts, new
/// heap text the caller frees).
json_object *ZemMesh_getInterprocessJson(ZemMesh mesh);
char *ZemMesh_getInterprocessString(ZemMesh mesh);
/// Whether `pointer` is a mesh alive in this process.
bool ZemMesh_isLive(const void *pointer);

// ---- references ----

/// The heap's destructor: frees the arrays and gives both GL buffers back. Callers release.
void ZemMesh_free(void *mesh);

#ifdef __cplusplus
}
#endif
