/*
 * Keeps a mesh's vertex data in two places, plain arrays on the heap and pool buffers in GL, and
 * fills in whichever side is absent when it is asked for. Makers adopt or copy arrays, drop
 * elements that point past the vertices and upload at once; meshes made from GL buffers start
 * without arrays and are read back on demand. An offset of 0 marks a normal, texture or colour
 * section as absent, because positions take the start of the combined buffer. Lazy work takes the
 * GL context first and the mesh lock second. Shared shapes are built once, and a process-wide set
 * of live meshes lets a pointer read from JSON be checked before use.
 */
#include "type/ZemMesh.h"

#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemText.h"
#include "type/ZemMesh_internal.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/ZemTypeProtocol_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

const char *ZemMesh__moduleDetails =
    "{\"title\":\"Mesh\",\"description\":\"A 3D shape represented by a set of vertices with associated normals and "
    "other per-vertex data.\",\"keywords\":[\"mesh\",\"vertex\"],\"version\":\"1.0.0\",\"dependencies\":["
    "\"ZemColor\",\"ZemPoint2d\",\"ZemPoint3d\",\"ZemPoint4d\",\"ZemList_ZemColor\",\"ZemList_ZemPoint2d\","
    "\"ZemList_ZemPoint3d\",\"ZemText\",\"ZemTransform\",\"ZemGlContext\",\"ZemGlPool\"]}";

/// The lock of one mesh's lazy reads and rebuilds. Taken only inside a GL perform or for work
/// that never waits for the GL context, so it always comes after the context lock.
struct ZemMeshGuard {
    std::mutex lock;
};

namespace {

constexpr const char *kSource = "type/ZemMesh";

// Guards liveMeshes alone. It is a separate lock from the per-mesh guards because a pointer must
// be checked before its record, and so its guard, can be touched.
std::mutex liveLock;
// Holds the address of each record between makeRecord and ZemMesh_free. Looking an address up here
// does not dereference it, so a stale number from JSON can be tested.
std::unordered_set<const void *> liveMeshes;

// Indexed by the enum's numeric value in both directions, so the order must follow
// ZemMesh_ElementAssemblyMethod. The bounds 6 and 5 used further down have to change with the
// length of this array.
const char *const kMethodKeys[] = {"individualTriangles", "triangleStrip", "triangleFan",
                                   "individualLines",     "lineStrip",     "points"};

/// Bytes per vertex of each per-vertex section, and their floats.
constexpr unsigned kPositionBytes = 12, kNormalBytes = 12, kTextureBytes = 8, kColorBytes = 16;

/// The count the primitive rules work on: the elements, or the vertices without elements.
unsigned long primitiveBase(ZemMesh mesh)
{
    return mesh->elementCount ? mesh->elementCount : mesh->vertexCount;
}

// Returns a malloc copy that the receiver frees, or null when the source is null or the count is
// 0. Callers count on this to pass absent sections through. The count is in items, not vertices: 4
// positions are 12 floats.
template <class T>
T *duplicate(const T *source, size_t count)
{
    if (!source || count == 0)
        return nullptr;
    T *copy = static_cast<T *>(std::malloc(count * sizeof(T)));
    std::memcpy(copy, source, count * sizeof(T));
    return copy;
}

// Gives an empty record with no reference held. calloc zeroes the counts, offsets, buffer names
// and array pointers, and zero means "absent" for each of them. A singleton is registered without
// ZemMesh_free, while other records get it as their destructor.
ZemMesh makeRecord(bool singleton, const char *function)
{
    auto *mesh = static_cast<ZemMesh>(std::calloc(1, sizeof(ZemMeshRecord)));
    // The record comes from calloc, which runs no constructors, so the mutex lives in an object of
    // its own that ZemMesh_free deletes.
    mesh->guard = new ZemMeshGuard;
    mesh->faceCulling = ZemMesh_CullBackfaces;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        liveMeshes.insert(mesh);
    }
    if (singleton)
        ZemRegisterSingletonF(mesh, kSource, __LINE__, function, "m");
    else
        ZemRegisterF(mesh, ZemMesh_free, kSource, __LINE__, function, "m");
    return mesh;
}

/// Uploads the CPU arrays into new pool buffers. Runs inside a perform with the mesh lock held.
void uploadLocked(ZemMesh mesh, ZemGlContextObj cgl_ctx)
{
    // A mesh that already has a combined buffer is left alone, which makes repeated calls cheap.
    // Code that changes the arrays must therefore clear combinedBuffer first, as takeBuffers does,
    // or the GPU keeps the old data.
    if (mesh->combinedBuffer || mesh->vertexCount == 0 || !mesh->positions)
        return;
    const uint64_t n = mesh->vertexCount;

    // The element buffer binding belongs to the bound vertex array object. Working in a temporary
    // one keeps the caller's element binding unchanged; the previous object is bound again on both
    // ways out.
    GLint previousVertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    // Lays the sections end to end, in 64 bits so that the sum cannot wrap. With 4 vertices that
    // have normals and texture coordinates, positions take bytes 0 to 47, normals start at 48,
    // texture coordinates at 96, and the size is 128.
    uint64_t size = kPositionBytes * n;
    mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
    if (mesh->normals) {
        mesh->normalOffset = size;
        size += kNormalBytes * n;
    }
    if (mesh->textureCoordinates) {
        mesh->textureCoordinateOffset = size;
        size += kTextureBytes * n;
    }
    if (mesh->colors) {
        mesh->colorOffset = size;
        size += kColorBytes * n;
    }
    // The record stores the buffer size in 32 bits. With all four sections a vertex takes 48
    // bytes, so 89,478,485 vertices still fit and one more does not. The offsets are cleared again
    // because a set offset claims that a section exists in a buffer.
    if (size > UINT32_MAX) {
        ZemUserLog("Error: a mesh of %u vertices is too large to upload.", mesh->vertexCount);
        glBindVertexArray(static_cast<GLuint>(previousVertexArray));
        glDeleteVertexArrays(1, &vertexArray);
        mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
        return;
    }

    // The sections are each tightly packed, so one copy per section fills the staging block.
    auto *block = static_cast<unsigned char *>(std::malloc(size));
    std::memcpy(block, mesh->positions, kPositionBytes * n);
    if (mesh->normals)
        std::memcpy(block + mesh->normalOffset, mesh->normals, kNormalBytes * n);
    if (mesh->textureCoordinates)
        std::memcpy(block + mesh->textureCoordinateOffset, mesh->textureCoordinates, kTextureBytes * n);
    if (mesh->colors)
        std::memcpy(block + mesh->colorOffset, mesh->colors, kColorBytes * n);

    GLuint combined = ZemGlPool_use(cgl_ctx, 0, size);
    if (combined) {
        // The mesh holds its own pool reference for as long as it stores the name;
        // HeldBuffers::giveBack returns it.
        ZemGlPool_retain(combined);
        glBindBuffer(GL_ARRAY_BUFFER, combined);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), block);
        mesh->combinedBuffer = combined;
        mesh->combinedBufferSize = static_cast<uint32_t>(size);
    } else {
        mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
    }
    std::free(block);

    // The pool has no empty buffers, so a mesh without elements keeps element buffer 0.
    if (combined && mesh->elementCount && mesh->elements) {
        const uint64_t elementBytes = 4ull * mesh->elementCount;
        GLuint elementBuffer = ZemGlPool_use(cgl_ctx, 1, elementBytes);
        if (elementBuffer) {
            ZemGlPool_retain(elementBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(elementBytes), mesh->elements);
            mesh->elementBuffer = elementBuffer;
            mesh->elementBufferSize = static_cast<uint32_t>(elementBytes);
        }
    }

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(static_cast<GLuint>(previousVertexArray));
    glDeleteVertexArrays(1, &vertexArray);
    // Hands the queued copies to GL without waiting for them to finish.
    glFlush();
}

bool needsDownloadLocked(ZemMesh mesh)
{
    // Positions have no offset to test, so a combined buffer alone says they exist. The other
    // sections count as missing on the CPU when their offset is set but their array is null.
    if (mesh->combinedBuffer &&
        (!mesh->positions || (mesh->normalOffset && !mesh->normals) ||
         (mesh->textureCoordinateOffset && !mesh->textureCoordinates) || (mesh->colorOffset && !mesh->colors)))
        return true;
    return mesh->elementBuffer && mesh->elementCount && !mesh->elements;
}

/// Copies one section of the combined buffer into a new array, when it lies inside the buffer.
float *section(const unsigned char *block, uint64_t blockSize, uint64_t offset, uint64_t bytes, const char *name)
{
    // The end of the section has to fit the buffer: normals of 4 vertices at offset 48 need a
    // buffer of at least 96 bytes. A section that does not fit stays null, so callers must still
    // test the array after a read-back.
    if (offset + bytes > blockSize) {
        ZemUserLog("Error: the mesh's %s lie outside its %llu-byte buffer.", name, (unsigned long long)blockSize);
        return nullptr;
    }
    // Asks for at least one byte, so that a mesh without vertices does not depend on what
    // malloc(0) returns.
    auto *array = static_cast<float *>(std::malloc(bytes ? bytes : 1));
    std::memcpy(array, block + offset, bytes);
    return array;
}

/// Reads the missing arrays back from the GL buffers. Inside a perform, mesh lock held.
void downloadLocked(ZemMesh mesh)
{
    const uint64_t n = mesh->vertexCount;
    // Reads through the copy-read binding point, which drawing does not use, and restores it at
    // the end. The array buffer and vertex array bindings are left untouched.
    GLint previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    if (mesh->combinedBuffer && mesh->combinedBufferSize) {
        const uint64_t size = mesh->combinedBufferSize;
        auto *block = static_cast<unsigned char *>(std::malloc(size));
        glBindBuffer(GL_COPY_READ_BUFFER, mesh->combinedBuffer);
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size), block);
        // Arrays already on the CPU are kept, as callers may hold pointers to them from
        // ZemMesh_getCPUBuffers.
        if (!mesh->positions)
            mesh->positions = section(block, size, 0, kPositionBytes * n, "positions");
        if (mesh->normalOffset && !mesh->normals)
            mesh->normals = section(block, size, mesh->normalOffset, kNormalBytes * n, "normals");
        if (mesh->textureCoordinateOffset && !mesh->textureCoordinates)
            mesh->textureCoordinates =
                section(block, size, mesh->textureCoordinateOffset, kTextureBytes * n, "texture coordinates");
        if (mesh->colorOffset && !mesh->colors)
            mesh->colors = section(block, size, mesh->colorOffset, kColorBytes * n, "colors");
        std::free(block);
    }
    if (mesh->elementBuffer && mesh->elementCount && !mesh->elements) {
        // Trusts neither count alone: with elementCount 6 and a 20-byte buffer, min(6, 20 / 4)
        // reads 5 elements.
        uint32_t count = std::min<uint32_t>(mesh->elementCount, mesh->elementBufferSize / 4);
        mesh->elements = static_cast<uint32_t *>(std::malloc(4ull * std::max<uint32_t>(count, 1)));
        glBindBuffer(GL_COPY_READ_BUFFER, mesh->elementBuffer);
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 4ll * count, mesh->elements);
        mesh->elementCount = count;
        // Elements that came in through ZemMesh_makeFromGPUBuffers have not been compared with the
        // vertex count before, so the check happens here, once they can be read. It may lower
        // elementCount.
        mesh->elementCount = zem::mesh::validElementCount(mesh->elementAssemblyMethod, mesh->vertexCount,
                                                          mesh->elements, mesh->elementCount);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
}

/// Makes sure every array the GPU holds is on the CPU too. The common case (nothing missing)
/// takes only the mesh lock; a read-back waits for the GL context first and checks again.
void ensureDownloaded(ZemMesh mesh)
{
    {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        if (!needsDownloadLocked(mesh))
            return;
    }
    // The first lock has been left by now. Holding it while waiting for the context could deadlock
    // with a thread that is inside a perform and waiting for this mesh. Since another thread may
    // have read the arrays back in between, the test is repeated under the lock.
    zem::glPerform([&](ZemGlContextObj) {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        if (needsDownloadLocked(mesh))
            downloadLocked(mesh);
    });
}

/// The pool buffers a mesh gives back. Taken from the mesh under its lock and handed to the
/// pool after the lock is left: the pool may need the GL context to delete a buffer, and the
/// mesh lock is never held while waiting for the context.
struct HeldBuffers {
    // The sizes travel with the names because the pool's release call takes both.
    uint32_t combined, combinedSize, element, elementSize;
    void giveBack() const
    {
        // The first argument is the same buffer kind that uploadLocked passes to ZemGlPool_use: 0
        // for vertex data and 1 for elements. Both must agree.
        ZemGlPool_releaseF(0, combinedSize, combined, kSource, __LINE__, "ZemMesh");
        ZemGlPool_releaseF(1, elementSize, element, kSource, __LINE__, "ZemMesh");
    }
};

// Moves the mesh's pool references into the result, so the caller must call giveBack exactly once.
// Zeroing the names and offsets makes the mesh count as not uploaded, and the next upload then
// takes new buffers.
HeldBuffers takeBuffers(ZemMesh mesh)
{
    const HeldBuffers held{mesh->combinedBuffer, mesh->combinedBufferSize, mesh->elementBuffer,
                           mesh->elementBufferSize};
    mesh->combinedBuffer = mesh->combinedBufferSize = 0;
    mesh->elementBuffer = mesh->elementBufferSize = 0;
    mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
    return held;
}

void uploadNow(ZemMesh mesh)
{
    // Takes the context and then the mesh lock, so it must not be called with the mesh lock held.
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        uploadLocked(mesh, cgl_ctx);
    });
}

void freeArrays(float *positions, float *normals, float *textureCoordinates, float *colors, unsigned int *elements)
{
    std::free(positions);
    std::free(normals);
    std::free(textureCoordinates);
    std::free(colors);
    std::free(elements);
}

/// A shared mesh from fixed data, made once: registered as a singleton and retained.
ZemMesh makeShared(unsigned vertexCount, const float *positions, const float *normals, const float *textureCoordinates,
                   unsigned elementCount, const unsigned *elements, ZemMesh_ElementAssemblyMethod method,
                   const char *function)
{
    ZemMesh mesh = makeRecord(true, function);
    mesh->vertexCount = vertexCount;
    mesh->positions = duplicate(positions, 3ull * vertexCount);
    mesh->normals = duplicate(normals, 3ull * vertexCount);
    mesh->textureCoordinates = duplicate(textureCoordinates, 2ull * vertexCount);
    mesh->elementCount = elementCount;
    mesh->elements = duplicate(elements, elementCount);
    mesh->elementAssemblyMethod = method;
    // This reference stands for the caller's static variable and is not given back, so balanced
    // retains and releases by users leave the shared mesh alive.
    ZemRetain(mesh);
    uploadNow(mesh);
    return mesh;
}

// Corners in the order bottom left, bottom right, top left, top right, forming a unit square
// centred on the origin. The normals and texture coordinates below follow the same order.
const float kQuadPositions[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
const float kQuadNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const float kQuadTextureCoordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
// Two triangles, top left, bottom left, bottom right and then bottom right, top right, top left.
// Both run counter-clockwise seen from +z, in agreement with the normals, which matters because
// new meshes cull back faces.
const unsigned kQuadElements[] = {2, 0, 1, 1, 3, 2};

/// The number of leading elements (or vertices) of `c` that form whole primitives; unknown
/// methods log and give 0.
unsigned long completeCount(ZemMesh_ElementAssemblyMethod method, unsigned long c)
{
    switch (method) {
    case ZemMesh_IndividualTriangles: return c - c % 3;
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return c < 3 ? 0 : c;
    case ZemMesh_IndividualLines: return c - c % 2;
    case ZemMesh_LineStrip: return c < 2 ? 0 : c;
    case ZemMesh_Points: return c;
    default:
        ZemLog(kSource, __LINE__, "ZemMesh_getCompleteElementCount",
               "Error: Unknown submesh element assembly method: %d", static_cast<int>(method));
        return 0;
    }
}

/// An element-less mesh of the first points of a list that form whole primitives, with
/// normals (0, 0, 1) and, when colours are given, colours spread evenly over the vertices.
template <class Point>
ZemMesh meshOfPoints(const Point *points, uint64_t pointCount, ZemList_ZemColor colors,
                     ZemMesh_ElementAssemblyMethod method, double primitiveSize, float (*z)(const Point &))
{
    // Vertex counts are 32-bit, so longer lists are cut before the trim. Seven points as
    // individual triangles make a mesh of 6 vertices; two points as a triangle strip make none,
    // and the result is null.
    const unsigned long n = completeCount(method, pointCount > UINT32_MAX ? UINT32_MAX : pointCount);
    if (n == 0)
        return nullptr;
    const uint64_t k = ZemListGetCount_ZemColor(colors);
    const ZemColor *palette = ZemListGetData_ZemColor(colors);
    float *positions, *normals, *vertexColors = nullptr;
    // The arrays come back uninitialised and the loop below fills every float of them. Ownership
    // then passes to the mesh. Without colours vertexColors stays null, and the mesh has no colour
    // section.
    ZemMesh_allocateCPUBuffers(static_cast<unsigned>(n), &positions, &normals, nullptr, k ? &vertexColors : nullptr, 0,
                               nullptr);
    // A single vertex would otherwise divide 0 by 0; with 1 as the divisor it takes the first
    // colour.
    const float d = n == 1 ? 1.f : static_cast<float>(n - 1);
    for (unsigned long j = 0; j < n; ++j) {
        positions[3 * j] = points[j].x;
        positions[3 * j + 1] = points[j].y;
        positions[3 * j + 2] = z(points[j]);
        normals[3 * j] = 0;
        normals[3 * j + 1] = 0;
        normals[3 * j + 2] = 1;
        if (k) {
            // roundf takes halves away from zero: with 3 colours over 5 vertices, 0, 1, 1, 2, 2.
            const float at = std::round(static_cast<float>(j) / d * static_cast<float>(k - 1));
            // The clamp keeps the index inside the list even if float rounding carries the
            // position past the last colour.
            const ZemColor c = palette[std::min<uint64_t>(static_cast<uint64_t>(at), k - 1)];
            float *out = vertexColors + 4 * j;
            // Vertex colours are stored with red, green and blue already multiplied by alpha: red
            // 1 at alpha 0.5 becomes 0.5, 0, 0, 0.5.
            out[0] = c.r * c.a;
            out[1] = c.g * c.a;
            out[2] = c.b * c.a;
            out[3] = c.a;
        }
    }
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(static_cast<unsigned>(n), positions, normals, nullptr, vertexColors, 0,
                                              nullptr, method);
    ZemMesh_setPrimitiveSize(mesh, primitiveSize);
    return mesh;
}

}  // namespace

namespace zem::mesh {

// Removes bad elements in place and returns how many are left. With 4 vertices, the triangles 0 1
// 2, 1 9 3, 1 3 2 lose the middle one whole and become 0 1 2 1 3 2, giving 6. Dropping single
// indices would shift the later triangles out of step. A strip 0 1 2 9 3 is cut to 3, since
// closing the gap would join vertices that were not neighbours.
uint32_t validElementCount(ZemMesh_ElementAssemblyMethod method, uint32_t vertexCount, uint32_t *elements,
                           uint32_t elementCount)
{
    if (!elements || elementCount == 0)
        return elementCount;
    unsigned group = 0;
    switch (method) {
    case ZemMesh_IndividualTriangles: group = 3; break;
    case ZemMesh_IndividualLines: group = 2; break;
    case ZemMesh_Points: group = 1; break;
    default: break;  // strips, fans and unknown methods: cut before the first bad index
    }
    uint32_t kept = 0, dropped = 0;
    if (group) {
        for (uint32_t start = 0; start < elementCount; start += group) {
            // A last group that is too short is checked and kept like the others;
            // ZemMesh_getCompleteElementCount leaves it out later.
            const uint32_t end = std::min<uint32_t>(start + group, elementCount);
            bool good = true;
            for (uint32_t i = start; i < end; ++i)
                good = good && elements[i] < vertexCount;
            if (!good) {
                ++dropped;
                continue;
            }
            // The write position is at or before the group being read, so compacting in place does
            // not overwrite elements that are still to be checked.
            for (uint32_t i = start; i < end; ++i)
                elements[kept++] = elements[i];
        }
    } else {
        while (kept < elementCount && elements[kept] < vertexCount)
            ++kept;
        dropped = kept < elementCount ? elementCount - kept : 0;
    }
    if (dropped)
        ZemLog(kSource, __LINE__, __func__,
               "Error: %u element%s of a %s mesh named vertices beyond its %u; %u of %u elements are kept.", dropped,
               dropped == 1 ? "" : "s", ZemMesh_cStringForElementAssemblyMethod(method), vertexCount, kept,
               elementCount);
    return kept;
}

}  // namespace zem::mesh

extern "C" {

const char *ZemMesh_cStringForElementAssemblyMethod(ZemMesh_ElementAssemblyMethod method)
{
    // The cast turns a negative value into a large one, so a single comparison covers both ends of
    // the range. The text returned is static and must not be freed.
    unsigned value = static_cast<unsigned>(method);
    return value < 6 ? kMethodKeys[value] : "unknown";
}

// Matches the whole keyword, case included. Null and unknown text both read as individual
// triangles, so a caller cannot tell a failed match from that keyword.
ZemMesh_ElementAssemblyMethod ZemMesh_elementAssemblyMethodFromCString(const char *text)
{
    if (text)
        for (unsigned i = 0; i < 6; ++i)
            if (std::strcmp(text, kMethodKeys[i]) == 0)
                return static_cast<ZemMesh_ElementAssemblyMethod>(i);
    return ZemMesh_IndividualTriangles;
}

// Leaves the contents uninitialised, and skips an array whose output pointer is null. The arrays
// come from malloc because the mesh that adopts them frees them with free; arrays allocated in
// another way must not be given to a mesh.
void ZemMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors, unsigned int elementCount,
                                unsigned int **elements)
{
    // At least one byte each, so that a zero count still gives a pointer free() accepts.
    const size_t n = vertexCount ? vertexCount : 1;
    if (positions)
        *positions = static_cast<float *>(std::malloc(kPositionBytes * n));
    if (normals)
        *normals = static_cast<float *>(std::malloc(kNormalBytes * n));
    if (textureCoordinates)
        *textureCoordinates = static_cast<float *>(std::malloc(kTextureBytes * n));
    if (colors)
        *colors = static_cast<float *>(std::malloc(kColorBytes * n));
    // Unlike the vertex arrays, no elements gives a null pointer, which the rest of the code reads
    // as a mesh drawn straight from its vertices.
    if (elements)
        *elements = elementCount ? static_cast<unsigned int *>(std::malloc(4ull * elementCount)) : nullptr;
}

// Takes ownership of the arrays in every outcome: they belong to the mesh, or are freed here when
// it returns null. The caller must not free or reuse them afterwards, other than through the mesh.
// The result has no reference held.
ZemMesh ZemMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors, unsigned int elementCount,
                                   unsigned int *elements, ZemMesh_ElementAssemblyMethod elementAssemblyMethod)
{
    if (vertexCount > 0 && !positions) {
        ZemUserLog("Error: a mesh of %u vertices needs positions.", vertexCount);
        freeArrays(positions, normals, textureCoordinates, colors, elements);
        return nullptr;
    }
    // validElementCount passes a count through unchanged when there is no array, so a count
    // without elements has to be cleared beforehand.
    if (elementCount > 0 && !elements)
        elementCount = 0;
    ZemMesh mesh = makeRecord(false, __func__);
    mesh->vertexCount = vertexCount;
    mesh->positions = positions;
    mesh->normals = normals;
    mesh->textureCoordinates = textureCoordinates;
    mesh->colors = colors;
    mesh->elements = elements;
    mesh->elementAssemblyMethod = elementAssemblyMethod;
    // Comes before the upload, so that the GPU receives the compacted elements and the matching
    // count.
    mesh->elementCount = zem::mesh::validElementCount(elementAssemblyMethod, vertexCount, elements, elementCount);
    uploadNow(mesh);
    return mesh;
}

// Adopts the buffer names without retaining them, yet ZemMesh_free gives one pool reference back
// for each, so the caller hands over references it holds. Positions must start at byte 0, and an
// offset of 0 means that the section is absent. The CPU arrays stay null until something such as
// ZemMesh_bounds needs them.
ZemMesh ZemMesh_makeFromGPUBuffers(unsigned int vertexCount, unsigned int combinedBuffer,
                                   unsigned int combinedBufferSize, unsigned long normalOffset,
                                   unsigned long textureCoordinateOffset, unsigned long colorOffset,
                                   unsigned int elementCount, unsigned int elementBuffer,
                                   unsigned int elementBufferSize, ZemMesh_ElementAssemblyMethod elementAssemblyMethod)
{
    ZemMesh mesh = makeRecord(false, __func__);
    mesh->vertexCount = vertexCount;
    mesh->combinedBuffer = combinedBuffer;
    mesh->combinedBufferSize = combinedBufferSize;
    mesh->normalOffset = normalOffset;
    mesh->textureCoordinateOffset = textureCoordinateOffset;
    mesh->colorOffset = colorOffset;
    mesh->elementCount = elementCount;
    mesh->elementBuffer = elementBuffer;
    mesh->elementBufferSize = elementBufferSize;
    mesh->elementAssemblyMethod = elementAssemblyMethod;
    return mesh;
}

ZemMesh ZemMesh_make_ZemPoint2d(ZemList_ZemPoint2d positions, ZemList_ZemColor colors,
                                ZemMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize)
{
    // The point type is spelled out because a lambda converts to the function pointer parameter
    // only when that type is already known.
    return meshOfPoints<ZemPoint2d>(ZemListGetData_ZemPoint2d(positions), ZemListGetCount_ZemPoint2d(positions), colors,
                                    elementAssemblyMethod, primitiveSize, [](const ZemPoint2d &) { return 0.f; });
}

ZemMesh ZemMesh_make_ZemPoint3d(ZemList_ZemPoint3d positions, ZemList_ZemColor colors,
                                ZemMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize)
{
    return meshOfPoints<ZemPoint3d>(ZemListGetData_ZemPoint3d(positions), ZemListGetCount_ZemPoint3d(positions), colors,
                                    elementAssemblyMethod, primitiveSize, [](const ZemPoint3d &p) { return p.z; });
}

// The arguments count vertices along each side, not cells. A plane of 3 columns and 2 rows has 6
// vertices and 6 * 2 * 1 = 12 elements, with x at -0.5, 0 and 0.5. Texture coordinates run from 0
// to 1 over the same span.
ZemMesh ZemMesh_makePlane(unsigned int columns, unsigned int rows)
{
    // Fewer than 2 would make the divisions by columns - 1 and rows - 1 below divide by zero.
    columns = std::max(columns, 2u);
    rows = std::max(rows, 2u);
    const unsigned vertexCount = columns * rows;
    const unsigned elementCount = 6 * (columns - 1) * (rows - 1);
    float *positions, *normals, *textureCoordinates;
    unsigned *elements;
    ZemMesh_allocateCPUBuffers(vertexCount, &positions, &normals, &textureCoordinates, nullptr, elementCount,
                               &elements);
    unsigned e = 0;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const unsigned i = r * columns + c;
            const float x = static_cast<float>(c) / static_cast<float>(columns - 1) - 0.5f;
            const float y = static_cast<float>(r) / static_cast<float>(rows - 1) - 0.5f;
            positions[3 * i] = x;
            positions[3 * i + 1] = y;
            positions[3 * i + 2] = 0;
            normals[3 * i] = 0;
            normals[3 * i + 1] = 0;
            normals[3 * i + 2] = 1;
            textureCoordinates[2 * i] = x + 0.5f;
            textureCoordinates[2 * i + 1] = y + 0.5f;
            // Each vertex owns the cell up and to the right of it, so the last column and the last
            // row add none. This condition holds exactly (columns - 1) * (rows - 1) times, which
            // fills the element array to its end.
            if (c + 1 < columns && r + 1 < rows) {
                // The same winding as kQuadElements: with 2 columns and i = 0 it yields 2 0 1 1 3
                // 2. With 3 columns the first cell is 3 0 1 1 4 3.
                const unsigned triangles[6] = {i + columns, i, i + 1, i + 1, i + columns + 1, i + columns};
                for (unsigned k = 0; k < 6; ++k)
                    elements[e++] = triangles[k];
            }
        }
    return ZemMesh_makeFromCPUBuffers(vertexCount, positions, normals, textureCoordinates, nullptr, elementCount,
                                      elements, ZemMesh_IndividualTriangles);
}

// Every caller gets the same mesh, so setting its culling, size or arrays affects all users;
// change a ZemMesh_copy instead. call_once makes later callers wait until the first has finished
// building it.
ZemMesh ZemMesh_makeQuad(void)
{
    static std::once_flag once;
    static ZemMesh mesh;
    std::call_once(once, [] {
        mesh = makeShared(4, kQuadPositions, kQuadNormals, kQuadTextureCoordinates, 6, kQuadElements,
                          ZemMesh_IndividualTriangles, "ZemMesh_makeQuad");
    });
    return mesh;
}

// Another shared mesh, separate from ZemMesh_makeQuad. Without normals the texture coordinates
// directly follow the positions, at byte 48 of an 80-byte buffer.
ZemMesh ZemMesh_makeQuadWithoutNormals(void)
{
    static std::once_flag once;
    static ZemMesh mesh;
    std::call_once(once, [] {
        mesh = makeShared(4, kQuadPositions, nullptr, kQuadTextureCoordinates, 6, kQuadElements,
                          ZemMesh_IndividualTriangles, "ZemMesh_makeQuadWithoutNormals");
    });
    return mesh;
}

ZemMesh ZemMesh_makeEquilateralTriangle(void)
{
    static std::once_flag once;
    static ZemMesh mesh;
    std::call_once(once, [] {
        float positions[9];
        for (int i = 0; i < 3; ++i) {
            // Places the corners at 90, 210 and 330 degrees, at distance 1 / sqrt(3), or about
            // 0.577, from the origin. That makes each side 1 long: the top is at (0, 0.577) and
            // the base runs from x = -0.5 to 0.5 at y = -0.289.
            const float theta = static_cast<float>(i * 2.0 * M_PI / 3.0 + M_PI / 2.0);
            positions[3 * i] = static_cast<float>(std::cos(static_cast<double>(theta)) / std::sqrt(3.0));
            positions[3 * i + 1] = static_cast<float>(std::sin(static_cast<double>(theta)) / std::sqrt(3.0));
            positions[3 * i + 2] = 0;
        }
        const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        const float textureCoordinates[6] = {0.5f, 1, 0, 0, 1, 0};
        const unsigned elements[3] = {0, 1, 2};
        // Three elements as a strip form one triangle, so the result matches individual triangles
        // while the reported method is a strip.
        mesh = makeShared(3, positions, normals, textureCoordinates, 3, elements, ZemMesh_TriangleStrip,
                          "ZemMesh_makeEquilateralTriangle");
    });
    return mesh;
}

ZemMesh ZemMesh_makeCube(void)
{
    static std::once_flag once;
    static ZemMesh mesh;
    std::call_once(once, [] {
        // Per face: the normal, then the corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
        static const float faces[6][15] = {
            {0, 0, 1, -.5f, -.5f, .5f, .5f, -.5f, .5f, -.5f, .5f, .5f, .5f, .5f, .5f},
            {1, 0, 0, .5f, -.5f, .5f, .5f, -.5f, -.5f, .5f, .5f, .5f, .5f, .5f, -.5f},
            {0, -1, 0, -.5f, -.5f, -.5f, .5f, -.5f, -.5f, -.5f, -.5f, .5f, .5f, -.5f, .5f},
            {-1, 0, 0, -.5f, -.5f, -.5f, -.5f, -.5f, .5f, -.5f, .5f, -.5f, -.5f, .5f, .5f},
            {0, 1, 0, -.5f, .5f, .5f, .5f, .5f, .5f, -.5f, .5f, -.5f, .5f, .5f, -.5f},
            {0, 0, -1, .5f, -.5f, -.5f, -.5f, -.5f, -.5f, .5f, .5f, -.5f, -.5f, .5f, -.5f},
        };
        // Uses 24 vertices instead of 8, because a corner shared by three faces needs a different
        // normal and texture coordinate on each of them.
        float positions[72], normals[72], textureCoordinates[48];
        unsigned elements[36];
        for (unsigned f = 0; f < 6; ++f) {
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned v = 4 * f + k;
                for (unsigned a = 0; a < 3; ++a) {
                    // Skips the three floats of the normal, then takes corner k. For face 1 and k
                    // = 2, vertex 6 gets entries 9 to 11 of the row, which are 0.5, 0.5, 0.5.
                    positions[3 * v + a] = faces[f][3 + 3 * k + a];
                    normals[3 * v + a] = faces[f][a];
                }
                // The low bit of k is u and the high bit is v, so k = 2 gives (0, 1), the order in
                // which the table lists its corners.
                textureCoordinates[2 * v] = static_cast<float>(k & 1);
                textureCoordinates[2 * v + 1] = static_cast<float>(k >> 1);
            }
            const unsigned base = 4 * f;
            // The quad's element pattern shifted to this face's vertices; face 1 gives 6 4 5 5 7
            // 6.
            const unsigned face[6] = {base + 2, base, base + 1, base + 1, base + 3, base + 2};
            std::copy(face, face + 6, elements + 6 * f);
        }
        mesh = makeShared(24, positions, normals, textureCoordinates, 36, elements, ZemMesh_IndividualTriangles,
                          "ZemMesh_makeCube");
    });
    return mesh;
}

// Copies the arrays that are on the CPU and shares the GL buffers. Arrays that are absent stay
// absent in the copy, which can read them back later through the shared buffers. Giving one mesh
// new arrays does not disturb the other, since ZemMesh_setCPUBuffers drops its own references and
// uploads to new buffers. The result has no reference held.
ZemMesh ZemMesh_copy(ZemMesh mesh)
{
    if (!mesh)
        return nullptr;
    ZemMesh copy = makeRecord(false, __func__);
    // Only the source is locked; no other thread has been given the copy yet.
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    const size_t n = mesh->vertexCount;
    copy->vertexCount = mesh->vertexCount;
    copy->positions = duplicate(mesh->positions, 3 * n);
    copy->normals = duplicate(mesh->normals, 3 * n);
    copy->textureCoordinates = duplicate(mesh->textureCoordinates, 2 * n);
    copy->colors = duplicate(mesh->colors, 4 * n);
    copy->elementCount = mesh->elementCount;
    copy->elements = duplicate(mesh->elements, mesh->elementCount);
    copy->elementAssemblyMethod = mesh->elementAssemblyMethod;
    copy->primitiveSize = mesh->primitiveSize;
    copy->faceCulling = mesh->faceCulling;
    copy->combinedBuffer = mesh->combinedBuffer;
    copy->combinedBufferSize = mesh->combinedBufferSize;
    copy->normalOffset = mesh->normalOffset;
    copy->textureCoordinateOffset = mesh->textureCoordinateOffset;
    copy->colorOffset = mesh->colorOffset;
    copy->elementBuffer = mesh->elementBuffer;
    copy->elementBufferSize = mesh->elementBufferSize;
    // Both meshes give their buffers back when freed, so the copy needs references of its own.
    ZemGlPool_retainF(copy->combinedBuffer, kSource, __LINE__, __func__);
    ZemGlPool_retainF(copy->elementBuffer, kSource, __LINE__, __func__);
    return copy;
}

// Shares the GL buffers and copies no arrays, which makes it cheap. If the arrays are asked for
// later, the copy reads its own set back from GL.
ZemMesh ZemMesh_copyShallow(ZemMesh mesh)
{
    if (!mesh)
        return nullptr;
    // A mesh not uploaded yet (no GL) has nothing to share: copy its arrays instead, so that
    // the copy is never a mesh without data.
    {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        if (mesh->combinedBuffer || mesh->vertexCount == 0) {
            ZemMesh copy = makeRecord(false, __func__);
            copy->vertexCount = mesh->vertexCount;
            copy->elementCount = mesh->elementCount;
            copy->elementAssemblyMethod = mesh->elementAssemblyMethod;
            copy->primitiveSize = mesh->primitiveSize;
            copy->faceCulling = mesh->faceCulling;
            copy->combinedBuffer = mesh->combinedBuffer;
            copy->combinedBufferSize = mesh->combinedBufferSize;
            copy->normalOffset = mesh->normalOffset;
            copy->textureCoordinateOffset = mesh->textureCoordinateOffset;
            copy->colorOffset = mesh->colorOffset;
            copy->elementBuffer = mesh->elementBuffer;
            copy->elementBufferSize = mesh->elementBufferSize;
            ZemGlPool_retainF(copy->combinedBuffer, kSource, __LINE__, __func__);
            ZemGlPool_retainF(copy->elementBuffer, kSource, __LINE__, __func__);
            return copy;
        }
    }
    // Reached after the block above has left the lock. ZemMesh_copy takes that same mutex, which
    // is not recursive, so calling it inside the block would deadlock.
    return ZemMesh_copy(mesh);
}

// Hands out the mesh's own arrays, not copies: the caller must not free them, and they last until
// the mesh is freed or its arrays are replaced. Output pointers may be null. A null mesh leaves
// the outputs unwritten, so callers should initialise them.
void ZemMesh_getCPUBuffers(ZemMesh mesh, unsigned int *vertexCount, float **positions, float **normals,
                           float **textureCoordinates, float **colors, unsigned int *elementCount,
                           unsigned int **elements)
{
    if (!mesh)
        return;
    // Takes the mesh lock itself and may wait for the GL context, so it has to run before the lock
    // below.
    ensureDownloaded(mesh);
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    if (vertexCount)
        *vertexCount = mesh->vertexCount;
    if (positions)
        *positions = mesh->positions;
    if (normals)
        *normals = mesh->normals;
    if (textureCoordinates)
        *textureCoordinates = mesh->textureCoordinates;
    if (colors)
        *colors = mesh->colors;
    if (elementCount)
        *elementCount = mesh->elementCount;
    if (elements)
        *elements = mesh->elements;
}

// Takes ownership of the arrays, including when the call is refused. An array that came from
// ZemMesh_getCPUBuffers may be edited and passed back; it is recognised by its address and kept,
// and the new upload carries the edits to the GPU. Passing null for a section removes it.
void ZemMesh_setCPUBuffers(ZemMesh mesh, unsigned int vertexCount, float *positions, float *normals,
                           float *textureCoordinates, float *colors, unsigned int elementCount, unsigned int *elements)
{
    if (!mesh)
        return;
    if (vertexCount > 0 && !positions) {
        ZemUserLog("Error: a mesh of %u vertices needs positions; the mesh is left as it was.", vertexCount);
        // The refused call still owns the new arrays and must free them, but one that the mesh
        // already holds has to survive.
        auto freeIfNew = [](void *fresh, void *held) {
            if (fresh != held)
                std::free(fresh);
        };
        freeIfNew(normals, mesh->normals);
        freeIfNew(textureCoordinates, mesh->textureCoordinates);
        freeIfNew(colors, mesh->colors);
        freeIfNew(elements, mesh->elements);
        return;
    }
    HeldBuffers held{};
    {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        auto replace = [](auto *&held, auto *fresh) {
            if (held != fresh) {
                std::free(held);
                held = fresh;
            }
        };
        mesh->vertexCount = vertexCount;
        replace(mesh->positions, positions);
        replace(mesh->normals, normals);
        replace(mesh->textureCoordinates, textureCoordinates);
        replace(mesh->colors, colors);
        replace(mesh->elements, elements);
        // Checks against the method the mesh already has, as this call does not change it.
        mesh->elementCount =
            elements ? zem::mesh::validElementCount(mesh->elementAssemblyMethod, vertexCount, elements, elementCount)
                     : 0;
        // Without this, uploadLocked would find the old combined buffer and return, leaving the
        // former vertices on the GPU.
        held = takeBuffers(mesh);
    }
    // Happens outside the lock because the pool may need the GL context.
    held.giveBack();
    uploadNow(mesh);
}

// The names returned are borrowed: no pool reference is added, so they are good only while the
// mesh keeps those buffers. combinedBuffer is 0 for a mesh without vertices or one whose upload
// failed.
void ZemMesh_getGPUBuffers(ZemMesh mesh, unsigned int *vertexCount, unsigned int *combinedBuffer,
                           unsigned long *normalOffset, unsigned long *textureCoordinateOffset,
                           unsigned long *colorOffset, unsigned int *elementCount, unsigned int *elementBuffer)
{
    if (!mesh)
        return;
    ZemMesh_upload(mesh);
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    if (vertexCount)
        *vertexCount = mesh->vertexCount;
    if (combinedBuffer)
        *combinedBuffer = mesh->combinedBuffer;
    if (normalOffset)
        *normalOffset = mesh->normalOffset;
    if (textureCoordinateOffset)
        *textureCoordinateOffset = mesh->textureCoordinateOffset;
    if (colorOffset)
        *colorOffset = mesh->colorOffset;
    if (elementCount)
        *elementCount = mesh->elementCount;
    if (elementBuffer)
        *elementBuffer = mesh->elementBuffer;
}

// The first check spares a mesh already on the GPU the wait for the context. uploadLocked checks
// again, since another thread may upload between the two locks.
void ZemMesh_upload(ZemMesh mesh)
{
    if (!mesh)
        return;
    {
        std::lock_guard<std::mutex> guard(mesh->guard->lock);
        if (mesh->combinedBuffer || mesh->vertexCount == 0)
            return;
    }
    uploadNow(mesh);
}

void ZemMesh_removeTextureCoordinates(ZemMesh mesh)
{
    if (!mesh)
        return;
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    std::free(mesh->textureCoordinates);
    mesh->textureCoordinates = nullptr;
    // Clearing the offset is what removes the section: the next read-back would otherwise bring
    // the coordinates back. The bytes stay in the buffer unused, so the normal and colour offsets
    // remain right and no upload is needed.
    if (mesh->combinedBuffer)
        mesh->textureCoordinateOffset = 0;
}

ZemMesh_ElementAssemblyMethod ZemMesh_getElementAssemblyMethod(ZemMesh mesh)
{
    return mesh ? mesh->elementAssemblyMethod : ZemMesh_IndividualTriangles;
}

// A null mesh reports no culling, although a new mesh starts out culling back faces.
ZemMesh_FaceCulling ZemMesh_getFaceCulling(ZemMesh mesh)
{
    return mesh ? mesh->faceCulling : ZemMesh_CullNone;
}

// Gives a value for glCullFace, or 0 when culling is to be off.
unsigned int ZemMesh_getFaceCullingGL(ZemMesh mesh)
{
    if (!mesh)
        return 0;
    switch (mesh->faceCulling) {
    case ZemMesh_CullBackfaces: return GL_BACK;
    case ZemMesh_CullFrontfaces: return GL_FRONT;
    default: return 0;
    }
}

double ZemMesh_getPrimitiveSize(ZemMesh mesh)
{
    return mesh ? mesh->primitiveSize : 0;
}

// In bytes, 4 for each element uploaded, so 24 for the shared quad. It does not start an upload,
// and is 0 until one has stored elements.
unsigned int ZemMesh_getElementBufferSize(ZemMesh mesh)
{
    return mesh ? mesh->elementBufferSize : 0;
}

unsigned int ZemMesh_getGlMode(ZemMesh mesh)
{
    if (!mesh)
        return 0;
    switch (mesh->elementAssemblyMethod) {
    case ZemMesh_TriangleStrip: return GL_TRIANGLE_STRIP;
    case ZemMesh_TriangleFan: return GL_TRIANGLE_FAN;
    case ZemMesh_IndividualLines: return GL_LINES;
    case ZemMesh_LineStrip: return GL_LINE_STRIP;
    case ZemMesh_Points: return GL_POINTS;
    // Unknown methods are drawn as individual triangles, whereas the counting functions below give
    // 0 for them.
    default: return GL_TRIANGLES;
    }
}

void ZemMesh_setFaceCulling(ZemMesh mesh, ZemMesh_FaceCulling faceCulling)
{
    if (mesh)
        mesh->faceCulling = faceCulling;
}

void ZemMesh_setPrimitiveSize(ZemMesh mesh, double primitiveSize)
{
    // Changes the record alone. The size is not part of the vertex data, so nothing is uploaded
    // again.
    if (mesh)
        mesh->primitiveSize = primitiveSize;
}

bool ZemMesh_isPopulated(ZemMesh mesh)
{
    return mesh && mesh->vertexCount > 0;
}

unsigned long ZemMesh_getCompleteElementCount(ZemMesh mesh)
{
    return mesh ? completeCount(mesh->elementAssemblyMethod, primitiveBase(mesh)) : 0;
}

// The number of separate primitives once strips and fans are taken apart. Seven elements make 7 -
// 2 = 5 triangles as a strip or fan, 7 / 3 = 2 as individual triangles, and 6 lines as a line
// strip. Takes no lock, which ZemMesh_getSummary relies on.
unsigned long ZemMesh_getSplitPrimitiveCount(ZemMesh mesh)
{
    if (!mesh)
        return 0;
    const unsigned long c = primitiveBase(mesh);
    switch (mesh->elementAssemblyMethod) {
    case ZemMesh_IndividualTriangles: return c / 3;
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return c < 3 ? 0 : c - 2;
    case ZemMesh_IndividualLines: return c / 2;
    case ZemMesh_LineStrip: return c < 2 ? 0 : c - 1;
    case ZemMesh_Points: return c;
    default: return 0;
    }
}

// The vertices needed when strips and fans are split into separate primitives: a triangle strip of
// 7 gives 3 * 7 - 6 = 15, three for each of its 5 triangles, and a line strip of 4 gives 6. The
// other methods give the count as it is, with any incomplete last primitive included.
unsigned long ZemMesh_getSplitVertexCount(ZemMesh mesh)
{
    if (!mesh)
        return 0;
    const unsigned long c = primitiveBase(mesh);
    if (c == 0 || static_cast<unsigned>(mesh->elementAssemblyMethod) > 5)
        return 0;
    switch (mesh->elementAssemblyMethod) {
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return c < 3 ? 0 : 3 * c - 6;
    case ZemMesh_LineStrip: return c < 2 ? 0 : 2 * c - 2;
    default: return c;
    }
}

// Bounds the positions after the transform m, a column-major 4x4 matrix whose translation is in
// m[12] to m[14]; its bottom row is not read. The shared quad moved by 2 along x spans 1.5 to 2.5,
// giving centre 2 and size 1. Vertices that no element names are included. m must not be null for
// a mesh with vertices.
ZemBox ZemMesh_bounds(ZemMesh mesh, const float *m)
{
    ZemBox box{};
    if (!mesh || mesh->vertexCount == 0)
        return box;
    ensureDownloaded(mesh);
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    // A read-back can leave the positions null when they do not fit the buffer; the result is then
    // the zero box, as for an empty mesh.
    if (!mesh->positions)
        return box;
    // Starting from the infinities lets the first vertex set both ends. The loop runs at least
    // once, because a mesh without vertices has already returned.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        const float x = mesh->positions[3 * i], y = mesh->positions[3 * i + 1], z = mesh->positions[3 * i + 2];
        const float p[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                            m[2] * x + m[6] * y + m[10] * z + m[14]};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    box.center = ZemPoint3d_make((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    box.size = ZemPoint3d_make(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    return box;
}

// The JSON carries the mesh's address, not its data, and holds no reference. Whoever stores it
// must keep the mesh alive by other means.
json_object *ZemMesh_getJson(ZemMesh mesh)
{
    if (!mesh)
        return nullptr;
    json_object *js = json_object_new_object();
    json_object_object_add(js, "pointer",
                           json_object_new_int64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(mesh))));
    return js;
}

json_object *ZemMesh_getInterprocessJson(ZemMesh mesh)
{
    return ZemMesh_getJson(mesh);
}

// Gives back the existing mesh, neither a copy nor a retained one. Null comes back for JSON
// without a pointer, for a zero pointer and for an address that is not a live mesh.
ZemMesh ZemMesh_makeFromJson(json_object *js)
{
    json_object *pointer = nullptr;
    if (!js || !json_object_is_type(js, json_type_object) || !json_object_object_get_ex(js, "pointer", &pointer))
        return nullptr;
    auto *candidate = reinterpret_cast<void *>(static_cast<uintptr_t>(json_object_get_int64(pointer)));
    if (!candidate)
        return nullptr;
    // Has to come before the address is used as a mesh, because the number may be left over from a
    // freed mesh or another process.
    if (!ZemMesh_isLive(candidate)) {
        ZemUserLog("Error: %p is not a mesh of this process.", candidate);
        return nullptr;
    }
    return static_cast<ZemMesh>(candidate);
}

char *ZemMesh_getString(ZemMesh mesh)
{
    json_object *js = ZemMesh_getJson(mesh);
    // json-c writes a null object as "null", so a null mesh needs no case of its own. The text
    // belongs to the JSON object and is duplicated before the object is put; the caller frees the
    // copy.
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

char *ZemMesh_getInterprocessString(ZemMesh mesh)
{
    return ZemMesh_getString(mesh);
}

ZemMesh ZemMesh_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemMesh>(text, ZemMesh_makeFromJson);
}

// Describes what is known without reading back from GL, so the first position appears only when
// the positions are on the CPU. The shared quad starts "4 vertices, 2 triangles" and the shared
// triangle "3 vertices in a strip of 1 triangle". The caller frees the text.
char *ZemMesh_getSummary(ZemMesh mesh)
{
    if (!mesh)
        return strdup("Empty mesh");
    // Held to the end, so nothing called below may take the mesh lock; ZemMesh_bounds or
    // ZemMesh_getCPUBuffers here would deadlock.
    std::lock_guard<std::mutex> guard(mesh->guard->lock);
    if (mesh->vertexCount == 0)
        return strdup("Mesh without any vertices");
    const char *joiner, *noun;
    switch (mesh->elementAssemblyMethod) {
    case ZemMesh_IndividualTriangles: joiner = ", ", noun = "triangle"; break;
    case ZemMesh_TriangleStrip: joiner = " in a strip of ", noun = "triangle"; break;
    case ZemMesh_TriangleFan: joiner = " in a fan of ", noun = "triangle"; break;
    case ZemMesh_IndividualLines: joiner = ", ", noun = "line"; break;
    case ZemMesh_LineStrip: joiner = " in a strip of ", noun = "line"; break;
    case ZemMesh_Points: joiner = ", ", noun = "point"; break;
    default: joiner = " (unknown element assembly method)", noun = ""; break;
    }
    const unsigned long primitives = ZemMesh_getSplitPrimitiveCount(mesh);
    char *first = nullptr;
    if (mesh->positions) {
        char *point =
            ZemPoint3d_getSummary(ZemPoint3d_make(mesh->positions[0], mesh->positions[1], mesh->positions[2]));
        first = ZemText_format("<div>with first position (%s)</div>", point ? point : "");
        std::free(point);
    }
    auto mark = [](bool present) { return present ? "✓" : "◻"; };
    // A section is ticked when it exists on either side: as an array, or as an offset into the
    // combined buffer. Positions have no offset, so the buffer itself stands for them.
    char *summary = ZemText_format(
        "<div>%u %s%s%lu %s%s</div>%s<div>%s positions</div><div>%s normals</div><div>%s texture "
        "coordinates</div><div>%s vertex colors</div>",
        mesh->vertexCount, mesh->vertexCount == 1 ? "vertex" : "vertices", joiner, primitives, noun,
        primitives == 1 ? "" : "s", first ? first : "", mark(mesh->positions || mesh->combinedBuffer),
        mark(mesh->normals || mesh->normalOffset), mark(mesh->textureCoordinates || mesh->textureCoordinateOffset),
        mark(mesh->colors || mesh->colorOffset));
    std::free(first);
    return summary;
}

// Needs both answers: the set says that the address was made as a mesh, and the heap that it is
// still registered. The result holds only for the moment of the call unless the caller has a
// reference that keeps the mesh alive.
bool ZemMesh_isLive(const void *pointer)
{
    if (!pointer)
        return false;
    std::lock_guard<std::mutex> guard(liveLock);
    return liveMeshes.count(pointer) != 0 && ZemHeap_isRegistered(pointer);
}

void ZemMesh_retain(ZemMesh mesh)
{
    ZemRetain(mesh);
}

void ZemMesh_release(ZemMesh mesh)
{
    ZemRelease(mesh);
}

// The destructor registered in makeRecord; users call ZemMesh_release instead. The address leaves
// the live set first, so ZemMesh_isLive refuses it before any memory goes.
void ZemMesh_free(void *pointer)
{
    auto mesh = static_cast<ZemMesh>(pointer);
    if (!mesh)
        return;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        liveMeshes.erase(mesh);
    }
    freeArrays(mesh->positions, mesh->normals, mesh->textureCoordinates, mesh->colors, mesh->elements);
    // Takes no mesh lock, since the record is being destroyed and no other thread may still be
    // using it. The buffers go back before the record that names them is freed.
    takeBuffers(mesh).giveBack();
    delete mesh->guard;
    std::free(mesh);
}

}  // extern "C"
