#include "library/ZemSceneText.h"

#include "type/ZemMesh.h"

#include <cstring>

const char *ZemSceneText__moduleDetails =
    "{\"title\":\"ZemSceneText\",\"dependencies\":[\"ZemImageText\",\"ZemSceneObject\",\"ZemFont\",\"ZemMesh\"]}";

extern "C" {

ZemSceneObject ZemSceneText_make(ZemText text, ZemFont font, bool scaleWithScene, ZemAnchor anchor, ZemReal wrapWidth)
{
    ZemSceneObject object = ZemSceneObject_makeText(text, font, scaleWithScene, static_cast<float>(wrapWidth));
    static const float corners[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    static const float textureCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    static const unsigned elements[6] = {2, 0, 1, 1, 3, 2};
    const ZemPoint2d shift = ZemAnchor_getOffset(anchor);
    float *p, *t;
    unsigned *e;
    ZemMesh_allocateCPUBuffers(4, &p, nullptr, &t, nullptr, 6, &e);
    for (int i = 0; i < 4; ++i) {
        p[3 * i] = corners[3 * i] + shift.x;
        p[3 * i + 1] = corners[3 * i + 1] + shift.y;
        p[3 * i + 2] = 0;
    }
    std::memcpy(t, textureCoordinates, sizeof textureCoordinates);
    std::memcpy(e, elements, sizeof elements);
    ZemSceneObject_setMesh(object,
                           ZemMesh_makeFromCPUBuffers(4, p, nullptr, t, nullptr, 6, e, ZemMesh_IndividualTriangles));
    return object;
}

ZemAnchor ZemSceneText_getAnchor(ZemSceneObject text)
{
    unsigned vertexCount = 0;
    float *positions = nullptr;
    ZemMesh_getCPUBuffers(ZemSceneObject_getMesh(text), &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    if (!vertexCount || !positions)
        return ZemAnchor_makeCentered();
    const double x = positions[0], y = positions[1];
    const int64_t horizontal = ZemReal_areEqual(x, 0) ? 0 : ZemReal_areEqual(x, -0.5) ? 1 : 2;
    const int64_t vertical = ZemReal_areEqual(y, -1) ? 0 : ZemReal_areEqual(y, -0.5) ? 1 : 2;
    return horizontal + 4 * vertical;
}

} // extern "C"
