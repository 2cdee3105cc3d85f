/*
 * Builds text scene objects on a four-vertex quad and later works out how far a rotated text must
 * move to stay pinned at its anchor. The anchor is baked into the vertex positions at creation and
 * decoded again from the first vertex, so replacing or editing the mesh changes the anchor that is
 * read back. The offset calculation starts from that decoded anchor, then measures the laid-out
 * text's transformed corners in scene units.
 */
#include "library/ZemSceneText.h"

#include "library/ZemImageText.h"
#include "platform/ZemHeap.h"
#include "type/ZemMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const char *ZemSceneText__moduleDetails =
    "{\"title\":\"ZemSceneText\",\"dependencies\":[\"ZemImageText\",\"ZemSceneObject\",\"ZemFont\",\"ZemMesh\"]}";

extern "C" {

ZemSceneObject ZemSceneText_make(ZemText text, ZemFont font, bool scaleWithScene, ZemAnchor anchor, ZemReal wrapWidth)
{
    ZemSceneObject object = ZemSceneObject_makeText(text, font, scaleWithScene, static_cast<float>(wrapWidth));
    static const float corners[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    static const float textureCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Both triangles wind counterclockwise with y up and share the edge between vertices 1 and 2.
    static const unsigned elements[6] = {2, 0, 1, 1, 3, 2};
    const ZemPoint2d shift = ZemAnchor_getOffset(anchor);
    float *p, *t;
    unsigned *e;
    ZemMesh_allocateCPUBuffers(4, &p, nullptr, &t, nullptr, 6, &e);
    for (int i = 0; i < 4; ++i) {
        // Vertex 0 starts at -0.5, so a shift of 0.5 puts it at 0, which reads back as a left
        // anchor.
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
    // The comparisons allow for float rounding, and any x other than 0 or -0.5 counts as right. A
    // first vertex at (-1, 0) gives 2 + 4 * 2 = 10, right and bottom.
    const int64_t horizontal = ZemReal_areEqual(x, 0) ? 0 : ZemReal_areEqual(x, -0.5) ? 1 : 2;
    const int64_t vertical = ZemReal_areEqual(y, -1) ? 0 : ZemReal_areEqual(y, -0.5) ? 1 : 2;
    return horizontal + 4 * vertical;
}

ZemPoint2d ZemSceneText_getAnchorOffset(ZemSceneObject text, int viewportWidth, int backingScaleFactor,
                                        float verticalScale, float rotation)
{
    const ZemAnchor anchor = ZemSceneText_getAnchor(text);
    // The width test also protects the division by viewportWidth below.
    if (anchor == ZemAnchor_makeCentered() || viewportWidth <= 0 || ZemText_isEmpty(ZemSceneObject_getText(text)))
        return ZemPoint2d_make(0, 0);
    ZemImageTextData data =
        ZemImage_getTextImageData(ZemSceneObject_getText(text), false, static_cast<float>(backingScaleFactor),
                                  verticalScale, rotation, ZemSceneObject_getTextFont(text));
    if (!data)
        return ZemPoint2d_make(0, 0);
    ZemRetain(data);
    // Pixels to scene units (the viewport spans 2), with the sign the table below expects.
    const double s = -2.0 / viewportWidth;
    // Slot 0 is left unset so that indices match corner numbers 1 to 4.
    float x[5], y[5];
    for (int i = 1; i <= 4; ++i) {
        x[i] = static_cast<float>(data->transformedCorners[i - 1].x * s);
        y[i] = static_cast<float>(data->transformedCorners[i - 1].y * s);
    }
    ZemRelease(data);
    // Rotation decides which diagonal reaches further, so the larger extent of the two is the
    // bounding box's width; H works likewise.
    const float W = std::max(std::fabs(x[3] - x[1]), std::fabs(x[4] - x[2]));
    const float H = std::max(std::fabs(y[3] - y[1]), std::fabs(y[4] - y[2]));
    // Top anchors use corners 1 and 2, bottom ones 4 and 3, left ones 1 and 4, right ones 2 and 3.
    switch (anchor) {
    case 0: return ZemPoint2d_make(x[1], -y[1]);
    case 1: return ZemPoint2d_make((x[1] + x[2]) / 2 + W / 2, -(y[1] + y[2]) / 2);
    // For an unrotated text 200 pixels wide in an 800 pixel viewport, with corner 1 at x = 0, x[2]
    // is -0.5 and W is 0.5, so no horizontal move results.
    case 2: return ZemPoint2d_make(x[2] + W, -y[2]);
    case 4: return ZemPoint2d_make((x[1] + x[4]) / 2, -((y[1] + y[4]) / 2 + H / 2));
    case 6: return ZemPoint2d_make((x[2] + x[3]) / 2 + W, -((y[2] + y[3]) / 2 + H / 2));
    case 8: return ZemPoint2d_make(x[4], -(y[4] + H));
    case 9: return ZemPoint2d_make((x[3] + x[4]) / 2 + W / 2, -((y[3] + y[4]) / 2 + H));
    // Only 10 (right, bottom) arrives here: 5 has returned above, and 3 and 7 are never produced
    // by the decoding.
    default: return ZemPoint2d_make(x[3] + W, -(y[3] + H));
    }
}

}  // extern "C"
