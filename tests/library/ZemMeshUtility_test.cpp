// The mesh utility on real meshes in the shared GL context: normals of shared and unshared
// cubes, spherical coordinates with the seam on a UV sphere, box projections, the removal of
// unused vertices, out-of-range elements, and the GL buffers read back after each pass.
#include "library/ZemMeshUtility.h"

#include "type/ZemSceneTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using zemtest::SceneTest;

template <class T>
T *heapCopy(const std::vector<T> &values)
{
    if (values.empty())
        return nullptr;
    T *p = static_cast<T *>(malloc(values.size() * sizeof(T)));
    memcpy(p, values.data(), values.size() * sizeof(T));
    return p;
}

struct MeshData {
    std::vector<float> positions, normals, uv, colors;
    std::vector<unsigned> elements;
    ZemMesh_ElementAssemblyMethod method = ZemMesh_IndividualTriangles;
    unsigned vertexCount() const { return static_cast<unsigned>(positions.size() / 3); }
    ZemMesh make() const
    {
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(vertexCount(), heapCopy(positions), heapCopy(normals), heapCopy(uv),
                                                  heapCopy(colors), static_cast<unsigned>(elements.size()),
                                                  heapCopy(elements), method);
        ZemMesh_retain(mesh);
        return mesh;
    }
};

/// The arrays a mesh holds now, copied.
MeshData read(ZemMesh mesh)
{
    unsigned n = 0, c = 0;
    float *p = nullptr, *nn = nullptr, *t = nullptr, *k = nullptr;
    unsigned *e = nullptr;
    ZemMesh_getCPUBuffers(mesh, &n, &p, &nn, &t, &k, &c, &e);
    MeshData d;
    d.method = ZemMesh_getElementAssemblyMethod(mesh);
    if (p)
        d.positions.assign(p, p + 3 * n);
    if (nn)
        d.normals.assign(nn, nn + 3 * n);
    if (t)
        d.uv.assign(t, t + 2 * n);
    if (k)
        d.colors.assign(k, k + 4 * n);
    if (e)
        d.elements.assign(e, e + c);
    return d;
}

/// What the GL buffers hold: a shallow copy has no CPU arrays and reads them back from GL.
void expectGpuEqualsCpu(ZemMesh mesh, const char *what)
{
    ZemMesh shallow = ZemMesh_copyShallow(mesh);
    ZemMesh_retain(shallow);
    const MeshData cpu = read(mesh), gpu = read(shallow);
    EXPECT_EQ(gpu.positions, cpu.positions) << what;
    EXPECT_EQ(gpu.normals, cpu.normals) << what;
    EXPECT_EQ(gpu.uv, cpu.uv) << what;
    EXPECT_EQ(gpu.colors, cpu.colors) << what;
    EXPECT_EQ(gpu.elements, cpu.elements) << what;
    ZemMesh_release(shallow);
}

/// A UV sphere of radius 1 around `center`: poles and rings of `segments` vertices sharing
/// their positions, individual triangles, outward winding; each vertex coloured by its
/// position so that a colour can be checked against the vertex that carries it.
MeshData sphere(int rings, int segments, ZemPoint3d center)
{
    MeshData d;
    auto vertex = [&](double x, double y, double z) {
        d.positions.insert(d.positions.end(), {float(center.x + x), float(center.y + y), float(center.z + z)});
        d.normals.insert(d.normals.end(), {float(x), float(y), float(z)});
        d.colors.insert(d.colors.end(), {float((x + 1) / 2), float((y + 1) / 2), float((z + 1) / 2), 1.f});
    };
    vertex(0, 1, 0);
    for (int r = 1; r < rings; ++r) {
        const double theta = M_PI * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * M_PI * s / segments;
            vertex(sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi));
        }
    }
    vertex(0, -1, 0);
    const unsigned south = d.vertexCount() - 1;
    auto at = [&](int r, int s) { return unsigned(1 + (r - 1) * segments + (s % segments)); };
    auto tri = [&](unsigned a, unsigned b, unsigned c) { d.elements.insert(d.elements.end(), {a, b, c}); };
    for (int s = 0; s < segments; ++s) {
        tri(0, at(1, s + 1), at(1, s));
        for (int r = 1; r + 1 < rings; ++r) {
            tri(at(r, s), at(r, s + 1), at(r + 1, s));
            tri(at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
        }
        tri(south, at(rings - 1, s), at(rings - 1, s + 1));
    }
    return d;
}

/// A unit cube of 8 shared corners, 12 triangles wound outwards.
MeshData sharedCube()
{
    MeshData d;
    for (int i = 0; i < 8; ++i)
        d.positions.insert(d.positions.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    d.elements = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return d;
}

using MeshUtilityTest = SceneTest;

TEST_F(MeshUtilityTest, NormalsOfACubeWithItsOwnFaceVerticesAreExactUnitNormals)
{
    ZemMesh cube = ZemMesh_copy(ZemMesh_makeCube());
    ZemMesh_retain(cube);
    MeshData before = read(cube);
    ASSERT_EQ(before.vertexCount(), 24u);
    // Scramble the normals so that the pass has to compute them.
    for (float &n : before.normals)
        n = 0.3f;
    ZemMesh_setCPUBuffers(cube, 24, heapCopy(before.positions), heapCopy(before.normals), heapCopy(before.uv), nullptr,
                          36, heapCopy(before.elements));
    ZemMeshUtility_calculateNormals(cube);
    const MeshData after = read(cube);
    ASSERT_EQ(after.normals.size(), 72u);
    for (unsigned i = 0; i < 24; ++i) {
        // Expected from the face the vertex lies on: the one coordinate at +-0.5 shared by its face.
        const float *p = &after.positions[3 * i], *n = &after.normals[3 * i];
        int axes = 0;
        for (int a = 0; a < 3; ++a) {
            if (n[a] != 0) {
                ++axes;
                EXPECT_EQ(n[a], p[a] > 0 ? 1.f : -1.f) << "vertex " << i;
            }
        }
        EXPECT_EQ(axes, 1) << "vertex " << i << " normal " << n[0] << ", " << n[1] << ", " << n[2];
    }
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.uv, before.uv);
    EXPECT_EQ(after.elements, before.elements);
    expectGpuEqualsCpu(cube, "cube normals");
    ZemMesh_release(cube);
}

TEST_F(MeshUtilityTest, NormalsOfSharedCornersAreMeansShorterThanOne)
{
    MeshData d = sharedCube();
    d.positions.insert(d.positions.end(), {5, 5, 5});  // a vertex no triangle uses
    d.normals.assign(d.positions.size(), 0.f);
    d.normals[3 * 8 + 1] = 1;  // ... keeps its normal
    d.colors.assign(4 * d.vertexCount(), 0.25f);
    ZemMesh mesh = d.make();
    ZemMeshUtility_calculateNormals(mesh);
    const MeshData after = read(mesh);
    for (unsigned i = 0; i < 8; ++i) {
        const float *n = &after.normals[3 * i], *p = &after.positions[3 * i];
        const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_LT(length, 1.f) << "corner " << i;
        EXPECT_GT(length, 0.5f) << "corner " << i;
        for (int a = 0; a < 3; ++a)
            EXPECT_GT(n[a] * p[a], 0.f) << "corner " << i << " points outwards on axis " << a;
    }
    EXPECT_EQ(after.normals[24], 0.f);
    EXPECT_EQ(after.normals[25], 1.f);
    EXPECT_EQ(after.normals[26], 0.f);
    EXPECT_EQ(after.colors, d.colors);
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, NormalsNeedIndividualTriangles)
{
    MeshData d;
    d.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    d.normals = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    d.method = ZemMesh_TriangleStrip;
    ZemMesh mesh = d.make();
    ZemMeshUtility_calculateNormals(mesh);
    EXPECT_TRUE(log.contains(
        "ZemMeshUtility_calculateNormals() requires element assembly method ZemMesh_IndividualTriangles."));
    EXPECT_EQ(read(mesh).normals, d.normals);
    // Without elements, consecutive vertex triples are the triangles.
    d.method = ZemMesh_IndividualTriangles;
    d.positions.resize(9);
    d.normals.resize(9);
    ZemMesh plain = d.make();
    ZemMeshUtility_calculateNormals(plain);
    EXPECT_EQ(read(plain).normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    ZemMesh_release(mesh);
    ZemMesh_release(plain);
}

TEST_F(MeshUtilityTest, Bounds)
{
    ZemPoint3d lo = ZemPoint3d_make(7, 7, 7), hi = lo;
    MeshData empty;
    ZemMesh none = empty.make();
    EXPECT_FALSE(ZemMeshUtility_bounds(none, &lo, &hi));
    EXPECT_EQ(lo.x, 7.f);
    EXPECT_EQ(hi.z, 7.f);
    EXPECT_FALSE(ZemMeshUtility_bounds(nullptr, &lo, &hi));
    MeshData d;
    d.positions = {1, -2, 3, -4, 5, 0.5f, 2, 0, -6};
    ZemMesh mesh = d.make();
    ASSERT_TRUE(ZemMeshUtility_bounds(mesh, &lo, &hi));
    EXPECT_EQ(lo.x, -4.f);
    EXPECT_EQ(lo.y, -2.f);
    EXPECT_EQ(lo.z, -6.f);
    EXPECT_EQ(hi.x, 2.f);
    EXPECT_EQ(hi.y, 5.f);
    EXPECT_EQ(hi.z, 3.f);
    ZemMesh_release(none);
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, SphericalCoordinatesOnASphereWithTheSeam)
{
    const int rings = 12, segments = 24;
    const ZemPoint3d center = ZemPoint3d_make(3, -1, 2);  // away from the origin: the mapping is around the centre
    const MeshData d = sphere(rings, segments, center);
    ZemMesh mesh = d.make();
    ZemMeshUtility_calculateSphericalUVs(mesh);
    const MeshData after = read(mesh);
    const unsigned n = after.vertexCount();
    ASSERT_EQ(after.uv.size(), 2 * size_t(n));
    ASSERT_EQ(after.colors.size(), 4 * size_t(n)) << "colours are carried through the seam";
    EXPECT_GT(n, d.vertexCount()) << "the seam adds copies";
    EXPECT_EQ(after.elements.size(), d.elements.size());

    float uMin = INFINITY, uMax = -INFINITY, vMin = INFINITY, vMax = -INFINITY;
    for (unsigned i = 0; i < n; ++i) {
        uMin = fminf(uMin, after.uv[2 * i]);
        uMax = fmaxf(uMax, after.uv[2 * i]);
        vMin = fminf(vMin, after.uv[2 * i + 1]);
        vMax = fmaxf(vMax, after.uv[2 * i + 1]);
        // Each vertex, copy or not, keeps its own colour.
        const float *p = &after.positions[3 * i], *c = &after.colors[4 * i];
        EXPECT_NEAR(c[0], (p[0] - center.x + 1) / 2, 1e-5) << "vertex " << i;
        EXPECT_NEAR(c[1], (p[1] - center.y + 1) / 2, 1e-5) << "vertex " << i;
        EXPECT_NEAR(c[2], (p[2] - center.z + 1) / 2, 1e-5) << "vertex " << i;
    }
    EXPECT_EQ(uMin, 0.f);
    EXPECT_EQ(uMax, 1.f);
    EXPECT_EQ(vMin, 0.f);
    EXPECT_EQ(vMax, 1.f);

    std::set<unsigned> used(after.elements.begin(), after.elements.end());
    EXPECT_EQ(used.size(), size_t(n)) << "no vertex that no triangle references";
    EXPECT_EQ(*used.rbegin(), n - 1);

    // Away from the poles a triangle spans one segment; without the seam the triangles across
    // the wrap line would span nearly the whole range. At a pole (u 0.5 by the mapping) the
    // span is at most half plus the rescale's one segment.
    const float segment = 1.f / segments;
    for (size_t k = 0; k < after.elements.size(); k += 3) {
        float lo = INFINITY, hi = -INFINITY;
        bool pole = false;
        for (int j = 0; j < 3; ++j) {
            const unsigned e = after.elements[k + j];
            lo = fminf(lo, after.uv[2 * e]);
            hi = fmaxf(hi, after.uv[2 * e]);
            pole = pole || fabsf(after.positions[3 * e + 1] - center.y) > 0.99999f;
        }
        if (pole)
            EXPECT_LE(hi - lo, 0.5f + segment) << "pole triangle " << k / 3;
        else
            EXPECT_LE(hi - lo, 1.01f * segment) << "triangle " << k / 3;
    }
    expectGpuEqualsCpu(mesh, "spherical coordinates");
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, SphericalCoordinatesOfADegenerateMappingAreNaN)
{
    // Every vertex on the y axis: all u equal, so the rescale divides by zero (as documented).
    MeshData d;
    d.positions = {0, -1, 0, 0, 1, 0, 0, 0.5f, 0};
    d.method = ZemMesh_Points;
    ZemMesh mesh = d.make();
    ZemMeshUtility_calculateSphericalUVs(mesh);
    const MeshData after = read(mesh);
    ASSERT_EQ(after.uv.size(), 6u);
    EXPECT_TRUE(std::isnan(after.uv[0]));
    EXPECT_EQ(after.uv[1], 0.f);
    EXPECT_EQ(after.uv[3], 1.f);
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, RemoveUnusedVerticesEverywhere)
{
    MeshData d;
    // Vertices 0, 2, 5 and the trailing 6 and 7 are unused.
    for (int i = 0; i < 8; ++i) {
        d.positions.insert(d.positions.end(), {float(i), 0, 0});
        d.uv.insert(d.uv.end(), {float(i), -float(i)});
        d.colors.insert(d.colors.end(), {float(i), 0, 0, 1});
    }
    d.elements = {1, 3, 4, 4, 3, 1};
    ZemMesh mesh = d.make();
    ZemMeshUtility_removeUnusedVertices(mesh);
    const MeshData after = read(mesh);
    EXPECT_EQ(after.positions, (std::vector<float>{1, 0, 0, 3, 0, 0, 4, 0, 0}));
    EXPECT_EQ(after.uv, (std::vector<float>{1, -1, 3, -3, 4, -4}));
    EXPECT_EQ(after.colors, (std::vector<float>{1, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1}));
    EXPECT_EQ(after.elements, (std::vector<unsigned>{0, 1, 2, 2, 1, 0}));
    expectGpuEqualsCpu(mesh, "unused vertices");
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, OutOfRangeElementsAreLoggedAndSkippedInEveryPass)
{
    // The mesh checks its elements when it is given them; a caller that writes the borrowed
    // arrays afterwards can still plant a bad index, which every pass must survive.
    const struct {
        const char *id;
        void (*pass)(ZemMesh);
        const char *message;
    } rows[] = {
        {"normals", ZemMeshUtility_calculateNormals,
         "Triangle indices are referencing out of bounds vertices. (0, 1, 999)  Vertex Count: 4"},
        {"seam", ZemMeshUtility_insertSeam,
         "Triangle indices are referencing out of bounds vertices. (0, 1, 999)  Vertex Count: 4"},
        {"spherical", ZemMeshUtility_calculateSphericalUVs, "Triangle indices are referencing out of bounds vertices."},
        {"unused", ZemMeshUtility_removeUnusedVertices,
         "Triangle indices are referencing out of bounds vertices. (0, 1, 999)"},
        {"cubic per triangle", ZemMeshUtility_calculateCubicUVsPerTriangle,
         "Triangle indices are referencing out of bounds vertices."},
    };
    for (const auto &row : rows) {
        log.clear();
        MeshData d;
        d.positions = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1};
        d.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
        d.uv = {0, 0, 0, 0, 0, 0, 0, 0};
        d.elements = {0, 1, 2, 1, 3, 2};
        ZemMesh mesh = d.make();
        unsigned *e = nullptr;
        ZemMesh_getCPUBuffers(mesh, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &e);
        e[2] = 999;
        row.pass(mesh);
        EXPECT_TRUE(log.contains(row.message)) << row.id;
        const MeshData after = read(mesh);
        for (unsigned x : after.elements)
            EXPECT_TRUE(x < after.vertexCount() || x == 999) << row.id;
        ZemMesh_release(mesh);
    }
}

TEST_F(MeshUtilityTest, BestPlane)
{
    const struct {
        ZemPoint3d v;
        ZemMeshUtility_Plane plane;
    } rows[] = {
        {{2, 1, 1}, ZemMeshUtility_PlanePositiveX},   {{-2, 1, 1}, ZemMeshUtility_PlaneNegativeX},
        {{0, 3, -1}, ZemMeshUtility_PlanePositiveY},  {{0, -3, 1}, ZemMeshUtility_PlaneNegativeY},
        {{0, 0, 1}, ZemMeshUtility_PlanePositiveZ},   {{0, 0, -1}, ZemMeshUtility_PlaneNegativeZ},
        {{1, 1, 0}, ZemMeshUtility_PlanePositiveZ},   {{1, 0, 1}, ZemMeshUtility_PlanePositiveZ},
        {{0, -1, -1}, ZemMeshUtility_PlaneNegativeZ}, {{-1, -1, 0}, ZemMeshUtility_PlanePositiveZ},
        {{0, 0, 0}, ZemMeshUtility_PlanePositiveZ},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ZemMeshUtility_calculateBestPlane(row.v), row.plane) << row.v.x << ", " << row.v.y << ", " << row.v.z;
}

TEST_F(MeshUtilityTest, BoxProjections)
{
    // Per vertex, on a cube with face vertices of its own: each face maps its two in-plane
    // coordinates of the box to 0..1.
    ZemMesh cube = ZemMesh_copy(ZemMesh_makeCube());
    ZemMesh_retain(cube);
    ZemMeshUtility_calculateCubicUVs(cube);
    MeshData after = read(cube);
    for (unsigned i = 0; i < 24; ++i) {
        const float *p = &after.positions[3 * i], *n = &after.normals[3 * i], *uv = &after.uv[2 * i];
        const float q[3] = {p[0] + 0.5f, p[1] + 0.5f, p[2] + 0.5f};
        if (n[0] != 0) {
            EXPECT_EQ(uv[0], q[2]);
            EXPECT_EQ(uv[1], q[1]);
        } else if (n[1] != 0) {
            EXPECT_EQ(uv[0], q[0]);
            EXPECT_EQ(uv[1], q[2]);
        } else {
            EXPECT_EQ(uv[0], q[0]);
            EXPECT_EQ(uv[1], q[1]);
        }
    }
    expectGpuEqualsCpu(cube, "cubic");

    // Per triangle, on a flat mesh: q.z is 0/0, unused on the +z plane; the shared vertices take
    // the plane of the triangle's mean normal; an unreferenced vertex keeps its coordinates.
    MeshData flat;
    flat.positions = {0, 0, 0, 2, 0, 0, 0, 4, 0, 2, 4, 0, 9, 9, 0};
    flat.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0.9f, 0, 0, 1};
    flat.uv = {0, 0, 0, 0, 0, 0, 0, 0, 7, 7};
    flat.elements = {0, 1, 2, 1, 3, 2};
    ZemMesh mesh = flat.make();
    ZemMeshUtility_calculateCubicUVsPerTriangle(mesh);
    after = read(mesh);
    EXPECT_EQ(after.uv[0], 0.f);
    EXPECT_EQ(after.uv[1], 0.f);
    EXPECT_FLOAT_EQ(after.uv[2], 2.f / 9);
    EXPECT_EQ(after.uv[3], 0.f);
    EXPECT_FLOAT_EQ(after.uv[7], 4.f / 9);
    EXPECT_EQ(after.uv[8], 7.f);
    EXPECT_EQ(after.uv[9], 7.f);
    ZemMeshUtility_calculateCubicUVs(mesh);  // vertex 3 alone on +x: (q.z, q.y) with q.z NaN
    after = read(mesh);
    EXPECT_TRUE(std::isnan(after.uv[6]));
    EXPECT_FLOAT_EQ(after.uv[7], 4.f / 9);
    ZemMesh_release(cube);
    ZemMesh_release(mesh);
}

TEST_F(MeshUtilityTest, NullAndEmptyMeshesAreLeftAlone)
{
    for (auto pass : {ZemMeshUtility_calculateNormals, ZemMeshUtility_calculateSphericalUVs, ZemMeshUtility_insertSeam,
                      ZemMeshUtility_removeUnusedVertices, ZemMeshUtility_calculateCubicUVs,
                      ZemMeshUtility_calculateCubicUVsPerTriangle}) {
        pass(nullptr);
        MeshData empty;
        ZemMesh mesh = empty.make();
        pass(mesh);
        EXPECT_EQ(read(mesh).vertexCount(), 0u);
        ZemMesh_release(mesh);
    }
}

}  // namespace
