// Scene renderer: the fisheye projection and the vignette drawn over a fisheye frame.
//
// The projection is equidistant: a point seen at angle a from the view axis lands at
// a / (half the field of view) of the half-width from the centre, so the field of view's rim
// touches the left and right edges. The vertex stage (ZemGlslProjection.glsl) reads the x
// and y scales from elements 0 and 5 and maps the distance from the camera to depth with
// elements 10 and 14.
//
// The vignette is black, circular in pixels and centred; radii are in units of the frame's
// width. Its outer radius is half the camera's vignette width (a width of 1 is the circle
// that touches the left and right edges, where the field of view ends); its inner radius,
// where darkening starts, is the outer one times the sharpness (sharpness 1: a hard edge).
#include "library/ZemSceneRenderer_internal.h"

#include "platform/ZemHeap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace {

const char *vignetteFragmentSource = R"(#version 120
uniform vec2 viewportSize;
uniform float innerRadius;
uniform float outerRadius;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	vec2 c = fragmentTextureCoordinate;
	c.y = (c.y - 0.5) * viewportSize.y / viewportSize.x + 0.5;
	float d = distance(c, vec2(0.5, 0.5));
	gl_FragColor = vec4(0.0, 0.0, 0.0, smoothstep(innerRadius, outerRadius, d));
}
)";

const float identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void ZemSceneRenderer_initVignette(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx)
{
    r->vignetteShader = ZemShader_make("Fisheye Vignette Shader");
    ZemShader_addSource(r->vignetteShader, ZemMesh_IndividualTriangles, nullptr, nullptr, vignetteFragmentSource);
    ZemRetain(r->vignetteShader);
    // The unit quad scaled to 2 x 2 covers clip space from -1 to 1 when drawn with identity
    // matrices; its texture coordinates run from 0 to 1 across it.
    r->vignetteObject = ZemSceneObject_makeQuad(r->vignetteShader, ZemPoint3d{0, 0, 0}, ZemPoint3d{0, 0, 0}, 2, 2);
    ZemRetain(r->vignetteObject);
}

void ZemSceneRenderer_generateFisheyeProjectionMatrix(ZemSceneRendererInternal *r, ZemSceneObject camera, float aspect)
{
    float n = ZemSceneObject_getCameraDistanceMin(camera);
    float f = ZemSceneObject_getCameraDistanceMax(camera);
    float halfField = ZemSceneObject_getCameraFieldOfView(camera) * 3.1415927f / 180.f * 0.5f;
    halfField = std::max(halfField, 1e-6f);
    float *m = r->projectionMatrix;
    m[0] = 1.f / halfField;
    m[5] = aspect / halfField;
    m[10] = f > n ? 2.f / (f - n) : 0.f;
    m[14] = f > n ? -(f + n) / (f - n) : 0.f;
    m[15] = 1;
}

void ZemSceneRenderer_drawVignette(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx)
{
    if (!r->vignetteObject || !r->viewportWidth)
        return;
    if (!r->vignetteRecord.vertexArray &&
        !ZemSceneRenderer_uploadSceneObject(r, cgl_ctx, r->vignetteObject, &r->vignetteRecord, false))
        return;
    ZemMesh mesh = ZemSceneObject_getMesh(r->vignetteObject);
    ZemGlProgram program;
    if (!ZemShader_activate(r->vignetteShader, ZemMesh_IndividualTriangles, cgl_ctx, &program)) {
        ZemUserLog("Shader activation failed.");
        return;
    }
    float modelview[16];
    ZemTransform_getMatrix(ZemSceneObject_getTransform(r->vignetteObject), modelview);
    auto matrix = [&](const char *name, const float *m) {
        int l = ZemGlProgram_getUniformLocation(program, name);
        if (l != -1)
            glUniformMatrix4fv(l, 1, GL_FALSE, m);
    };
    auto real = [&](const char *name, float value) {
        int l = ZemGlProgram_getUniformLocation(program, name);
        if (l != -1)
            glUniform1f(l, value);
    };
    matrix("projectionMatrix", identityMatrix);
    matrix("cameraMatrixInverse", identityMatrix);
    matrix("modelviewMatrix", modelview);
    int fisheye = ZemGlProgram_getUniformLocation(program, "useFisheyeProjection");
    if (fisheye != -1)
        glUniform1i(fisheye, 0);
    int size = ZemGlProgram_getUniformLocation(program, "viewportSize");
    if (size != -1)
        glUniform2f(size, float(r->viewportWidth), float(r->viewportHeight));
    float outer = std::max(ZemSceneObject_getCameraVignetteWidth(r->camera) * 0.5f, 1e-4f);
    float sharpness = std::clamp(ZemSceneObject_getCameraVignetteSharpness(r->camera), 0.f, 1.f);
    float inner = std::min(outer * sharpness, outer - 1e-4f);
    real("innerRadius", inner);
    real("outerRadius", outer);
    // The overlay neither tests nor writes depth, and is never culled.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(r->vignetteRecord.vertexArray);
    unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
    unsigned long normalOffset = 0, textureCoordinateOffset = 0, colourOffset = 0;
    ZemMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset, &colourOffset,
                          &elementCount, &elementBuffer);
    GLsizei n = GLsizei(ZemMesh_getCompleteElementCount(mesh));
    if (elementCount)
        glDrawElements(ZemMesh_getGlMode(mesh), n, GL_UNSIGNED_INT, nullptr);
    else if (vertexCount)
        glDrawArrays(ZemMesh_getGlMode(mesh), 0, n);
    glBindVertexArray(0);
    ZemShader_deactivate(r->vignetteShader, ZemMesh_IndividualTriangles, cgl_ctx);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
