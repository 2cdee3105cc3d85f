/*
 * Provides layers as empty scene objects, passing ids and reference counts on to the scene-object
 * and heap functions. Text is converted through the JSON forms.
 */
#include "type/ZemLayer.h"

#include <cstdlib>
#include <cstring>

#include "platform/ZemHeap.h"

ZemLayer ZemLayer_make(const char *name, ZemImage image, ZemPoint2d center, float rotation, float width, int fixed,
                       float opacity)
{
    return ZemSceneObject_makeEmpty();
}

void ZemLayer_setId(ZemLayer layer, uint64_t id) { ZemSceneObject_setId(layer, id); }

ZemLayer ZemLayer_makeFromString(const char *text)
{
    json_object *js = json_tokener_parse(text ? text : "");
    ZemLayer layer = ZemLayer_makeFromJson(js);
    json_object_put(js);
    return layer;
}

char *ZemLayer_getString(ZemLayer layer)
{
    json_object *js = ZemLayer_getJson(layer);
    // A layer without JSON gives the text "null"; the copy is needed because the put below frees
    // the serialised string.
    char *text = strdup(js ? json_object_to_json_string_ext(js, 0) : "null");
    json_object_put(js);
    return text;
}

void ZemLayer_retain(ZemLayer layer) { ZemRetain(layer); }
void ZemLayer_release(ZemLayer layer) { ZemRelease(layer); }
