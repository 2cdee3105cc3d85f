/**
 * The cubemap: six images for the six sides of a cube (front, left, right, back, top,
 * bottom), as a value that never changes after it is made.
 *
 * A cubemap is a heap record that holds one reference to each of its images (any may be
 * null). Makers return it with no reference held; whoever keeps it retains it. A null
 * cubemap reads as six null faces everywhere: the getters answer null, its JSON is null and
 * its summary lists six empty faces.
 *
 * Threads: any thread; a cubemap is immutable.
 */
#pragma once

#include "type/ZemImage.h"

#include <json-c/json.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemCubemap__moduleDetails;

typedef struct ZemCubemapRecord {
    ZemImage front, left, right, back, top, bottom;  ///< retained; each may be null
} *ZemCubemap;

/// A new cubemap holding the six images (each retained).
/// Ownership: a new cubemap with no reference held; the images are borrowed (the cubemap retains
/// them).
ZemCubemap ZemCubemap_makeFromImages(ZemImage front, ZemImage left, ZemImage right, ZemImage back, ZemImage top,
                                     ZemImage bottom);

/// The faces, lent (not retained); null for a null cubemap.
ZemImage ZemCubemap_getFront(ZemCubemap cubemap);
ZemImage ZemCubemap_getLeft(ZemCubemap cubemap);
ZemImage ZemCubemap_getRight(ZemCubemap cubemap);
ZemImage ZemCubemap_getBack(ZemCubemap cubemap);
ZemImage ZemCubemap_getTop(ZemCubemap cubemap);
ZemImage ZemCubemap_getBottom(ZemCubemap cubemap);

// ---- forms ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemCubemap_makeFromJson`: Any JSON: each of the keys "front" ... "bottom" present is read
///  as an image; never null.
/// - `ZemCubemap_getJson`: {"front", "left", "right", "back", "top", "bottom"} of the images'
///  JSON; null for null.
/// - `ZemCubemap_getSummary`: An HTML table of the six faces' pixel sizes; the caller frees it.
/// - `ZemCubemap_getString`: New text the caller frees.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemCubemap)

/// The heap's destructor (releases the six images). Callers release instead.
void ZemCubemap_free(void *cubemap);

#ifdef __cplusplus
}
#endif
