/**
 * Test stand-in for the layer module, used only while type/ZemLayer.h is not part of the
 * build: the layer operations the composition and the stand-in node classes need, on the
 * real scene-object record (the list of layers brings the JSON forms and the summary).
 */
#pragma once

#include <stdint.h>

#include "type/ZemImage.h"
#include "type/ZemPoint2d.h"
#include "type/list/ZemList_ZemLayer.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A new unretained layer; the stand-in keeps none of the geometry (an empty scene object).
ZemLayer ZemLayer_make(const char *name, ZemImage image, ZemPoint2d center, float rotation, float width, int fixed,
                       float opacity);
void ZemLayer_setId(ZemLayer layer, uint64_t id);
ZemLayer ZemLayer_makeFromString(const char *text);
char *ZemLayer_getString(ZemLayer layer);
void ZemLayer_retain(ZemLayer layer);
void ZemLayer_release(ZemLayer layer);

#ifdef __cplusplus
}
#endif
