/*
 * Copies the translation out of a 2D transform passed by value; its rotation and scale play no
 * part.
 */
#include "node/zem.transform/zem.transform.get.translation.2d.h"

const char *zem_transform_get_translation_2d__moduleDetails =
    "{\"title\":\"Get 2D Transform Translation\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[]}}";

void zem_transform_get_translation_2d__nodeEvent(ZemTransform2d transform, ZemPoint2d *translation)
{
    *translation = transform.translation;
}
