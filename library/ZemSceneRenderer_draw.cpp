// Scene renderer: turning the tree into render lists (the upload) and drawing them.
#include "library/ZemSceneRenderer_internal.h"

#include "library/ZemImageTextCache.h"
#include "library/ZemSceneText.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "type/ZemSceneObjectPath.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

namespace {

const float identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool isDrawableText(ZemSceneObject object)
{
    ZemText text = ZemSceneObject_getText(object);
    return ZemSceneObject_getType(object) == ZemSceneObjectSubType_Text && text && *text;
}

// ---- cached GL state ----

void setCapability(GLenum capability, bool wanted, bool &cached)
{
    if (cached == wanted)
        return;
    if (wanted)
        glEnable(capability);
    else
        glDisable(capability);
    cached = wanted;
}

void setDepthMask(ZemSceneRendererGlState &gl, bool wanted)
{
    if (gl.depthMask == wanted)
        return;
    glDepthMask(wanted ? GL_TRUE : GL_FALSE);
    gl.depthMask = wanted;
}

void setBlendFunction(ZemSceneRendererGlState &gl, int sourceRgb, int destinationRgb, int sourceAlpha,
                      int destinationAlpha)
{
    if (gl.blendSourceRgb == sourceRgb && gl.blendDestinationRgb == destinationRgb &&
        gl.blendSourceAlpha == sourceAlpha && gl.blendDestinationAlpha == destinationAlpha)
        return;
    glBlendFuncSeparate(GLenum(sourceRgb), GLenum(destinationRgb), GLenum(sourceAlpha), GLenum(destinationAlpha));
    gl.blendSourceRgb = sourceRgb;
    gl.blendDestinationRgb = destinationRgb;
    gl.blendSourceAlpha = sourceAlpha;
    gl.blendDestinationAlpha = destinationAlpha;
}

void setBlendEquation(ZemSceneRendererGlState &gl, int rgb, int alpha)
{
    if (gl.blendEquationRgb == rgb && gl.blendEquationAlpha == alpha)
        return;
    glBlendEquationSeparate(GLenum(rgb), GLenum(alpha));
    gl.blendEquationRgb = rgb;
    gl.blendEquationAlpha = alpha;
}

void setCullFaceMode(ZemSceneRendererGlState &gl, int mode)
{
    if (gl.cullFaceMode == mode)
        return;
    glCullFace(GLenum(mode));
    gl.cullFaceMode = mode;
}

/// Puts the context into the reset state outright: other GL users of the shared context
/// (image filters, copies) may have left it elsewhere, and the cache must tell the truth.
void forceResetState(ZemSceneRendererGlState &gl)
{
    gl = ZemSceneRenderer_resetGlState();
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_ALPHA_TO_ONE);
}

/// Returns the context to the reset state, changing only what the cache says differs.
void restoreResetState(ZemSceneRendererGlState &gl)
{
    const ZemSceneRendererGlState reset = ZemSceneRenderer_resetGlState();
    setDepthMask(gl, reset.depthMask);
    setCapability(GL_DEPTH_TEST, reset.depthTest, gl.depthTest);
    setCapability(GL_CULL_FACE, reset.cullFace, gl.cullFace);
    setCullFaceMode(gl, reset.cullFaceMode);
    setBlendFunction(gl, reset.blendSourceRgb, reset.blendDestinationRgb, reset.blendSourceAlpha,
                     reset.blendDestinationAlpha);
    setBlendEquation(gl, reset.blendEquationRgb, reset.blendEquationAlpha);
    setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, reset.sampleAlphaToCoverage, gl.sampleAlphaToCoverage);
    setCapability(GL_SAMPLE_ALPHA_TO_ONE, reset.sampleAlphaToOne, gl.sampleAlphaToOne);
}

/// Blend factors (source RGB, destination RGB, source alpha, destination alpha) and
/// equations (RGB, alpha) of the modes the renderer blends itself. Other modes keep the
/// factors the previous object set.
struct BlendRow {
    ZemBlendMode mode;
    int factors[4];
    int equations[2];
};
const BlendRow blendTable[] = {
    {ZemBlendMode_Normal, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_FUNC_ADD, GL_FUNC_ADD}},
    {ZemBlendMode_Multiply,
     {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
     {GL_FUNC_ADD, GL_FUNC_ADD}},
    {ZemBlendMode_DarkerComponents, {GL_ONE, GL_ONE, GL_ONE, GL_ONE}, {GL_MIN, GL_FUNC_ADD}},
    {ZemBlendMode_LighterComponents, {GL_ZERO, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_MAX, GL_FUNC_ADD}},
    {ZemBlendMode_LinearDodge, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_FUNC_ADD, GL_FUNC_ADD}},
    {ZemBlendMode_Subtract, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD}},
};

void applyBlendMode(ZemSceneRendererGlState &gl, ZemBlendMode mode)
{
    setCapability(GL_DEPTH_TEST, mode == ZemBlendMode_Normal, gl.depthTest);
    for (const BlendRow &row : blendTable)
        if (row.mode == mode) {
            setBlendFunction(gl, row.factors[0], row.factors[1], row.factors[2], row.factors[3]);
            setBlendEquation(gl, row.equations[0], row.equations[1]);
            return;
        }
}

// ---- uniforms ----

struct Uniforms {
    ZemGlProgram program;
    int location(const char *name) const { return ZemGlProgram_getUniformLocation(program, name); }
    void matrix(const char *name, const float *m) const
    {
        int l = location(name);
        if (l != -1)
            glUniformMatrix4fv(l, 1, GL_FALSE, m);
    }
    void integer(const char *name, int value) const
    {
        int l = location(name);
        if (l != -1)
            glUniform1i(l, value);
    }
    void real(const char *name, float value) const
    {
        int l = location(name);
        if (l != -1)
            glUniform1f(l, value);
    }
    void vec2(const char *name, float x, float y) const
    {
        int l = location(name);
        if (l != -1)
            glUniform2f(l, x, y);
    }
    void vec3(const char *name, ZemPoint3d p) const
    {
        int l = location(name);
        if (l != -1)
            glUniform3f(l, p.x, p.y, p.z);
    }
    void colour(const char *name, ZemColor c) const
    {
        int l = location(name);
        if (l != -1)
            glUniform4f(l, float(std::pow(double(c.r), 2.2) * c.a), float(std::pow(double(c.g), 2.2) * c.a),
                        float(std::pow(double(c.b), 2.2) * c.a), c.a);
    }
};

/// The uniform name of one field of one light: prefix, index and suffix in a 32-byte buffer.
/// Indices stay below the light cap, so the longest name ("spotLights[31].sharpness") fits.
static_assert(ZemSceneRenderer_maximumLightCount <= 255, "light indices must fit the uniform name buffer");
void ZemSceneRenderer_addUniformSuffix(char (&buffer)[32], const char *prefix, uint8_t index, const char *suffix)
{
    std::snprintf(buffer, sizeof buffer, "%s%u%s", prefix, unsigned(index), suffix);
}

void setLightUniforms(const Uniforms &u, ZemList_ZemSceneObject lights, bool spot)
{
    const char *countName = spot ? "spotLightCount" : "pointLightCount";
    const char *prefix = spot ? "spotLights[" : "pointLights[";
    if (u.location(countName) == -1)
        return;
    // The shaders' light arrays hold 32 lights; more would write past them.
    uint64_t count = std::min(ZemListGetCount_ZemSceneObject(lights), ZemSceneRenderer_maximumLightCount);
    u.integer(countName, int(count));
    char name[32];
    for (uint8_t i = 0; i < count; ++i) {
        ZemSceneObject light = ZemListGetValue_ZemSceneObject(lights, uint64_t(i) + 1);
        ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].color");
        u.colour(name, ZemSceneObject_getLightColor(light));
        ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].brightness");
        u.real(name, float(std::pow(double(ZemSceneObject_getLightBrightness(light)), 2.2)));
        ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].position");
        u.vec3(name, ZemSceneObject_getTranslation(light));
        if (spot) {
            ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].direction");
            u.vec3(name, ZemTransform_getDirection(ZemSceneObject_getTransform(light)));
            ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].cone");
            u.real(name, ZemSceneObject_getLightCone(light));
        }
        ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].range");
        u.real(name, ZemSceneObject_getLightRange(light));
        ZemSceneRenderer_addUniformSuffix(name, prefix, i, "].sharpness");
        u.real(name, ZemSceneObject_getLightSharpness(light));
    }
}

ZemPoint2d firstVertex(ZemMesh mesh)
{
    unsigned int vertexCount = 0;
    float *positions = nullptr;
    ZemMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!vertexCount || !positions)
        return ZemPoint2d{0, 0};
    return ZemPoint2d{positions[0], positions[1]};
}

void freeRecord(ZemSceneRendererInternal_object *record)
{
    if (!record)
        return;
    ZemRelease(record->overrideShader);
    delete record;
}

/// Checks, in debug runs, that the vertex data the bound vertex array points at lies inside
/// the mesh's buffers; every finding is logged.
void ZemSceneRenderer_checkDataBounds(ZemGlContextObj cgl_ctx, ZemMesh mesh, int positionAttribute)
{
    GLuint attribute = GLuint(positionAttribute);
    GLint enabled = 0;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    if (!enabled) {
        ZemUserLog("Error: Vertex attrib array isn't enabled.");
        return;
    }
    unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
    unsigned long normalOffset = 0, textureCoordinateOffset = 0, colourOffset = 0;
    ZemMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset, &colourOffset,
                          &elementCount, &elementBuffer);
    GLint binding = 0;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &binding);
    if (GLuint(binding) != combinedBuffer)
        ZemUserLog("Error: GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING (%d) doesn't match submesh's VBO (%d).", binding,
                   int(combinedBuffer));
    GLint arrayBinding = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBinding);
    if (arrayBinding)
        ZemUserLog("Error: GL_ARRAY_BUFFER_BINDING is %d (it should probably be 0, since we're using a VAO).",
                   arrayBinding);
    GLint elementBinding = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBinding);
    if (elementCount && !elementBinding)
        ZemUserLog("Error: GL_ELEMENT_ARRAY_BUFFER_BINDING is 0 (it should be nonzero, since we're trying to draw "
                   "elements).");
    GLint combinedBufferSize = 0;
    glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &combinedBufferSize);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (combinedBufferSize < 4)
        ZemUserLog("Error: combinedBuffer is unrealistically small (%d bytes).", combinedBufferSize);
    GLint stride = 0, components = 0, type = 0;
    void *pointer = nullptr;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
    glGetVertexAttribPointerv(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    if (type != GL_FLOAT && type != GL_UNSIGNED_INT) {
        char *name = ZemGl_stringForConstant(unsigned(type));
        ZemUserLog("Error: Unknown combinedBuffer type %s.", name);
        std::free(name);
        return;
    }
    const long bytesPerComponent = 4;
    if (!stride)
        stride = GLint(components * bytesPerComponent);
    long smallest = 0, largest = long(vertexCount) - 1;
    if (elementCount) {
        GLint elementBufferSize = 0;
        glBindBuffer(GL_ARRAY_BUFFER, elementBuffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &elementBufferSize);
        if (long(elementBufferSize) != long(elementCount) * 4)
            ZemUserLog("Error: elementBufferSize doesn't match elementCount.");
        std::vector<GLuint> elements(size_t(std::max(elementBufferSize, 0)) / 4);
        if (!elements.empty())
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(elements.size() * 4), elements.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (!elements.empty()) {
            auto [low, high] = std::minmax_element(elements.begin(), elements.end());
            smallest = long(*low), largest = long(*high);
        }
    }
    long offset = long(reinterpret_cast<uintptr_t>(pointer));
    long start = offset + smallest * stride;
    long end = offset + largest * stride + components * bytesPerComponent;
    if (start < 0)
        ZemUserLog("Error: start < 0");
    if (end < 0)
        ZemUserLog("Error: end < 0");
    if (start > end)
        ZemUserLog("Error: start > end");
    if (end > combinedBufferSize)
        ZemUserLog("Error: end > combinedBufferSize");
    ZemGlCheckError(cgl_ctx);
}

}  // namespace

bool ZemSceneRenderer_uploadSceneObject(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, ZemSceneObject object,
                                        ZemSceneRendererInternal_object *record, bool cache)
{
    ZemRelease(record->overrideShader);
    record->overrideShader = nullptr;
    record->isText = false;
    if (isDrawableText(object)) {
        record->isText = true;
        if (!r->textShader) {
            r->textShader = ZemShader_makeUnlitImageShader(nullptr, 1);
            ZemRetain(r->textShader);
        }
        record->overrideShader = r->textShader;
        ZemRetain(record->overrideShader);
    }
    ZemShader shader = record->overrideShader ? record->overrideShader : ZemSceneObject_getShader(object);
    ZemMesh mesh = ZemSceneObject_getMesh(object);
    if (!shader || !mesh)
        return false;
    int position = -1, normal = -1, textureCoordinate = -1, colour = -1;
    if (!ZemShader_getAttributeLocations(shader, ZemMesh_getElementAssemblyMethod(mesh), cgl_ctx, &position, &normal,
                                         &textureCoordinate, &colour))
        ZemUserLog("Error: Couldn't fetch the shader's attribute locations.");
    unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
    unsigned long normalOffset = 0, textureCoordinateOffset = 0, colourOffset = 0;
    ZemMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset, &colourOffset,
                          &elementCount, &elementBuffer);
    const ZemSceneRendererVertexArrayKey key{mesh,         combinedBuffer,           elementBuffer,
                                             normalOffset, textureCoordinateOffset, colourOffset,
                                             position,     normal,                   textureCoordinate,
                                             colour};
    if (cache) {
        auto known = r->meshShaderVertexArrays.find(key);
        if (known != r->meshShaderVertexArrays.end()) {
            record->vertexArray = known->second;
            return true;
        }
        // Made for the previous tree and still right: taken over.
        auto kept = r->previousVertexArrays.find(key);
        if (kept != r->previousVertexArrays.end()) {
            record->vertexArray = kept->second;
            r->meshShaderVertexArrays.emplace(key, kept->second);
            r->previousVertexArrays.erase(kept);
            return true;
        }
    }
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
    if (position >= 0) {
        glEnableVertexAttribArray(GLuint(position));
        glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    }
    auto attribute = [](int location, unsigned long offset, int components) {
        if (!offset || location < 0)
            return;
        glEnableVertexAttribArray(GLuint(location));
        glVertexAttribPointer(GLuint(location), components, GL_FLOAT, GL_FALSE, components * 4,
                              reinterpret_cast<const void *>(offset));
    };
    attribute(normal, normalOffset, 3);
    attribute(textureCoordinate, textureCoordinateOffset, 2);
    attribute(colour, colourOffset, 4);
    if (elementCount)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    record->vertexArray = vertexArray;
    if (cache)
        r->meshShaderVertexArrays[key] = vertexArray;
    return true;
}

void ZemSceneRenderer_cleanupRenderLists(ZemSceneRendererInternal *r)
{
    for (auto *list : {&r->opaqueObjects, &r->blendedObjects}) {
        for (ZemSceneRenderer_TreeRenderState &entry : *list)
            freeRecord(entry.sceneObjectInternal);
        list->clear();
    }
}

void ZemSceneRenderer_cleanupMeshShaderItems(ZemSceneRendererInternal *r)
{
    for (auto &item : r->meshShaderVertexArrays)
        glDeleteVertexArrays(1, &item.second);
    r->meshShaderVertexArrays.clear();
}

namespace {

void uploadSceneObjects(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx)
{
    // The previous root is released once the new lists are built: until then it keeps the
    // meshes its vertex arrays were made for alive, so that a mesh found again is that mesh.
    ZemSceneObject previousRoot = nullptr;
    if (r->hasRenderedRootSceneObject) {
        ZemSceneRenderer_cleanupRenderLists(r);
        r->previousVertexArrays.swap(r->meshShaderVertexArrays);
        previousRoot = r->renderedRootSceneObject;
        ZemRelease(r->pointLights);
        ZemRelease(r->spotLights);
        r->renderedRootSceneObject = nullptr;
        r->pointLights = r->spotLights = nullptr;
    }
    r->renderedRootSceneObject = r->rootSceneObject;
    ZemRetain(r->renderedRootSceneObject);
    r->hasRenderedRootSceneObject = true;
    r->renderListsBuiltWithDepth = r->renderingWithDepth;
    ZemSceneRenderer_chooseCamera(r);
    ZemPoint3d cameraPosition = ZemSceneObject_getTranslation(r->camera);

    // Depth first, pre-order, children in list order: each object before its children.
    // A group that holds one of its own ancestors is not entered again there (the ways down
    // keep every group entered), so a tree that contains itself is drawn once through each of
    // its objects' places instead of going round.
    struct Work {
        ZemSceneObject object;
        float parentMatrix[16];
        unsigned int depth;
        int64_t place;  ///< the parent's place in the ways down
    };
    std::deque<Work> work;
    zem::scene::WaysDown ways;
    if (r->renderedRootSceneObject) {
        Work first{r->renderedRootSceneObject, {}, 0, zem::scene::WaysDown::top};
        std::memcpy(first.parentMatrix, identityMatrix, sizeof identityMatrix);
        work.push_back(first);
    }
    bool reportedDepth = false, reportedRound = false;
    while (!work.empty()) {
        Work item = work.front();
        work.pop_front();
        ZemSceneRenderer_TreeRenderState entry;
        entry.sceneObject = item.object;
        float local[16];
        ZemTransform_getMatrix(ZemSceneObject_getTransform(item.object), local);
        ZemTransform_multiplyMatrices4x4(local, item.parentMatrix, entry.modelviewMatrix);
        entry.sceneObjectInternal = new ZemSceneRendererInternal_object;
        if (ZemSceneRenderer_uploadSceneObject(r, cgl_ctx, item.object, entry.sceneObjectInternal, true)) {
            bool opaque = !r->renderingWithDepth || ZemShader_isOpaque(ZemSceneObject_getShader(item.object));
            (opaque ? r->opaqueObjects : r->blendedObjects).push_back(entry);
        } else {
            freeRecord(entry.sceneObjectInternal);
        }
        ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(item.object);
        uint64_t count = ZemListGetCount_ZemSceneObject(children);
        if (count && item.depth + 1 >= ZemSceneObject_maximumDepth) {
            if (!reportedDepth)
                ZemUserLog("Error: the scene is deeper than %d levels (does a group contain itself?); the rest is "
                           "not drawn.",
                           ZemSceneObject_maximumDepth);
            reportedDepth = true;
            continue;
        }
        ZemSceneObject *items = ZemListGetData_ZemSceneObject(children);
        const int64_t place = count ? ways.enter(item.object, item.place) : item.place;
        for (uint64_t i = count; i-- > 0;) {
            // A null child (a layer made from no image) is skipped; its siblings are drawn.
            if (!items[i])
                continue;
            if (ZemListGetCount_ZemSceneObject(ZemSceneObject_getChildObjects(items[i])) &&
                ways.contains(place, items[i])) {
                if (!reportedRound)
                    ZemUserLog("Error: the scene contains itself (a group holds one of its own ancestors); it is "
                               "drawn once there.");
                reportedRound = true;
                continue;
            }
            Work child{items[i], {}, item.depth + 1, place};
            std::memcpy(child.parentMatrix, entry.modelviewMatrix, sizeof entry.modelviewMatrix);
            work.push_front(child);
        }
    }

    if (r->renderingWithDepth) {
        auto distance = [&](const ZemSceneRenderer_TreeRenderState &e) {
            return ZemPoint3d_distance(ZemPoint3d{e.modelviewMatrix[12], e.modelviewMatrix[13], e.modelviewMatrix[14]},
                                       cameraPosition);
        };
        std::stable_sort(r->opaqueObjects.begin(), r->opaqueObjects.end(),
                         [&](const auto &a, const auto &b) { return distance(a) < distance(b); });
        std::stable_sort(r->blendedObjects.begin(), r->blendedObjects.end(),
                         [&](const auto &a, const auto &b) { return distance(a) > distance(b); });
    }

    ZemSceneObject_findLights(r->renderedRootSceneObject, &r->ambientColor, &r->ambientBrightness, &r->pointLights,
                              &r->spotLights);
    ZemRetain(r->pointLights);
    ZemRetain(r->spotLights);
    r->sceneChanged = false;

    for (auto &item : r->previousVertexArrays)
        glDeleteVertexArrays(1, &item.second);
    r->previousVertexArrays.clear();
    ZemRelease(previousRoot);
}

/// The faces a draw of the mesh by the shader culls (GL_BACK or GL_FRONT), or 0: a
/// transparent shader culls none.
unsigned int culledFaces(ZemShader shader, ZemMesh mesh)
{
    return shader->isTransparent ? 0 : ZemMesh_getFaceCullingGL(mesh);
}

}  // namespace

bool ZemSceneRenderer_drawSceneObject(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx,
                                      const ZemSceneRenderer_TreeRenderState &entry, ZemShader replacement)
{
    ZemSceneObject object = entry.sceneObject;
    ZemSceneRendererInternal_object *record = entry.sceneObjectInternal;
    float modelview[16];
    std::memcpy(modelview, entry.modelviewMatrix, sizeof modelview);
    bool billboard = ZemSceneObject_isRealSize(object) || record->isText;
    ZemShader shader =
        replacement ? replacement : record->overrideShader ? record->overrideShader : ZemSceneObject_getShader(object);
    if (!shader)
        return false;

    if (record->isText && isDrawableText(object)) {
        float wrapWidth = ZemSceneObject_getTextWrapWidth(object);
        ZemFont font = ZemSceneObject_getTextFont(object);
        float verticalScale = 1, rotation = 0;
        if (ZemSceneObject_shouldTextScaleWithScene(object)) {
            double k = double(r->viewportWidth) / (double(ZemGraphicsWindowDefaultWidth) * r->backingScaleFactor);
            ZemTransform decomposed = ZemTransform_makeFromMatrix4x4(modelview);
            font.pointSize *= k * decomposed.scale.x;
            wrapWidth *= float(k * decomposed.scale.x);
            verticalScale = decomposed.scale.x ? decomposed.scale.y / decomposed.scale.x : 1;
            rotation = ZemTransform_getEuler(decomposed).z;
        }
        ZemImage textImage = ZemImage_makeText(ZemSceneObject_getText(object), font, r->backingScaleFactor,
                                               verticalScale, rotation, wrapWidth, nullptr);
        // Moves the text so that its anchor point lies on the object's origin.
        ZemPoint2d offset = ZemSceneText_getAnchorOffset(object, int(r->viewportWidth), int(r->backingScaleFactor),
                                                         verticalScale, rotation);
        modelview[12] += offset.x;
        modelview[13] += offset.y;
        ZemShader_setUniform_ZemImage(shader, "texture", textImage);
    }

    ZemMesh mesh = ZemSceneObject_getMesh(object);
    if (!mesh)
        return false;
    ZemImage billboardImage = ZemShader_getUniform_ZemImage(shader, "texture");
    if (billboard && !billboardImage)
        return false;

    ZemMesh_ElementAssemblyMethod method = ZemMesh_getElementAssemblyMethod(mesh);
    const bool debug = ZemIsDebugEnabled();
    int positionAttribute = -1;
    if (debug &&
        (!ZemShader_getAttributeLocations(shader, method, cgl_ctx, &positionAttribute, nullptr, nullptr, nullptr) ||
         positionAttribute < 0)) {
        ZemUserLog("Error: Couldn't fetch the 'position' attribute, needed to check data bounds.");
        positionAttribute = -1;
    }
    Uniforms u;
    if (!ZemShader_activate(shader, method, cgl_ctx, &u.program)) {
        ZemUserLog("Shader activation failed.");
        return false;
    }
    bool fisheye = ZemSceneObject_getType(r->camera) == ZemSceneObjectSubType_FisheyeCamera;
    u.matrix("projectionMatrix", r->projectionMatrix);
    u.integer("useFisheyeProjection", fisheye ? 1 : 0);
    if (billboard) {
        float matrix[16];
        ZemTransform_getBillboardMatrix(billboardImage->pixelsWide, billboardImage->pixelsHigh,
                                        billboardImage->scaleFactor, ZemSceneObject_shouldPreservePhysicalSize(object),
                                        modelview[12], modelview[13], int64_t(r->viewportWidth),
                                        int64_t(r->viewportHeight), r->backingScaleFactor, firstVertex(mesh), matrix);
        u.matrix("modelviewMatrix", matrix);
    } else {
        u.matrix("modelviewMatrix", modelview);
    }
    u.matrix("cameraMatrixInverse", r->cameraMatrixInverse);
    u.vec3("cameraPosition", ZemSceneObject_getTranslation(r->camera));
    u.real("aspectRatio", r->viewportHeight ? float(r->viewportWidth) / float(r->viewportHeight) : 0.f);
    u.vec2("viewportSize", float(r->viewportWidth), float(r->viewportHeight));
    u.colour("ambientColor", r->ambientColor);
    u.real("ambientBrightness", float(std::pow(double(r->ambientBrightness), 2.2)));
    setLightUniforms(u, r->pointLights, false);
    setLightUniforms(u, r->spotLights, true);

    ZemSceneRendererGlState &gl = r->gl;
    setDepthMask(gl, !shader->isTransparent);
    setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, shader->alphaToCoverage, gl.sampleAlphaToCoverage);
    setCapability(GL_SAMPLE_ALPHA_TO_ONE, shader->alphaToCoverage, gl.sampleAlphaToOne);
    applyBlendMode(gl, ZemSceneObject_getBlendMode(object));

    glBindVertexArray(record->vertexArray);
    unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
    unsigned long normalOffset = 0, textureCoordinateOffset = 0, colourOffset = 0;
    ZemMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset, &colourOffset,
                          &elementCount, &elementBuffer);
    u.integer("hasTextureCoordinates", textureCoordinateOffset ? 1 : 0);
    u.integer("hasVertexColors", colourOffset ? 1 : 0);
    u.real("primitiveHalfSize", float(ZemMesh_getPrimitiveSize(mesh) * 0.5));

    const unsigned int cullMode = culledFaces(shader, mesh);
    setCapability(GL_CULL_FACE, cullMode != 0, gl.cullFace);
    if (cullMode)
        setCullFaceMode(gl, int(cullMode));

    if (debug && positionAttribute >= 0) {
        ZemGlCheckError(cgl_ctx);
        ZemSceneRenderer_checkDataBounds(cgl_ctx, mesh, positionAttribute);
    }
    GLsizei n = GLsizei(ZemMesh_getCompleteElementCount(mesh));
    GLenum mode = ZemMesh_getGlMode(mesh);
    // The replacement writes what blending over the cleared target would give.
    if (replacement)
        glDisable(GL_BLEND);
    bool drew = false;
    if (elementCount) {
        glDrawElements(mode, n, GL_UNSIGNED_INT, nullptr);
        drew = true;
    } else if (vertexCount) {
        glDrawArrays(mode, 0, n);
        drew = true;
    }
    if (replacement)
        glEnable(GL_BLEND);
    glBindVertexArray(0);
    ZemShader_deactivate(shader, method, cgl_ctx);
    return drew;
}

namespace {

/// Rebuilds the render lists when the tree changed since they were built. The lists are
/// sorted and split only when rendering with depth: a change of that rebuilds them as a
/// change of root does.
void prepareLists(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx)
{
    if (r->sceneChanged || (r->hasRenderedRootSceneObject && r->renderListsBuiltWithDepth != r->renderingWithDepth))
        uploadSceneObjects(r, cgl_ctx);
}

/// Multiplies the column-major 4x4 matrix by the column vector.
void transform(const float *m, const double (&v)[4], double (&out)[4])
{
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
}

/// Which side of the line through a and b the point c lies on (positive: left).
double side(const double *a, const double *b, const double *c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

/// Where on the target, in normalised device coordinates, an upright rectangle lies.
struct UprightRectangle {
    bool found = false;
    double left = 0, bottom = 0, right = 0, top = 0;
};

/// The rectangle whose corners the four points are, when its sides run along the axes (to
/// well under a pixel), drawn in by the corners that lie a hair inside; not found otherwise.
UprightRectangle uprightRectangleOf(const double *const (&corner)[4])
{
    const double near = 1e-6;
    double minX = corner[0][0], maxX = minX, minY = corner[0][1], maxY = minY;
    for (const double *c : corner) {
        minX = std::min(minX, c[0]), maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]), maxY = std::max(maxY, c[1]);
    }
    if (!(maxX - minX > near && maxY - minY > near))
        return {};
    UprightRectangle rect{true, minX, minY, maxX, maxY};
    int seen = 0;  // each corner once: left or right, bottom or top
    for (const double *c : corner) {
        const bool atLeft = c[0] - minX < near, atRight = maxX - c[0] < near;
        const bool atBottom = c[1] - minY < near, atTop = maxY - c[1] < near;
        if (atLeft == atRight || atBottom == atTop)
            return {};
        seen |= 1 << (int(atRight) * 2 + int(atTop));
        if (atLeft)
            rect.left = std::max(rect.left, c[0]);
        else
            rect.right = std::min(rect.right, c[0]);
        if (atBottom)
            rect.bottom = std::max(rect.bottom, c[1]);
        else
            rect.top = std::min(rect.top, c[1]);
    }
    if (seen != 15)
        return {};
    return rect;
}

/// Whether no pixel is drawn twice by the entry's mesh: one triangle, or two that share an
/// edge and lie on either side of it (a quad, as every image layer is), all in front of the
/// camera with the current projection. Anything else answers false. A quad whose corners
/// make an upright rectangle gives that rectangle in `covered`: the two triangles draw
/// every pixel in it, unless culling the faces in `cullMode` (0: none) drops one.
bool drawsEachPixelOnce(ZemSceneRendererInternal *r, const ZemSceneRenderer_TreeRenderState &entry, ZemMesh mesh,
                        unsigned int cullMode, UprightRectangle &covered)
{
    covered = UprightRectangle();
    const unsigned long count = ZemMesh_getCompleteElementCount(mesh);
    if (ZemMesh_getGlMode(mesh) != GL_TRIANGLES || (count != 3 && count != 6))
        return false;
    unsigned int vertexCount = 0, elementCount = 0;
    float *positions = nullptr;
    unsigned int *elements = nullptr;
    ZemMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, &elementCount, &elements);
    if (!positions || (elementCount ? elementCount < count || !elements : vertexCount < count))
        return false;
    if (count == 3)
        return true;

    unsigned int index[6];
    double point[6][2];
    for (unsigned long i = 0; i < count; ++i) {
        index[i] = elementCount ? elements[i] : unsigned(i);
        if (index[i] >= vertexCount)
            return false;
        const float *p = positions + 3 * size_t(index[i]);
        const double local[4] = {p[0], p[1], p[2], 1};
        double world[4], eye[4], clip[4];
        transform(entry.modelviewMatrix, local, world);
        transform(r->cameraMatrixInverse, world, eye);
        transform(r->projectionMatrix, eye, clip);
        // In front of the camera the projection keeps straight lines and their sides.
        if (!(clip[3] > 0))
            return false;
        point[i][0] = clip[0] / clip[3];
        point[i][1] = clip[1] / clip[3];
    }
    // The vertices the triangles share (by index or by place) must be two: an edge.
    auto same = [&](int a, int b) {
        return index[a] == index[b] || (point[a][0] == point[b][0] && point[a][1] == point[b][1]);
    };
    int sharedFirst[2], sharedSecond[2], shared = 0;
    int loneFirst = -1, loneSecond = -1;
    for (int a = 0; a < 3; ++a) {
        int match = -1;
        for (int b = 3; b < 6; ++b)
            if (same(a, b)) {
                if (match != -1)
                    return false;
                match = b;
            }
        if (match == -1) {
            if (loneFirst != -1)
                return false;
            loneFirst = a;
        } else {
            if (shared == 2)
                return false;
            sharedFirst[shared] = a;
            sharedSecond[shared++] = match;
        }
    }
    if (shared != 2 || loneFirst == -1)
        return false;
    for (int b = 3; b < 6; ++b)
        if (b != sharedSecond[0] && b != sharedSecond[1])
            loneSecond = b;
    // Clearly on either side: the GPU's rounding of the corners must not fold a sliver over.
    const double *a = point[sharedFirst[0]], *b = point[sharedFirst[1]];
    const double margin = 1e-5 * ((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]));
    const double first = side(a, b, point[loneFirst]), second = side(a, b, point[loneSecond]);
    if (!((first > margin && second < -margin) || (first < -margin && second > margin)))
        return false;
    // Counter-clockwise on the target is the front face.
    const double firstArea = side(point[0], point[1], point[2]), secondArea = side(point[3], point[4], point[5]);
    const bool bothKept = cullMode == 0 || (cullMode == GL_BACK && firstArea > 0 && secondArea > 0) ||
                          (cullMode == GL_FRONT && firstArea < 0 && secondArea < 0);
    const double *const corners[4] = {a, b, point[loneFirst], point[loneSecond]};
    if (bothKept)
        covered = uprightRectangleOf(corners);
    return true;
}

/// The shader with which the first object can be drawn unblended over the cleared target
/// and write what blending it "over" would write there; null when there is none or the
/// first object might draw a pixel twice (blending would then mix its own colours).
ZemShader firstUnblendedShader(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, UprightRectangle &covered)
{
    if (r->renderingWithDepth || r->opaqueObjects.empty())
        return nullptr;
    if (ZemSceneObject_getType(r->camera) == ZemSceneObjectSubType_FisheyeCamera)
        return nullptr;
    const ZemSceneRenderer_TreeRenderState &first = r->opaqueObjects.front();
    ZemSceneObject object = first.sceneObject;
    if (first.sceneObjectInternal->isText || ZemSceneObject_isRealSize(object) ||
        ZemSceneObject_getBlendMode(object) != ZemBlendMode_Normal)
        return nullptr;
    ZemShader shader = ZemSceneObject_getShader(object);
    ZemMesh mesh = ZemSceneObject_getMesh(object);
    const unsigned int cullMode = shader && mesh ? culledFaces(shader, mesh) : 0;
    if (!shader || !mesh || shader->alphaToCoverage ||
        ZemMesh_getElementAssemblyMethod(mesh) != ZemMesh_IndividualTriangles ||
        !drawsEachPixelOnce(r, first, mesh, cullMode, covered))
        return nullptr;
    ZemShader variant = ZemShader_makeReplacingVariant(shader);
    if (!variant)
        return nullptr;
    ZemRetain(variant);
    // The object's vertex array was made for the shader's attribute locations.
    int a[4] = {-1, -1, -1, -1}, b[4] = {-1, -1, -1, -1};
    const uint64_t method = ZemMesh_IndividualTriangles;
    if (!ZemShader_getAttributeLocations(shader, method, cgl_ctx, &a[0], &a[1], &a[2], &a[3]) ||
        !ZemShader_getAttributeLocations(variant, method, cgl_ctx, &b[0], &b[1], &b[2], &b[3]) ||
        !std::equal(a, a + 4, b)) {
        ZemRelease(variant);
        return nullptr;
    }
    return variant;
}

/// Pixels of the framebuffer bound, in window coordinates (origin at the bottom left).
struct PixelBox {
    GLint x = 0, y = 0;
    GLsizei width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

/// Past any framebuffer's edge.
constexpr GLint kFarPixel = 1 << 15;

/// The pixels of the current viewport the rectangle surely covers: those whose centres lie
/// half a pixel or more inside it (the rounding of its corners moves its sides by far less).
/// Empty when there are none, and when the scissor test is on (the caller's scissor then
/// bounds the clear, which is left whole).
PixelBox surelyCoveredPixels(const UprightRectangle &rect)
{
    if (!rect.found || glIsEnabled(GL_SCISSOR_TEST))
        return {};
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Pixel i has its centre at i + 0.5: half a pixel inside the sides from ceil(side) on
    // up to floor(other side), kept within the viewport.
    auto span = [](double lowSide, double highSide, GLint origin, GLint extent, GLint &first, GLsizei &count) {
        const double lowest = std::max(0, origin), highest = std::min(double(origin) + extent, double(kFarPixel));
        const double from = std::clamp(std::ceil(origin + (lowSide + 1) / 2 * extent), lowest, highest);
        const double to = std::clamp(std::floor(origin + (highSide + 1) / 2 * extent), lowest, highest);
        first = GLint(from);
        count = to > from ? GLsizei(to - from) : 0;
    };
    PixelBox box;
    span(rect.left, rect.right, viewport[0], viewport[2], box.x, box.width);
    span(rect.bottom, rect.top, viewport[1], viewport[3], box.y, box.height);
    return box.empty() ? PixelBox() : box;
}

/// Clears each box of the framebuffer bound (the scissor test off before and after, the
/// scissor box kept).
void clearBoxes(std::initializer_list<PixelBox> boxes, GLbitfield mask)
{
    GLint scissor[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glEnable(GL_SCISSOR_TEST);
    for (const PixelBox &box : boxes)
        if (!box.empty()) {
            glScissor(box.x, box.y, box.width, box.height);
            glClear(mask);
        }
    glDisable(GL_SCISSOR_TEST);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}

/// Clears the framebuffer bound but for the box, in up to four strips that reach past its
/// edges.
void clearAround(const PixelBox &box, GLbitfield mask)
{
    const GLint right = box.x + box.width, top = box.y + box.height;
    clearBoxes({{0, 0, box.x, kFarPixel},
                {right, 0, kFarPixel - right, kFarPixel},
                {box.x, 0, box.width, box.y},
                {box.x, top, box.width, kFarPixel - top}},
               mask);
}

constexpr GLbitfield kClearMask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;

/// Draws the lists; `firstUnblended` (may be null) draws the first object, unblended, and
/// `uncleared` is what the clear left for that draw to write (empty: nothing).
void drawLists(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, ZemShader firstUnblended,
               const PixelBox &uncleared)
{
    forceResetState(r->gl);
    ZemSceneRenderer_computeProjection(r);
    bool first = true;
    for (const ZemSceneRenderer_TreeRenderState &entry : r->opaqueObjects) {
        // Should the variant draw nothing (it failed to build), the object's own shader
        // blends it over the target, all of it cleared first.
        if (!(first && firstUnblended && ZemSceneRenderer_drawSceneObject(r, cgl_ctx, entry, firstUnblended))) {
            if (first) {
                r->lastRenderDrewFirstUnblended = false;
                if (!uncleared.empty()) {
                    clearBoxes({uncleared}, kClearMask);
                    r->lastRenderClearedAroundFirst = false;
                }
            }
            ZemSceneRenderer_drawSceneObject(r, cgl_ctx, entry);
        }
        first = false;
    }
    for (const ZemSceneRenderer_TreeRenderState &entry : r->blendedObjects)
        ZemSceneRenderer_drawSceneObject(r, cgl_ctx, entry);
    restoreResetState(r->gl);
    if (ZemSceneObject_getType(r->camera) == ZemSceneObjectSubType_FisheyeCamera)
        ZemSceneRenderer_drawVignette(r, cgl_ctx);
}

}  // namespace

void ZemSceneRenderer_clearAndDraw(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, bool mayDrawFirstUnblended)
{
    const bool hasTree = r->hasRootSceneObject || r->hasRenderedRootSceneObject;
    ZemShader firstUnblended = nullptr;
    UprightRectangle covered;
    if (hasTree) {
        prepareLists(r, cgl_ctx);
        if (mayDrawFirstUnblended) {
            ZemSceneRenderer_computeProjection(r);
            firstUnblended = firstUnblendedShader(r, cgl_ctx, covered);
        }
    }
    r->lastRenderDrewFirstUnblended = firstUnblended != nullptr;
    // The pixels the unblended first draw writes whatever the target held need no clear.
    // The GL implementation drops a clear only from the tiles such a draw covers whole, and
    // clearing a float target costs it a pass over every pixel of the others.
    const PixelBox uncleared = firstUnblended ? surelyCoveredPixels(covered) : PixelBox();
    r->lastRenderClearedAroundFirst = !uncleared.empty();
    glClearColor(0, 0, 0, 0);
    // The clear writes depth only when the mask allows it; the reset state has it on.
    glDepthMask(GL_TRUE);
    if (uncleared.empty())
        glClear(kClearMask);
    else
        clearAround(uncleared, kClearMask);
    if (hasTree)
        drawLists(r, cgl_ctx, firstUnblended, uncleared);
    ZemRelease(firstUnblended);
}

extern "C" void ZemSceneRenderer_draw(ZemSceneRenderer r, ZemGlContextObj cgl_ctx)
{
    if (!r)
        return;
    if (!r->hasRootSceneObject && !r->hasRenderedRootSceneObject)
        return;
    prepareLists(r, cgl_ctx);
    drawLists(r, cgl_ctx, nullptr, PixelBox());
    glFlush();
}
