/**
 * Test stand-in for the layer type, used only while the real module is not part of the
 * build: a heap-registered record with an id and the image it shows.
 */
#pragma once

#include <json-c/json.h>
#include <stdint.h>

#include "type/ZemImage.h"
#if __has_include("type/ZemPoint2d.h")
#include "type/ZemPoint2d.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemSceneObjectRecord {
    uint64_t id;
    ZemImage image;
} *ZemLayer;

#if __has_include("type/ZemPoint2d.h")
/// A new unretained layer showing `image` (retained by the layer); the geometry is not kept.
ZemLayer ZemLayer_make(const char *name, ZemImage image, ZemPoint2d center, float rotation, float width, int fixed,
                       float opacity);
#endif
void ZemLayer_setId(ZemLayer layer, uint64_t id);
ZemLayer ZemLayer_makeFromJson(json_object *js);
json_object *ZemLayer_getJson(ZemLayer layer);
ZemLayer ZemLayer_makeFromString(const char *text);
char *ZemLayer_getString(ZemLayer layer);
char *ZemLayer_getSummary(ZemLayer layer);
void ZemLayer_retain(ZemLayer layer);
void ZemLayer_release(ZemLayer layer);
bool ZemLayer_areEqual(ZemLayer a, ZemLayer b);
bool ZemLayer_isLessThan(ZemLayer a, ZemLayer b);

#ifdef __cplusplus
}
#endif
