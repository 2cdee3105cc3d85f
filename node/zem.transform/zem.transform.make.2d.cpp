/*
 * Packs a translation, an angle in degrees and a scale into one 2D transform.
 */
#include "node/zem.transform/zem.transform.make.2d.h"

const char *zem_transform_make_2d__moduleDetails =
    "{\"title\":\"Make 2D Transform\",\"keywords\":[\"translation\",\"rotation\",\"scale\",\"shift\",\"move\","
    "\"position\",\"angle\",\"roll\",\"axis\",\"size\",\"grow\",\"shrink\"],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[]}}";

// A rotation of 180 is stored as about 3.14159. Angles are not wrapped, so 720 is stored as about
// 12.566.
void zem_transform_make_2d__nodeEvent(ZemPoint2d translation, ZemReal rotation, ZemPoint2d scale,
                                      ZemTransform2d *transform)
{
    // The three fields as given, the rotation in radians (what ZemTransform2d_make makes).
    *transform = ZemTransform2d{translation, rotation * 3.141592653589793 / 180, scale};
}
