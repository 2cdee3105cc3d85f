/*
 * Computes normals, texture coordinates and vertex lists for a mesh and writes them back into it.
 * A pass borrows the mesh's arrays through Arrays, works in vectors of its own, and gives
 * malloc()ed copies to ZemMesh_setCPUBuffers along with the borrowed pointers it did not replace.
 * Those pointers describe the mesh only until that call, so a step that follows another step's
 * rewrite has to fetch them again. Spherical mapping is the one pass that chains others: it
 * inserts the seam, computes the coordinates, then removes the vertices the seam left unused.
 */
#include "library/ZemMeshUtility.h"

#include "platform/ZemHeap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

const char *ZemMeshUtility__moduleDetails =
    "{\"title\":\"ZemMeshUtility\",\"dependencies\":[\"ZemList_ZemPoint4d\",\"ZemList_ZemInteger\"]}";

namespace {

/// The mesh's arrays as `ZemMesh_getCPUBuffers` lends them.
struct Arrays {
    unsigned vertexCount = 0, elementCount = 0;
    float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr, *colors = nullptr;
    unsigned *elements = nullptr;

    explicit Arrays(ZemMesh mesh)
    {
        ZemMesh_getCPUBuffers(mesh, &vertexCount, &positions, &normals, &textureCoordinates, &colors, &elementCount,
                              &elements);
        // Without positions the count is forced to 0, so callers need to test only the count
        // before they call position().
        if (!positions)
            vertexCount = 0;
    }
    // The index is not checked here: it must be below vertexCount, which triangle() ensures for
    // indices that come from elements.
    ZemPoint3d position(unsigned i) const
    {
        return ZemPoint3d_make(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    }
    // Callers must first make sure that the mesh has normals, since the pointer may be null.
    ZemPoint3d normal(unsigned i) const
    {
        return ZemPoint3d_make(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
    }
};

/// A new malloc()ed copy of `values` (the mesh frees its arrays with free()); null when empty.
template <class T>
T *handOver(const std::vector<T> &values)
{
    // Null stands for an absent array, so an optional array that the mesh lacked is still absent
    // after a rewrite.
    if (values.empty())
        return nullptr;
    T *p = static_cast<T *>(std::malloc(values.size() * sizeof(T)));
    if (!p) {
        ZemUserLog("Error: out of memory for %zu mesh values.", values.size());
        std::abort();
    }
    std::memcpy(p, values.data(), values.size() * sizeof(T));
    return p;
}

/// Logs a triangle that names a vertex the mesh does not have.
void logBadTriangle(unsigned a, unsigned b, unsigned c, unsigned vertexCount)
{
    ZemUserLog("Triangle indices are referencing out of bounds vertices. (%u, %u, %u)  Vertex Count: %u", a, b, c,
               vertexCount);
}

/// The three vertex indices of triangle k: by elements when the mesh has any, else the k-th
/// consecutive triple. False (logged) when one of them is not a vertex of the mesh.
bool triangle(const Arrays &m, unsigned k, unsigned v[3])
{
    // Without elements, triangle 2 is made of vertices 6, 7 and 8; with elements, of the vertices
    // named by elements 6, 7 and 8.
    for (int j = 0; j < 3; ++j)
        v[j] = m.elementCount ? m.elements[3 * k + j] : 3 * k + j;
    if (v[0] < m.vertexCount && v[1] < m.vertexCount && v[2] < m.vertexCount)
        return true;
    logBadTriangle(v[0], v[1], v[2], m.vertexCount);
    return false;
}

unsigned triangleCount(const Arrays &m)
{
    // The division drops an incomplete triple at the end: 7 elements make 2 triangles.
    return (m.elementCount ? m.elementCount : m.vertexCount) / 3;
}

ZemPoint3d subtract(ZemPoint3d a, ZemPoint3d b)
{
    return ZemPoint3d_make(a.x - b.x, a.y - b.y, a.z - b.z);
}

ZemPoint3d centerOf(ZemMesh mesh)
{
    // The zero start values matter when the mesh has no vertices: bounds then writes nothing and
    // the centre is (0, 0, 0). The result is the middle of the bounding box, not the mean of the
    // vertices, so crowded vertices do not pull it to their side.
    ZemPoint3d lo{}, hi{};
    ZemMeshUtility_bounds(mesh, &lo, &hi);
    return ZemPoint3d_make((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
}

/// The box-projection coordinates of position p within the bounds [lo, hi].
ZemPoint3d boxCoordinates(ZemPoint3d p, ZemPoint3d lo, ZemPoint3d hi)
{
    // Each axis is mapped on its own to 0..1: with bounds from -1 to 3, a position of 0 gives
    // 0.25.
    return ZemPoint3d_make((p.x - lo.x) / (hi.x - lo.x), (p.y - lo.y) / (hi.y - lo.y), (p.z - lo.z) / (hi.z - lo.z));
}

void projectOnPlane(ZemMeshUtility_Plane plane, ZemPoint3d q, float *uv)
{
    // Both signs of an axis share one projection, so opposite sides of a box get the same
    // coordinates and the texture appears mirrored on one of them.
    switch (plane) {
    case ZemMeshUtility_PlanePositiveX:
    case ZemMeshUtility_PlaneNegativeX:
        uv[0] = q.z;
        uv[1] = q.y;
        break;
    case ZemMeshUtility_PlanePositiveY:
    case ZemMeshUtility_PlaneNegativeY:
        uv[0] = q.x;
        uv[1] = q.z;
        break;
    default:
        uv[0] = q.x;
        uv[1] = q.y;
        break;
    }
}

// Straight above or below the centre x and z are both 0, so the direction has no longitude.
bool isPole(ZemPoint3d d)
{
    return ZemPoint3d_areEqual(d, ZemPoint3d_make(0, 1, 0)) || ZemPoint3d_areEqual(d, ZemPoint3d_make(0, -1, 0));
}

/// Replaces only the texture coordinates (the other arrays are handed back as they are).
void replaceTextureCoordinates(ZemMesh mesh, const Arrays &m, const std::vector<float> &textureCoordinates)
{
    ZemMesh_setCPUBuffers(mesh, m.vertexCount, m.positions, m.normals, handOver(textureCoordinates), m.colors,
                          m.elementCount, m.elements);
}

}  // namespace

extern "C" {

void ZemMeshUtility_calculateNormals(ZemMesh mesh)
{
    if (!mesh)
        return;
    if (ZemMesh_getElementAssemblyMethod(mesh) != ZemMesh_IndividualTriangles) {
        ZemUserLog("ZemMeshUtility_calculateNormals() requires element assembly method ZemMesh_IndividualTriangles.");
        return;
    }
    const Arrays m(mesh);
    if (m.vertexCount == 0)
        return;
    // Sums and use counts are gathered per vertex over the triangles, then divided in the second
    // loop.
    std::vector<float> sums(3 * size_t(m.vertexCount), 0.f);
    std::vector<unsigned> uses(m.vertexCount, 0);
    const unsigned triangles = triangleCount(m);
    for (unsigned k = 0; k < triangles; ++k) {
        unsigned v[3];
        if (!triangle(m, k, v))
            continue;
        const ZemPoint3d p0 = m.position(v[0]), p1 = m.position(v[1]), p2 = m.position(v[2]);
        // The order of the vertices decides which way the normal points: (0,0,0), (1,0,0), (0,1,0)
        // gives (0,0,1). Normalising before the sum gives a large and a small triangle equal
        // weight.
        const ZemPoint3d n = ZemPoint3d_normalize(ZemPoint3d_crossProduct(subtract(p1, p0), subtract(p2, p0)));
        for (unsigned i : v) {
            sums[3 * i] += n.x;
            sums[3 * i + 1] += n.y;
            sums[3 * i + 2] += n.z;
            ++uses[i];
        }
    }
    for (unsigned i = 0; i < m.vertexCount; ++i) {
        if (uses[i] == 0) {
            // No triangle says anything about this vertex: it keeps what it had.
            for (int a = 0; a < 3; ++a)
                sums[3 * i + a] = m.normals ? m.normals[3 * i + a] : 0.f;
            continue;
        }
        // Two faces with normals (1,0,0) and (0,0,1) give (0.5, 0, 0.5), which is shorter than a
        // unit vector.
        for (int a = 0; a < 3; ++a)
            sums[3 * i + a] /= static_cast<float>(uses[i]);
    }
    ZemMesh_setCPUBuffers(mesh, m.vertexCount, m.positions, handOver(sums), m.textureCoordinates, m.colors,
                          m.elementCount, m.elements);
}

bool ZemMeshUtility_bounds(ZemMesh mesh, ZemPoint3d *minimum, ZemPoint3d *maximum)
{
    if (!mesh)
        return false;
    const Arrays m(mesh);
    if (m.vertexCount == 0)
        return false;
    // Starting from the first vertex rather than from zero keeps the origin out of the bounds of a
    // mesh that lies away from it.
    ZemPoint3d lo = m.position(0), hi = lo;
    for (unsigned i = 1; i < m.vertexCount; ++i) {
        const ZemPoint3d p = m.position(i);
        // fminf and fmaxf return the other operand when one is NaN, so a single NaN coordinate
        // does not spread into the result.
        lo = ZemPoint3d_make(fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z));
        hi = ZemPoint3d_make(fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z));
    }
    if (minimum)
        *minimum = lo;
    if (maximum)
        *maximum = hi;
    return true;
}

void ZemMeshUtility_calculateSphericalUVs(ZemMesh mesh)
{
    if (!mesh)
        return;
    const bool triangles = ZemMesh_getElementAssemblyMethod(mesh) == ZemMesh_IndividualTriangles;
    unsigned before = 0;
    // The count is taken before the seam is inserted. The seam only appends vertices, so an index
    // at or above this count marks a copy.
    ZemMesh_getCPUBuffers(mesh, &before, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (triangles)
        ZemMeshUtility_insertSeam(mesh);
    // Must come after insertSeam, which may have replaced the arrays.
    const Arrays m(mesh);
    if (m.vertexCount == 0)
        return;
    // Copies repeat existing positions and leave the bounds alone, so this is the same centre that
    // insertSeam used.
    const ZemPoint3d c = centerOf(mesh);
    std::vector<float> uv(2 * size_t(m.vertexCount));
    double uMin = INFINITY, uMax = -INFINITY, vMin = INFINITY, vMax = -INFINITY;
    for (unsigned i = 0; i < m.vertexCount; ++i) {
        const ZemPoint3d d = ZemPoint3d_normalize(subtract(m.position(i), c));
        // Longitude as 0..1: +x gives 0.5, +z gives 0.25 and -z gives 0.75. Next to the wrap line
        // at -x, u is near 0 on the z >= 0 side and near 1 on the other. A copy at u = 0.97
        // therefore moves to -0.03, beside a neighbour at 0.03, and the triangle no longer spans
        // the whole texture.
        float u = 1 - (atan2f(d.z, d.x) / 6.2831855f + 0.5f);
        // Latitude as 0..1: straight down (d.y = -1) gives 0, level with the centre 0.5 and
        // straight up 1.
        const float v = 1 - (asinf(d.y) / -3.1415927f + 0.5f);
        // Copies made by the seam sit on the far side of the wrap line.
        if (i >= before)
            u -= 1;
        uv[2 * i] = u;
        uv[2 * i + 1] = v;
        uMin = fmin(uMin, u);
        uMax = fmax(uMax, u);
        vMin = fmin(vMin, v);
        vMax = fmax(vMax, v);
    }
    // Divided rather than multiplied by the reciprocal, so that the extremes land exactly on 0
    // and 1 (x / x is exactly 1; x * (1 / x) need not be).
    const float u0 = static_cast<float>(uMin), v0 = static_cast<float>(vMin);
    // Shifted copies can take u below 0, which the rescaling undoes: with u from -0.1 to 0.9, the
    // value 0.4 becomes 0.5.
    const float uRange = static_cast<float>(uMax) - u0, vRange = static_cast<float>(vMax) - v0;
    for (unsigned i = 0; i < m.vertexCount; ++i) {
        uv[2 * i] = (uv[2 * i] - u0) / uRange;
        uv[2 * i + 1] = (uv[2 * i + 1] - v0) / vRange;
    }
    replaceTextureCoordinates(mesh, m, uv);
    // An original whose triangles all moved to copies has no use left. The removal runs after the
    // coordinates are stored, so they are carried along with the vertices that stay. When the seam
    // added nothing, it is skipped, and vertices that were already unused remain.
    if (triangles && m.vertexCount > before)
        ZemMeshUtility_removeUnusedVertices(mesh);
}

void ZemMeshUtility_insertSeam(ZemMesh mesh)
{
    if (!mesh)
        return;
    const Arrays m(mesh);
    if (m.vertexCount == 0 || m.elementCount == 0)
        return;
    const ZemPoint3d c = centerOf(mesh);
    std::vector<unsigned> elements(m.elements, m.elements + m.elementCount);
    std::vector<float> positions(m.positions, m.positions + 3 * size_t(m.vertexCount));
    std::vector<float> normals, textureCoordinates, colors;
    if (m.normals)
        normals.assign(m.normals, m.normals + 3 * size_t(m.vertexCount));
    if (m.textureCoordinates)
        textureCoordinates.assign(m.textureCoordinates, m.textureCoordinates + 2 * size_t(m.vertexCount));
    if (m.colors)
        colors.assign(m.colors, m.colors + 4 * size_t(m.vertexCount));
    size_t count = m.vertexCount;
    // Copies are always made from the mesh's own arrays (indices below the vertex count), never
    // from the growing vectors, so that a copy of a copy reads the original vertex.
    auto copyVertex = [&](unsigned i) {
        positions.insert(positions.end(), m.positions + 3 * size_t(i), m.positions + 3 * size_t(i) + 3);
        if (m.normals)
            normals.insert(normals.end(), m.normals + 3 * size_t(i), m.normals + 3 * size_t(i) + 3);
        if (m.textureCoordinates)
            textureCoordinates.insert(textureCoordinates.end(), m.textureCoordinates + 2 * size_t(i),
                                      m.textureCoordinates + 2 * size_t(i) + 2);
        if (m.colors)
            colors.insert(colors.end(), m.colors + 4 * size_t(i), m.colors + 4 * size_t(i) + 4);
        // The new vertex's index is the count before it was added: the first copy in a mesh of 8
        // vertices is number 8. Every array the mesh has must grow by one vertex per call, or the
        // indices would no longer match across them.
        return static_cast<unsigned>(count++);
    };
    const unsigned triangles = m.elementCount / 3;
    // An edge adds at most one copy, so a triangle needs at most three new indices; stopping this
    // early keeps them from wrapping around.
    for (unsigned k = 0; k < triangles && count < UINT32_MAX - 3; ++k) {
        // Read from the mesh, not from the vector being changed, so all three edges are judged by
        // the original vertices. If vertex A lies behind the line and B and C in front, edges AB
        // and CA each copy A; the element ends up naming the second copy, and the first is left
        // unused.
        const unsigned e[3] = {m.elements[3 * k], m.elements[3 * k + 1], m.elements[3 * k + 2]};
        if (e[0] >= m.vertexCount || e[1] >= m.vertexCount || e[2] >= m.vertexCount) {
            logBadTriangle(e[0], e[1], e[2], m.vertexCount);
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            const int ja = j, jb = (j + 1) % 3;
            const ZemPoint3d da = ZemPoint3d_normalize(subtract(m.position(e[ja]), c));
            const ZemPoint3d db = ZemPoint3d_normalize(subtract(m.position(e[jb]), c));
            // A pole has z = 0 and would count as the front side, so an edge from it to a vertex
            // behind the line would look like a crossing.
            if (isPole(da) || isPole(db))
                continue;
            // The two tests cover the two directions of the edge. They exclude each other, as one
            // needs da.z < 0 and the other da.z >= 0.
            if (da.x < 0 && da.z < 0 && db.z >= 0)
                elements[3 * k + ja] = copyVertex(e[ja]);
            if (db.x < 0 && db.z < 0 && da.z >= 0)
                elements[3 * k + jb] = copyVertex(e[jb]);
        }
    }
    // No edge crossed the line, so the mesh is not rewritten.
    if (count == m.vertexCount)
        return;
    ZemMesh_setCPUBuffers(mesh, static_cast<unsigned>(count), handOver(positions), handOver(normals),
                          handOver(textureCoordinates), handOver(colors), m.elementCount, handOver(elements));
}

void ZemMeshUtility_removeUnusedVertices(ZemMesh mesh)
{
    if (!mesh)
        return;
    const Arrays m(mesh);
    if (m.vertexCount == 0 || m.elementCount == 0)
        return;
    // Elements naming a missing vertex go first; for individual primitives the whole primitive
    // goes, so that the primitives after it keep their vertices.
    const ZemMesh_ElementAssemblyMethod method = ZemMesh_getElementAssemblyMethod(mesh);
    // Strips and other connected methods are checked one element at a time, as their elements do
    // not form separate primitives.
    const unsigned group = method == ZemMesh_IndividualTriangles ? 3 : method == ZemMesh_IndividualLines ? 2 : 1;
    std::vector<unsigned> elements;
    elements.reserve(m.elementCount);
    // An incomplete primitive at the end is dropped without a log line: of 7 triangle elements, 6
    // stay.
    for (unsigned k = 0; k + group <= m.elementCount; k += group) {
        bool ok = true;
        for (unsigned j = 0; j < group; ++j)
            ok = ok && m.elements[k + j] < m.vertexCount;
        if (ok) {
            elements.insert(elements.end(), m.elements + k, m.elements + k + group);
        } else if (group == 3) {
            logBadTriangle(m.elements[k], m.elements[k + 1], m.elements[k + 2], m.vertexCount);
        } else {
            ZemUserLog("Elements are referencing out of bounds vertices (from element %u); Vertex Count: %u", k,
                       m.vertexCount);
        }
    }
    // The table does two jobs: UINT32_MAX marks an unused vertex and 0 a used one, until the
    // numbering loop puts the new index in place of the 0.
    std::vector<unsigned> newIndex(m.vertexCount, UINT32_MAX);
    for (unsigned e : elements)
        newIndex[e] = 0;
    // Kept vertices stay in their order: if 0, 2 and 5 are used out of 6, they become 0, 1 and 2.
    // Each entry is tested before it is written and not visited again, so the new index 0 is not
    // mistaken for the mark.
    unsigned kept = 0;
    for (unsigned i = 0; i < m.vertexCount; ++i)
        if (newIndex[i] == 0)
            newIndex[i] = kept++;
    // Both tests are needed: bad elements may have been dropped even though every vertex is still
    // in use.
    if (kept == m.vertexCount && elements.size() == m.elementCount)
        return;
    for (unsigned &e : elements)
        e = newIndex[e];
    // Copies the used vertices of one array, `width` floats each, in the order of the new indices.
    // An absent array gives an empty vector, which handOver turns back into null.
    auto keep = [&](const float *values, int width) {
        std::vector<float> out;
        if (!values)
            return out;
        out.reserve(size_t(width) * kept);
        for (unsigned i = 0; i < m.vertexCount; ++i)
            if (newIndex[i] != UINT32_MAX)
                out.insert(out.end(), values + size_t(width) * i, values + size_t(width) * (i + 1));
        return out;
    };
    ZemMesh_setCPUBuffers(mesh, kept, handOver(keep(m.positions, 3)), handOver(keep(m.normals, 3)),
                          handOver(keep(m.textureCoordinates, 2)), handOver(keep(m.colors, 4)),
                          static_cast<unsigned>(elements.size()), handOver(elements));
}

ZemMeshUtility_Plane ZemMeshUtility_calculateBestPlane(ZemPoint3d v)
{
    // An axis wins only if it is strictly larger than both others: (-0.9, 0.3, 0.2) gives negative
    // x. A zero vector passes both tests and ends as positive z.
    const float x = fabsf(v.x), y = fabsf(v.y), z = fabsf(v.z);
    if (x > y && x > z)
        return v.x < 0 ? ZemMeshUtility_PlaneNegativeX : ZemMeshUtility_PlanePositiveX;
    if (y > x && y > z)
        return v.y < 0 ? ZemMeshUtility_PlaneNegativeY : ZemMeshUtility_PlanePositiveY;
    return v.z < 0 ? ZemMeshUtility_PlaneNegativeZ : ZemMeshUtility_PlanePositiveZ;
}

void ZemMeshUtility_calculateCubicUVs(ZemMesh mesh)
{
    if (!mesh)
        return;
    const Arrays m(mesh);
    if (m.vertexCount == 0 || !m.normals)
        return;
    ZemPoint3d lo{}, hi{};
    ZemMeshUtility_bounds(mesh, &lo, &hi);
    std::vector<float> uv(2 * size_t(m.vertexCount));
    // Each vertex chooses its plane alone, so the corners of one triangle can land on different
    // planes where the normals turn; the per-triangle variant below avoids that.
    for (unsigned i = 0; i < m.vertexCount; ++i)
        projectOnPlane(ZemMeshUtility_calculateBestPlane(m.normal(i)), boxCoordinates(m.position(i), lo, hi),
                       &uv[2 * i]);
    replaceTextureCoordinates(mesh, m, uv);
}

void ZemMeshUtility_calculateCubicUVsPerTriangle(ZemMesh mesh)
{
    if (!mesh)
        return;
    const Arrays m(mesh);
    if (m.vertexCount == 0 || !m.normals || m.elementCount == 0)
        return;
    ZemPoint3d lo{}, hi{};
    ZemMeshUtility_bounds(mesh, &lo, &hi);
    // Vertices that no triangle uses keep the coordinates they had (0 without any).
    std::vector<float> uv(2 * size_t(m.vertexCount), 0.f);
    if (m.textureCoordinates)
        uv.assign(m.textureCoordinates, m.textureCoordinates + 2 * size_t(m.vertexCount));
    const unsigned triangles = m.elementCount / 3;
    for (unsigned k = 0; k < triangles; ++k) {
        unsigned v[3];
        if (!triangle(m, k, v))
            continue;
        // One plane is chosen for all three corners, so a triangle is projected in one piece.
        // Dividing the sum by 3 does not change which axis is largest.
        ZemPoint3d sum = ZemPoint3d_make(0, 0, 0);
        for (unsigned i : v) {
            const ZemPoint3d n = m.normal(i);
            sum = ZemPoint3d_make(sum.x + n.x, sum.y + n.y, sum.z + n.z);
        }
        const ZemMeshUtility_Plane plane =
            ZemMeshUtility_calculateBestPlane(ZemPoint3d_make(sum.x / 3, sum.y / 3, sum.z / 3));
        for (unsigned i : v)
            projectOnPlane(plane, boxCoordinates(m.position(i), lo, hi), &uv[2 * i]);
    }
    replaceTextureCoordinates(mesh, m, uv);
}

}  // extern "C"
