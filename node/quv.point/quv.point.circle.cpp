/*
 * Samples a circle at equal angles into a new list, optionally repeating a point to close it.
 */
#include "node/quv.point/quv.point.circle.h"

#include <math.h>

const char *quv_point_circle__moduleDetails =
    "{\"title\":\"Make Points along Circle\",\"keywords\":[],\"version\":\"1.0.0\"}";

void quv_point_circle__nodeEvent(ZemReal radius, ZemInteger sides, ZemBoolean closeCircle,
                                 ZemList_ZemPoint2d *positions)
{
    *positions = ZemListCreate_ZemPoint2d();
    for (ZemInteger i = 0; i < sides; ++i) {
        // With 4 sides the angles are 0, π/2, π and 3π/2, stopping short of the full turn.
        double angle = (2.0 * (double)i) * 3.141592653589793 / (double)sides;
        ZemListAppendValue_ZemPoint2d(*positions,
                                      ZemPoint2d_make((float)(radius * cos(angle)), (float)(radius * sin(angle))));
    }
    // List positions count from 1, so this repeats the angle-0 point exactly, without rounding
    // differences.
    if (closeCircle)
        ZemListAppendValue_ZemPoint2d(*positions, ZemListGetValue_ZemPoint2d(*positions, 1));
}
