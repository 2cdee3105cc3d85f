// Solid geometry: a UV sphere minus a cube, as scene objects (flattening, parallel conversion,
// the BSP difference and the result mesh) and on the core's models alone, at several sphere
// resolutions (the argument is the ring count; twice as many segments). Counters give the
// sphere's triangles and the result's.
#include "library/ZemSceneObject_csg.h"
#include "library/csgjs.h"
#include "type/ZemMesh.h"
#include "type/ZemSceneObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// A unit UV sphere of `rings` rings and 2 x `rings` segments: positions, normals and
/// individual-triangle elements.
void sphereArrays(int rings, std::vector<float> &positions, std::vector<unsigned> &elements)
{
    // Twice as many segments as rings makes the angular step the same in both directions, pi /
    // rings.
    const int segments = 2 * rings;
    auto vertex = [&](double theta, double phi) {
        positions.insert(positions.end(), {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                                           float(std::sin(theta) * std::sin(phi))});
    };
    vertex(0, 0);
    // Only the rings between the poles have vertices of their own: 16 rings give 15 x 32 of them
    // plus the two poles, 482 in all.
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            vertex(M_PI * r / rings, 2 * M_PI * s / segments);
    vertex(M_PI, 0);
    const unsigned south = unsigned(positions.size() / 3 - 1);
    // Vertex 0 is the north pole, hence the 1 added here. The modulo closes the seam: with 32
    // segments, at(1, 32) is at(1, 0), vertex 1.
    auto at = [&](int r, int s) { return unsigned(1 + (r - 1) * segments + (s % segments)); };
    auto tri = [&](unsigned a, unsigned b, unsigned c) { elements.insert(elements.end(), {a, b, c}); };
    // Each segment gets one triangle at either pole and two in each of the rings - 2 bands
    // between, so the sphere has 4 x rings x (rings - 1) triangles: 960 for 16 rings, 16128 for
    // 64. Corners run counterclockwise seen from outside; a triangle in the other order would face
    // inwards.
    for (int s = 0; s < segments; ++s) {
        tri(0, at(1, s + 1), at(1, s));
        for (int r = 1; r + 1 < rings; ++r) {
            tri(at(r, s), at(r, s + 1), at(r + 1, s));
            tri(at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
        }
        tri(south, at(rings - 1, s), at(rings - 1, s + 1));
    }
}

ZemSceneObject sphereObject(int rings)
{
    std::vector<float> positions;
    std::vector<unsigned> elements;
    sphereArrays(rings, positions, elements);
    const unsigned n = unsigned(positions.size() / 3), c = unsigned(elements.size());
    float *p, *normals;
    unsigned *e;
    ZemMesh_allocateCPUBuffers(n, &p, &normals, nullptr, nullptr, c, &e);
    std::memcpy(p, positions.data(), positions.size() * sizeof(float));
    // On a unit sphere about the origin a vertex's position is also its outward normal, so one
    // array fills both buffers.
    std::memcpy(normals, positions.data(), positions.size() * sizeof(float));
    std::memcpy(e, elements.data(), elements.size() * sizeof(unsigned));
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(n, p, normals, nullptr, nullptr, c, e, ZemMesh_IndividualTriangles);
    ZemSceneObject object = ZemSceneObject_makeMesh(mesh, nullptr, ZemTransform_makeIdentity());
    // Returned already retained, as the cube is below; the benchmark that asked for it releases it
    // once.
    ZemSceneObject_retain(object);
    return object;
}

ZemSceneObject cubeObject()
{
    ZemSceneObject cube = ZemSceneObject_makeCube1(ZemTransform_makeEuler(ZemPoint3d_make(0.6f, 0.3f, 0.2f),
                                                                          ZemPoint3d_make(0.3f, 0.5f, 0),
                                                                          ZemPoint3d_make(1.2f, 1.2f, 1.2f)),
                                                   nullptr);
    ZemSceneObject_retain(cube);
    return cube;
}

// The whole operation on scene objects, quality 1.
void BM_SceneObjectSphereMinusCube(benchmark::State &state)
{
    ZemSceneObject sphere = sphereObject(int(state.range(0))), cube = cubeObject();
    uint64_t resultTriangles = 0;
    for (auto _ : state) {
        ZemSceneObject result = ZemSceneObject_subtract(sphere, cube, 1);
        // Retaining and releasing inside the loop lets go of each result before the next is made,
        // so that cost is timed too. The element count has to be read between the two calls.
        ZemSceneObject_retain(result);
        resultTriangles = ZemSceneObject_getElementCount(result) / 3;
        ZemSceneObject_release(result);
    }
    state.counters["sphereTriangles"] = double(ZemSceneObject_getElementCount(sphere) / 3);
    state.counters["resultTriangles"] = double(resultTriangles);
    ZemSceneObject_release(sphere);
    ZemSceneObject_release(cube);
}
BENCHMARK(BM_SceneObjectSphereMinusCube)->Arg(16)->Arg(32)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

// The BSP difference alone, on models converted once.
void BM_CsgjsSphereMinusCube(benchmark::State &state)
{
    ZemSceneObject sphere = sphereObject(int(state.range(0))), cube = cubeObject();
    // Converting here keeps that work out of the timing; the gap to the benchmark above at the
    // same ring count is roughly the cost of everything around the BSP difference.
    const csgjs_model a = ZemSceneObject_getCsgjsModel(sphere), b = ZemSceneObject_getCsgjsModel(cube);
    size_t resultTriangles = 0;
    for (auto _ : state) {
        const csgjs_model result = csgjs_difference(a, b, convertQualityToEpsilon(1));
        resultTriangles = result.indices.size() / 3;
        // Keeps the compiler from treating the result as unused; the model itself is destroyed at
        // the end of each iteration, within the timing.
        benchmark::DoNotOptimize(result.vertices.data());
    }
    state.counters["sphereTriangles"] = double(a.indices.size() / 3);
    state.counters["resultTriangles"] = double(resultTriangles);
    ZemSceneObject_release(sphere);
    ZemSceneObject_release(cube);
}
BENCHMARK(BM_CsgjsSphereMinusCube)->Arg(16)->Arg(32)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
