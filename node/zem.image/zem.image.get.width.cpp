/*
 * Reads an image's pixel width straight from its record, without rendering; the result is written
 * only for a non-null image.
 */
#include "node/zem.image/zem.image.get.width.h"

const char *zem_image_get_width__moduleDetails =
    "{\"title\":\"Get Image Width\",\"keywords\":[\"dimensions\",\"size\"],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[]}}";

void zem_image_get_width__nodeEvent(ZemImage image, ZemInteger *width)
{
    if (image)
        *width = (ZemInteger)image->pixelsWide;
}
