// Scene renderer: the record, its making and destruction, the root, the camera and the
// projection. Drawing is in ZemSceneRenderer_draw.cpp, render targets in
// ZemSceneRenderer_targets.cpp, the fisheye routines in ZemSceneRenderer_fisheye.cpp.
#include "library/ZemSceneRenderer_internal.h"

#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

// Holds the renderer's state outside drawing: its GL objects, the scene root, and the camera with
// its matrices. The setters only store values under the renderer's mutex; the matrices change when
// the projection is regenerated, which stores the viewport, chooses the camera and then computes,
// in that order because the computation reads both. The camera is looked up in the tree last
// rendered, so a root that was just set does not affect the choice until a render takes it over.
const char *ZemSceneRenderer__moduleDetails =
    "{\"title\":\"ZemSceneRenderer\",\"dependencies\":[\"ZemBoolean\",\"ZemImage\",\"ZemImageColorDepth\","
    "\"ZemImageText\",\"ZemSceneObject\",\"ZemSceneText\",\"ZemText\",\"ZemList_ZemSceneObject\",\"ZemGlContext\"]}";

ZemSceneRendererGlState ZemSceneRenderer_resetGlState(void)
{
    // Builds a value without making any GL call. The entries are positional, so they must follow
    // the struct's field order. GL_ONE with GL_ONE_MINUS_SRC_ALPHA blends colours that are already
    // multiplied by their alpha.
    return ZemSceneRendererGlState{
        true,        false,       true,  GL_BACK, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
        GL_FUNC_ADD, GL_FUNC_ADD, false, false};
}

namespace {

bool hasText(ZemText text)
{
    return text && *text;
}

/// Under the lock, stores `value` (retained) in `field` and runs `alsoUnderLock`; the value
/// replaced is released after the lock is dropped: freeing a tree may need the GL context,
/// whose lock comes first.
template <class T, class F>
void replaceRetained(ZemSceneRendererInternal *r, T &field, T value, F alsoUnderLock)
{
    T previous;
    // Retained before the old value is released, so setting the value that is already stored
    // cannot free it in between.
    ZemRetain(value);
    {
        std::lock_guard<std::mutex> guard(r->lock);
        previous = field;
        field = value;
        // Runs in the same critical section as the swap, so no other thread holding the lock sees
        // the new value with the old flags.
        alsoUnderLock();
    }
    ZemRelease(previous);
}

// Takes no lock itself. The retain comes first because the same camera is often chosen again, and
// releasing it first could drop its last reference.
void storeCamera(ZemSceneRendererInternal *r, ZemSceneObject camera)
{
    ZemRetain(camera);
    ZemRelease(r->camera);
    r->camera = camera;
}

}  // namespace

void ZemSceneRenderer_chooseCamera(ZemSceneRendererInternal *r)
{
    ZemSceneObject found = nullptr;
    // Both the flag and the pointer are tested, since a null root may have been rendered; either
    // way the default camera is used.
    if (r->hasRenderedRootSceneObject && r->renderedRootSceneObject) {
        if (!ZemSceneObject_findCamera(r->renderedRootSceneObject, r->cameraName, &found))
            found = nullptr;
        // A name that matches nothing falls back to the first named camera.
        if (!found && hasText(r->cameraName) && !ZemSceneObject_findCamera(r->renderedRootSceneObject, "", &found))
            found = nullptr;
    }
    storeCamera(r, found ? found : ZemSceneObject_makeDefaultCamera());
}

// Reads the camera and viewport stored in the renderer, so the caller holds the lock and has
// chosen the camera first. Matrices are column-major: m[8] is column 2, row 0.
void ZemSceneRenderer_computeProjection(ZemSceneRendererInternal *r)
{
    ZemSceneObject camera = r->camera;
    float n = ZemSceneObject_getCameraDistanceMin(camera);
    float f = ZemSceneObject_getCameraDistanceMax(camera);
    // A 0 x 0 viewport (nothing rendered yet) gives aspect 0 rather than NaN.
    float aspect = r->viewportHeight ? float(r->viewportWidth) / float(r->viewportHeight) : 0.f;
    // The field of view is in degrees and horizontal: t is the tangent of its half angle, and the
    // aspect scales only y. At 90 degrees and 1920 x 1080, t is 1, m[0] is 1 and m[5] about 1.78.
    float t = std::tan(ZemSceneObject_getCameraFieldOfView(camera) * 3.1415927f / 180.f * 0.5f);
    float *m = r->projectionMatrix;
    ZemSceneObjectSubType type = ZemSceneObject_getType(camera);
    switch (type) {
    case ZemSceneObjectSubType_PerspectiveCamera:
    case ZemSceneObjectSubType_StereoCamera:
        std::memset(m, 0, sizeof r->projectionMatrix);
        m[0] = 1.f / t;
        m[5] = aspect / t;
        // Maps the near plane to depth -1 and the far plane to 1 after the division by w = -z.
        // With n = 1 and f = 11, m[10] is -1.2 and m[14] is -2.2, so z = -11 gives (13.2 - 2.2) /
        // 11 = 1.
        m[10] = (n + f) / (n - f);
        m[11] = -1;
        m[14] = n * (2 * f) / (n - f);
        if (type == ZemSceneObjectSubType_StereoCamera) {
            float e = ZemSceneObject_getCameraIntraocularDistance(camera);
            float c = ZemSceneObject_getCameraConfocalDistance(camera);
            float s = (n * (e * 0.5f)) / c;
            // The eye flag sets the sign of both the skew in m[8] and the shift in m[12], so the
            // two eyes mirror each other; an eye distance of 0.2 shifts by 0.1 or -0.1.
            if (!r->stereoEyeFlag)
                s = -s;
            m[8] = (s + s) / (aspect * (n * t));
            m[12] = r->stereoEyeFlag ? e * 0.5f : -e * 0.5f;
        }
        break;
    case ZemSceneObjectSubType_OrthographicCamera: {
        float h = ZemSceneObject_getCameraWidth(camera) * 0.5f;
        std::memset(m, 0, sizeof r->projectionMatrix);
        m[0] = 1.f / h;
        m[5] = aspect / h;
        // Depth is linear here because w stays 1. With n = 1 and f = 11 the terms are -0.2 and
        // -1.2, so z = -1 gives -1 and z = -11 gives 1.
        m[10] = -2.f / (f - n);
        m[14] = -(n + f) / (f - n);
        m[15] = 1;
        break;
    }
    case ZemSceneObjectSubType_FisheyeCamera:
        std::memset(m, 0, sizeof r->projectionMatrix);
        ZemSceneRenderer_generateFisheyeProjectionMatrix(r, camera, aspect);
        break;
    // An unknown type leaves the previous projection matrix in place, while the inverse camera
    // matrix below is still updated.
    default: ZemUserLog("Unknown type %d", int(type)); break;
    }
    float cameraMatrix[16];
    ZemTransform_getMatrix(ZemSceneObject_getTransform(camera), cameraMatrix);
    ZemTransform_invertMatrix4x4(cameraMatrix, r->cameraMatrixInverse);
}

extern "C" {

ZemSceneRenderer ZemSceneRenderer_make(float backingScaleFactor)
{
    auto *r = new ZemSceneRendererInternal;
    r->backingScaleFactor = backingScaleFactor;
    r->camera = ZemSceneObject_makeDefaultCamera();
    ZemRetain(r->camera);
    bool made = zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        ZemSceneRenderer_initVignette(r, cgl_ctx);
        glGenRenderbuffers(1, &r->multisampleColorRenderbuffer);
        glGenRenderbuffers(1, &r->multisampleDepthRenderbuffer);
        glGenFramebuffers(1, &r->renderFramebuffer);
        glGenFramebuffers(1, &r->resolveFramebuffer);
    });
    // The value is not registered with the heap yet, so nothing else would clean up: the camera's
    // reference and the record are dropped by hand.
    if (!made) {
        ZemRelease(r->camera);
        delete r;
        return nullptr;
    }
    ZemRegisterF(r, ZemSceneRenderer_destroy, "library/ZemSceneRenderer", __LINE__, "ZemSceneRenderer_make",
                 "sceneRenderer");
    return r;
}

void ZemSceneRenderer_destroy(void *pointer)
{
    auto *r = static_cast<ZemSceneRendererInternal *>(pointer);
    // The context lock first, then the renderer's, as every render takes them.
    zem::glPerform([&](ZemGlContextObj cgl_ctx) {
        // The guard ends with the lambda, so the mutex is unlocked again before the record that
        // contains it is deleted.
        std::lock_guard<std::mutex> guard(r->lock);
        if (r->hasRenderedRootSceneObject) {
            ZemSceneRenderer_cleanupRenderLists(r);
            ZemSceneRenderer_cleanupMeshShaderItems(r);
        }
        if (r->vignetteRecord.vertexArray)
            glDeleteVertexArrays(1, &r->vignetteRecord.vertexArray);
        glDeleteRenderbuffers(1, &r->multisampleColorRenderbuffer);
        glDeleteRenderbuffers(1, &r->multisampleDepthRenderbuffer);
        glDeleteFramebuffers(1, &r->renderFramebuffer);
        glDeleteFramebuffers(1, &r->resolveFramebuffer);
    });
    ZemRelease(r->rootSceneObject);
    ZemRelease(r->renderedRootSceneObject);
    ZemRelease(r->pointLights);
    ZemRelease(r->spotLights);
    ZemRelease(r->textShader);
    ZemRelease(r->cameraName);
    ZemRelease(r->camera);
    ZemRelease(r->vignetteShader);
    ZemRelease(r->vignetteObject);
    delete r;
}

void ZemSceneRenderer_setRootSceneObject(ZemSceneRenderer r, ZemSceneObject root)
{
    if (!r)
        return;
    replaceRetained(r, r->rootSceneObject, root, [&] {
        r->hasRootSceneObject = true;
        r->sceneChanged = true;
    });
}

ZemSceneObject ZemSceneRenderer_getRootSceneObject(ZemSceneRenderer r, bool *isValid)
{
    // Cleared before the null check, so a null renderer also reports false.
    if (isValid)
        *isValid = false;
    if (!r)
        return nullptr;
    // Read under the lock: a rebuild on another thread replaces (and releases) it.
    std::lock_guard<std::mutex> guard(r->lock);
    if (isValid)
        *isValid = r->hasRenderedRootSceneObject;
    return r->renderedRootSceneObject;
}

void ZemSceneRenderer_setCameraName(ZemSceneRenderer r, ZemText cameraName, uint64_t stereoEyeFlag)
{
    if (!r)
        return;
    replaceRetained(r, r->cameraName, cameraName, [&] { r->stereoEyeFlag = stereoEyeFlag; });
}

void ZemSceneRenderer_regenerateProjectionMatrix(ZemSceneRenderer r, unsigned int width, unsigned int height)
{
    if (!r)
        return;
    // Held across all the steps, because the two helpers read and write renderer fields without
    // locking; the mutex is not re-entrant, so they must not take it themselves.
    std::lock_guard<std::mutex> guard(r->lock);
    r->viewportWidth = width;
    r->viewportHeight = height;
    ZemSceneRenderer_chooseCamera(r);
    ZemSceneRenderer_computeProjection(r);
}

void ZemSceneRenderer_getMatrices(ZemSceneRenderer r, float *projectionMatrix, float *cameraMatrixInverse)
{
    if (!r)
        return;
    // One lock spans both copies, so the two matrices come from the same projection.
    std::lock_guard<std::mutex> guard(r->lock);
    if (projectionMatrix)
        std::memcpy(projectionMatrix, r->projectionMatrix, sizeof r->projectionMatrix);
    if (cameraMatrixInverse)
        std::memcpy(cameraMatrixInverse, r->cameraMatrixInverse, sizeof r->cameraMatrixInverse);
}

}  // extern "C"
