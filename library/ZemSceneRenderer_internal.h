// The scene renderer's record and the steps its source files share.
#pragma once

#include "library/ZemSceneRenderer.h"
#include "type/ZemShader.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

/// One object's upload record.
struct ZemSceneRendererInternal_object {
    unsigned int vertexArray = 0;
    bool isText = false;
    ZemShader overrideShader = nullptr;  ///< retained; used instead of the object's shader
    unsigned int maximumIndex = 0;       ///< largest element index (or vertex count - 1)
};

/// One render-list entry. The object is not retained: the retained rendered root keeps it.
struct ZemSceneRenderer_TreeRenderState {
    ZemSceneObject sceneObject = nullptr;
    ZemSceneRendererInternal_object *sceneObjectInternal = nullptr;  ///< owned by the list
    float modelviewMatrix[16];
};

/// What a vertex array holds: the mesh (alive while a rendered root holds it), its buffers
/// and attribute offsets, and the shader's attribute locations.
struct ZemSceneRendererVertexArrayKey {
    const void *mesh;
    unsigned int combinedBuffer, elementBuffer;
    unsigned long normalOffset, textureCoordinateOffset, colourOffset;
    int position, normal, textureCoordinate, colour;
    auto tied() const
    {
        return std::tie(mesh, combinedBuffer, elementBuffer, normalOffset, textureCoordinateOffset, colourOffset,
                        position, normal, textureCoordinate, colour);
    }
    bool operator<(const ZemSceneRendererVertexArrayKey &other) const { return tied() < other.tied(); }
};

/// GL state set per object, cached so that it is changed only where it differs.
struct ZemSceneRendererGlState {
    bool depthMask;
    bool depthTest;
    bool cullFace;
    int cullFaceMode;
    int blendSourceRgb, blendDestinationRgb, blendSourceAlpha, blendDestinationAlpha;
    int blendEquationRgb, blendEquationAlpha;
    bool sampleAlphaToCoverage;
    bool sampleAlphaToOne;
};

/// The state every draw starts from and leaves the context in.
ZemSceneRendererGlState ZemSceneRenderer_resetGlState(void);

/// Lights beyond this count are not handed to shaders (the arrays of lighting.glsl).
constexpr uint64_t ZemSceneRenderer_maximumLightCount = 32;

struct ZemSceneRendererInternal {
    // Lock order: the GL context lock (ZemGlContext_perform), then this lock. Every field
    // below is guarded by it, except backingScaleFactor (fixed at make).
    std::mutex lock;

    unsigned int viewportWidth = 0, viewportHeight = 0;
    float backingScaleFactor = 1;

    ZemSceneObject rootSceneObject = nullptr;  ///< retained
    bool hasRootSceneObject = false;
    bool sceneChanged = false;

    ZemSceneObject renderedRootSceneObject = nullptr;  ///< retained
    bool hasRenderedRootSceneObject = false;
    bool renderListsBuiltWithDepth = false;

    ZemShader textShader = nullptr;  ///< retained
    std::vector<ZemSceneRenderer_TreeRenderState> opaqueObjects;
    std::vector<ZemSceneRenderer_TreeRenderState> blendedObjects;
    bool renderingWithDepth = false;
    /// Vertex arrays by what they hold, kept from one rebuild of the lists to the next: a new
    /// root of the same meshes drawn by shaders of the same attribute locations (the layers
    /// a node makes again every event) finds its vertex arrays made. A rebuild moves the
    /// map to previousVertexArrays, takes what the new tree uses back and deletes the rest.
    std::map<ZemSceneRendererVertexArrayKey, unsigned int> meshShaderVertexArrays;
    std::map<ZemSceneRendererVertexArrayKey, unsigned int> previousVertexArrays;

    ZemShader vignetteShader = nullptr;              ///< retained
    ZemSceneObject vignetteObject = nullptr;         ///< retained
    ZemSceneRendererInternal_object vignetteRecord;  ///< its vertex array, kept for the renderer's life

    float projectionMatrix[16] = {};
    float cameraMatrixInverse[16] = {};
    ZemText cameraName = nullptr;     ///< retained
    ZemSceneObject camera = nullptr;  ///< retained
    uint64_t stereoEyeFlag = 0;

    ZemColor ambientColor = {0, 0, 0, 0};
    float ambientBrightness = 0;
    ZemList_ZemSceneObject pointLights = nullptr;  ///< retained
    ZemList_ZemSceneObject spotLights = nullptr;   ///< retained

    ZemSceneRendererGlState gl = ZemSceneRenderer_resetGlState();

    /// Whether the last render drew its first object unblended (for tests).
    bool lastRenderDrewFirstUnblended = false;
    /// Whether the last render's clear left out the pixels its first object surely drew
    /// (for tests).
    bool lastRenderClearedAroundFirst = false;

    unsigned int multisampleColorRenderbuffer = 0, multisampleDepthRenderbuffer = 0;
    unsigned int renderFramebuffer = 0, resolveFramebuffer = 0;
};

// ---- steps shared between the source files (lock held unless said otherwise) ----

/// Chooses the camera from the drawn tree (or the default camera) and stores it.
void ZemSceneRenderer_chooseCamera(ZemSceneRendererInternal *r);
/// Computes projectionMatrix and cameraMatrixInverse for the camera and viewport.
void ZemSceneRenderer_computeProjection(ZemSceneRendererInternal *r);
/// Frees the render lists and vertex arrays and releases what the last rebuild retained.
void ZemSceneRenderer_cleanupRenderLists(ZemSceneRendererInternal *r);
void ZemSceneRenderer_cleanupMeshShaderItems(ZemSceneRendererInternal *r);

/// The fisheye routines.
void ZemSceneRenderer_initVignette(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx);
void ZemSceneRenderer_generateFisheyeProjectionMatrix(ZemSceneRendererInternal *r, ZemSceneObject camera, float aspect);
void ZemSceneRenderer_drawVignette(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx);

/// Draws one object (the entry's matrix is copied); used for the vignette as well.
/// `replacement` (may be null) draws instead of the object's shader, unblended. Answers
/// whether a draw call was made.
bool ZemSceneRenderer_drawSceneObject(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx,
                                      const ZemSceneRenderer_TreeRenderState &entry, ZemShader replacement = nullptr);
/// The frame's clear and draw, into the framebuffer bound (lock held). With
/// `mayDrawFirstUnblended` (no depth buffer, no multisampling) a first object that draws
/// no pixel twice and has a replacing variant (ZemShader_makeReplacingVariant) is drawn by
/// the variant with blending off: over the cleared target that writes the same pixels as
/// blending, and the GL implementation may then skip the clear where the object covers the
/// target, and reading the target where it would blend. When that object is an upright
/// rectangle on the target (and the scissor test is off), the clear leaves out the pixels it
/// surely draws.
void ZemSceneRenderer_clearAndDraw(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, bool mayDrawFirstUnblended);
/// Makes (or, with caching, finds) the object's vertex array; false when it cannot be drawn.
bool ZemSceneRenderer_uploadSceneObject(ZemSceneRendererInternal *r, ZemGlContextObj cgl_ctx, ZemSceneObject object,
                                        ZemSceneRendererInternal_object *record, bool cache);
