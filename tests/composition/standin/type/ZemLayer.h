/**
 * Test stand-in for the layer module, used only while type/ZemLayer.h is not part of the
 * build. Once the scene objects and the list of layers exist, the stand-in adds only the
 * layer operations still missing, on the real scene-object record; before that, the layer
 * is a small heap-registered record of its own.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemImage.h"
#if __has_include("type/ZemPoint2d.h")
#include "type/ZemPoint2d.h"
#endif

#if __has_include("type/ZemSceneObject.h")
#include "type/list/ZemList_ZemLayer.h"
#define ZEM_STANDIN_LAYER_IS_SCENE_OBJECT 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZEM_STANDIN_LAYER_IS_SCENE_OBJECT
typedef struct ZemSceneObjectRecord {
    uint64_t id;
    ZemImage image;
} *ZemLayer;
ZemLayer ZemLayer_makeFromJson(json_object *js);
json_object *ZemLayer_getJson(ZemLayer layer);
char *ZemLayer_getSummary(ZemLayer layer);
#endif

#if __has_include("type/ZemPoint2d.h")
/// A new unretained layer; the stand-in keeps none of the geometry.
ZemLayer ZemLayer_make(const char *name, ZemImage image, ZemPoint2d center, float rotation, float width, int fixed,
                       float opacity);
#endif
void ZemLayer_setId(ZemLayer layer, uint64_t id);
ZemLayer ZemLayer_makeFromString(const char *text);
char *ZemLayer_getString(ZemLayer layer);
void ZemLayer_retain(ZemLayer layer);
void ZemLayer_release(ZemLayer layer);

#ifdef __cplusplus
}
#endif
