/*
 * Turns scene-object trees into csgjs models, combines those and wraps the outcome as a mesh
 * object. Union and intersection share one fold and differ only in the combining function passed
 * to it; subtraction has its own two-operand path. Both paths give each conversion a separate
 * output slot, so the jobs need no lock, and both wait for the queued jobs before reading a model,
 * because the jobs point into the caller's local variables. A conversion that throws a
 * std::exception leaves an empty operand, whereas one thrown while combining makes the operation
 * answer null.
 */
#include "library/ZemSceneObject_csg.h"

#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "type/ZemMesh.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace {

/// One conversion: an operand and the model slot that only this conversion writes.
struct Conversion {
    ZemSceneObject object = nullptr;
    csgjs_model *model = nullptr;
};

// The exception is caught here because a work item runs on a queue thread, out of reach of the try
// block in the function that waits for it; uncaught, it would end the process.
void convert(void *context)
{
    auto *job = static_cast<Conversion *>(context);
    try {
        *job->model = ZemSceneObject_getCsgjsModel(job->object);
    } catch (const std::exception &e) {
        ZemUserLog("Error: converting a scene object for solid geometry failed (%s); it counts as empty.", e.what());
        *job->model = csgjs_model{};
    }
}

/// Converts every item of the list in parallel (one work item each on the global concurrent
/// queue, joined by a group) and folds the models left to right on the calling thread.
ZemSceneObject fold(ZemList_ZemSceneObject objects, float quality,
                    csgjs_model (*combine)(const csgjs_model &, const csgjs_model &, float))
{
    const float epsilon = convertQualityToEpsilon(quality);
    const uint64_t n = ZemListGetCount_ZemSceneObject(objects);
    if (n == 0)
        return nullptr;
    // A single item is handed back without any conversion, so it keeps its own shader and
    // transform and the quality has no effect.
    if (n == 1)
        return ZemListGetValue_ZemSceneObject(objects, 1);
    try {
        // Both vectors get their full size before the first job starts: the jobs hold addresses of
        // elements, and growing a vector could move them.
        std::vector<csgjs_model> models(n);
        std::vector<Conversion> jobs(n);
        ZemDispatchGroup group = ZemDispatchGroup_create();
        for (uint64_t i = 0; i < n; ++i) {
            // List positions count from 1 and vector slots from 0: with three items, i = 2
            // converts item 3 into models[2].
            jobs[i] = {ZemListGetValue_ZemSceneObject(objects, i + 1), &models[i]};
            ZemDispatchGroup_async(group, ZemDispatchQueue_getGlobal(), &jobs[i], convert);
        }
        ZemDispatchGroup_wait(group, ZEM_DISPATCH_TIME_FOREVER);
        ZemDispatchGroup_release(group);
        csgjs_model result = std::move(models[0]);
        for (uint64_t k = 1; k < n; ++k)
            result = combine(result, models[k], epsilon);
        return ZemSceneObject_makeFromCsgjsModel(result);
    } catch (const std::exception &e) {
        ZemUserLog("Error: the solid-geometry operation failed (%s).", e.what());
        return nullptr;
    }
}

}  // namespace

float convertQualityToEpsilon(float quality)
{
    double q = quality;
    // Every comparison with NaN is false, so the negated test catches it, where q <= 0 would let
    // it through to pow.
    if (!(q > 0))
        q = 0;  // also NaN
    if (q > 1)
        q = 1;
    // Quality 0.6 gives 10^-3 = 0.001; a quality of 5 has been clamped to 1 and gives 0.00001.
    return static_cast<float>(std::pow(10.0, -5 * q));
}

csgjs_model ZemSceneObject_getCsgjsModel(ZemSceneObject object)
{
    csgjs_model model;
    if (!object)
        return model;
    ZemSceneObject flat = ZemSceneObject_flatten(object);
    if (!flat)
        return model;
    // The reference held here keeps the flattened object, and the mesh borrowed from it, until the
    // arrays have been copied into the model.
    ZemSceneObject_retain(flat);
    ZemMesh mesh = ZemSceneObject_getMesh(flat);
    if (mesh && ZemMesh_getElementAssemblyMethod(mesh) == ZemMesh_IndividualTriangles) {
        unsigned n = 0, c = 0;
        float *p = nullptr, *normals = nullptr, *t = nullptr;
        unsigned *e = nullptr;
        ZemMesh_getCPUBuffers(mesh, &n, &p, &normals, &t, nullptr, &c, &e);
        if (p) {
            model.vertices.resize(n);
            for (unsigned i = 0; i < n; ++i) {
                csgjs_vertex &v = model.vertices[i];
                v.pos = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
                if (normals)
                    v.normal = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
                if (t)
                    v.uv = {t[2 * i], t[2 * i + 1], 0};
            }
            // Without an index array the vertices are taken in order, three to a triangle: 6
            // vertices get the indices 0 to 5 and form two triangles.
            if (e) {
                model.indices.assign(e, e + c);
            } else {
                model.indices.resize(n);
                for (unsigned i = 0; i < n; ++i)
                    model.indices[i] = static_cast<int>(i);
            }
        }
    }
    ZemSceneObject_release(flat);
    return model;
}

ZemSceneObject ZemSceneObject_makeFromCsgjsModel(const csgjs_model &model)
{
    const size_t n = model.vertices.size(), c = model.indices.size();
    // The mesh calls take unsigned counts. A larger size_t would wrap in the casts below, and the
    // buffers would be too short for the loops that fill them.
    if (n > UINT32_MAX || c > UINT32_MAX) {
        ZemUserLog("Error: a solid-geometry result of %zu vertices and %zu indices is too large for a mesh.", n, c);
        return nullptr;
    }
    float *p = nullptr, *normals = nullptr, *t = nullptr;
    unsigned *e = nullptr;
    ZemMesh_allocateCPUBuffers(static_cast<unsigned>(n), &p, &normals, &t, nullptr, static_cast<unsigned>(c), &e);
    for (size_t i = 0; i < n; ++i) {
        const csgjs_vertex &v = model.vertices[i];
        const float pos[3] = {v.pos.x, v.pos.y, v.pos.z}, normal[3] = {v.normal.x, v.normal.y, v.normal.z};
        // Positions and normals are packed three floats to a vertex, texture coordinates two, so
        // vertex 2 starts at p[6] and t[4]; the third uv component is dropped.
        std::memcpy(p + 3 * i, pos, sizeof pos);
        std::memcpy(normals + 3 * i, normal, sizeof normal);
        t[2 * i] = v.uv.x;
        t[2 * i + 1] = v.uv.y;
    }
    for (size_t i = 0; i < c; ++i)
        e[i] = static_cast<unsigned>(model.indices[i]);
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(static_cast<unsigned>(n), p, normals, t, nullptr,
                                              static_cast<unsigned>(c), e, ZemMesh_IndividualTriangles);
    return ZemSceneObject_makeMesh(mesh, nullptr, ZemTransform_makeIdentity());
}

extern "C" {

ZemSceneObject ZemSceneObject_union(ZemList_ZemSceneObject objects, float quality)
{
    return fold(objects, quality, csgjs_union);
}

ZemSceneObject ZemSceneObject_intersect(ZemList_ZemSceneObject objects, float quality)
{
    return fold(objects, quality, csgjs_intersection);
}

ZemSceneObject ZemSceneObject_subtract(ZemSceneObject a, ZemSceneObject b, float quality)
{
    const float epsilon = convertQualityToEpsilon(quality);
    try {
        // a converts on the global queue while this thread converts b.
        csgjs_model modelA, modelB;
        Conversion jobA{a, &modelA};
        ZemDispatchSemaphore done = ZemDispatchSemaphore_create(0);
        // A work item receives one pointer, so the job and the semaphore travel together. The
        // struct can live on this stack because the function waits for the signal before it
        // returns.
        struct Signalled {
            Conversion *job;
            ZemDispatchSemaphore done;
        } work{&jobA, done};
        ZemDispatch_async(ZemDispatchQueue_getGlobal(), &work, [](void *context) {
            auto *w = static_cast<Signalled *>(context);
            convert(w->job);
            ZemDispatchSemaphore_signal(w->done);
        });
        Conversion jobB{b, &modelB};
        // Going through convert, not the bare conversion, keeps a std::exception from b inside: it
        // would otherwise leave this function while the queued job may still be writing modelA.
        convert(&jobB);
        ZemDispatchSemaphore_wait(done, ZEM_DISPATCH_TIME_FOREVER);
        ZemDispatchSemaphore_release(done);
        return ZemSceneObject_makeFromCsgjsModel(csgjs_difference(modelA, modelB, epsilon));
    } catch (const std::exception &e) {
        ZemUserLog("Error: the solid-geometry difference failed (%s).", e.what());
        return nullptr;
    }
}

}  // extern "C"
