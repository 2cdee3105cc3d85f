// Meshes and scene objects: a mesh uploaded through the pool beside the bare GL upload of the
// same bytes, the composition's per-frame layer group (make, JSON text, summary, release), and
// walks over a tree of a thousand objects.
#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "type/ZemMesh.h"
#include "type/ZemSceneObject.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kVertices = 4096;

// A mesh of 4096 vertices with normals and texture coordinates made, uploaded and released.
void BM_MeshMakeUploadRelease(benchmark::State &state)
{
    std::vector<float> source(kVertices * 8);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(i % 97) * 0.01f;
    for (auto _ : state) {
        float *p, *n, *t;
        ZemMesh_allocateCPUBuffers(kVertices, &p, &n, &t, nullptr, 0, nullptr);
        memcpy(p, source.data(), kVertices * 12);
        memcpy(n, source.data() + kVertices * 3, kVertices * 12);
        memcpy(t, source.data() + kVertices * 6, kVertices * 8);
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(kVertices, p, n, t, nullptr, 0, nullptr, ZemMesh_Points);
        ZemMesh_retain(mesh);
        ZemMesh_release(mesh);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * 32);
}
BENCHMARK(BM_MeshMakeUploadRelease);

// The reference: the same 32 bytes per vertex put into one buffer with bare GL calls.
void BM_BareBufferUpload(benchmark::State &state)
{
    std::vector<float> source(kVertices * 8, 0.5f);
    zem::glPerform([&](ZemGlContextObj) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, source.size() * 4, nullptr, GL_STREAM_DRAW);
        for (auto _ : state) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, source.size() * 4, source.data());
            glFlush();
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * 32);
}
BENCHMARK(BM_BareBufferUpload);

// Two quads in a group with ids, as the render node builds every frame, written as JSON text
// and summarised (the telemetry of a layer port), then released.
void BM_FrameGroupFormsAndRelease(benchmark::State &state)
{
    ZemMesh_makeQuadWithoutNormals();
    for (auto _ : state) {
        ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
        for (int i = 0; i < 2; ++i) {
            ZemSceneObject quad =
                ZemSceneObject_makeQuad(nullptr, ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, 0), 2, 1);
            ZemSceneObject_setId(quad, ZemSceneObject_getNextId());
            ZemListAppendValue_ZemSceneObject(list, quad);
        }
        ZemSceneObject group = ZemSceneObject_makeGroup(list, ZemTransform_makeIdentity());
        ZemSceneObject_retain(group);
        free(ZemSceneObject_getString(group));
        free(ZemSceneObject_getSummary(group));
        ZemSceneObject_release(group);
    }
}
BENCHMARK(BM_FrameGroupFormsAndRelease);

// A tree of 10 groups of 100 quads: the siblings-first visit and a camera search (none).
ZemSceneObject bigTree()
{
    ZemList_ZemSceneObject groups = ZemListCreate_ZemSceneObject();
    for (int g = 0; g < 10; ++g) {
        ZemList_ZemSceneObject quads = ZemListCreate_ZemSceneObject();
        for (int q = 0; q < 100; ++q)
            ZemListAppendValue_ZemSceneObject(
                quads, ZemSceneObject_makeMesh(ZemMesh_makeQuad(), nullptr, ZemTransform_makeIdentity()));
        ZemListAppendValue_ZemSceneObject(groups, ZemSceneObject_makeGroup(quads, ZemTransform_makeIdentity()));
    }
    ZemSceneObject root = ZemSceneObject_makeGroup(groups, ZemTransform_makeIdentity());
    ZemSceneObject_retain(root);
    return root;
}

void BM_VisitThousandObjects(benchmark::State &state)
{
    ZemSceneObject root = bigTree();
    for (auto _ : state) {
        int count = 0;
        ZemSceneObject_visit(
            root, [](ZemSceneObject, const float *, void *c) { return ++*static_cast<int *>(c) > 0; }, &count);
        benchmark::DoNotOptimize(count);
    }
    ZemSceneObject_release(root);
}
BENCHMARK(BM_VisitThousandObjects);

void BM_BoundsThousandObjects(benchmark::State &state)
{
    ZemSceneObject root = bigTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemSceneObject_bounds(root));
    ZemSceneObject_release(root);
}
BENCHMARK(BM_BoundsThousandObjects);

}  // namespace

BENCHMARK_MAIN();
