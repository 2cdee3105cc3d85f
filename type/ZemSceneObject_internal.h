// The scene-object record and the helpers shared by the scene object's sources.
#pragma once

#include "type/ZemSceneObject.h"

#include <cstdint>

/// One record; each kind keeps its own part, so that no setter of one kind can reach the
/// data of another. A kind's part is zero until the object is of that kind.
struct ZemSceneObjectRecord {
    ZemSceneObjectSubType type;
    uint64_t id;
    ZemText name;  ///< retained
    ZemTransform transform;
    ZemMesh mesh;               ///< retained
    struct _ZemShader *shader;  ///< retained
    bool isRealSize;
    bool preservePhysicalSize;
    ZemBlendMode blendMode;
    struct {
        ZemList_ZemSceneObject childObjects;  ///< retained
    } group;
    struct {
        ZemText text;  ///< retained
        ZemFont font;  ///< its texts retained while hasFont
        bool hasFont;
        bool scaleWithScene;
        float wrapWidth;
    } text;
    struct {
        float fieldOfView, width, distanceMin, distanceMax, confocalDistance, intraocularDistance, vignetteWidth,
            vignetteSharpness;
    } camera;
    struct {
        ZemColor color;
        float brightness, range, cone, sharpness;
    } light;
    /// Retained; cameras only: `ZemSceneObject_findCamera`'s answer for this camera (a copy
    /// carrying its world transform), which the camera keeps so that callers need not.
    /// Read and replaced under the traversal's lock; never changed once answered.
    ZemSceneObject worldCamera;
};

namespace zem::scene {

inline bool isCamera(ZemSceneObjectSubType type)
{
    return type >= 3 && type <= 6;
}
inline bool isLight(ZemSceneObjectSubType type)
{
    return type >= 7 && type <= 9;
}

/// The object's local matrix.
void localMatrix(ZemSceneObject object, float *matrix);
/// composite = local applied first, then parent.
void compositeMatrix(ZemSceneObject object, const float *parent, float *composite);
extern const float kIdentityMatrix[16];

/// Logs once per walk that a tree was cut at the depth limit.
void logDepthLimit(const char *function);
/// Logs once per walk that it met a group on its own way down and did not enter it again.
void logContainsItself(const char *function);

/// The object's child count and contiguous children (null items included); 0 for non-groups.
uint64_t children(ZemSceneObject object, ZemSceneObject **items);

}  // namespace zem::scene
