#include "type/ZemLayer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/ZemHeap.h"

#ifdef ZEM_STANDIN_LAYER_IS_SCENE_OBJECT

static ZemLayer makeLayer(ZemImage) { return ZemSceneObject_makeEmpty(); }
void ZemLayer_setId(ZemLayer layer, uint64_t id) { ZemSceneObject_setId(layer, id); }

#else

static void destroyLayer(void *layer)
{
    ZemImage_release(((ZemLayer)layer)->image);
    free(layer);
}

static ZemLayer makeLayer(ZemImage image)
{
    ZemLayer layer = (ZemLayer)calloc(1, sizeof(*layer));
    layer->image = image;
    ZemImage_retain(image);
    ZemRegister(layer, destroyLayer);
    return layer;
}

void ZemLayer_setId(ZemLayer layer, uint64_t id)
{
    if (layer)
        layer->id = id;
}

ZemLayer ZemLayer_makeFromJson(json_object *js)
{
    if (!js || !json_object_is_type(js, json_type_object))
        return NULL;
    json_object *id = NULL;
    ZemLayer layer = makeLayer(NULL);
    if (json_object_object_get_ex(js, "id", &id))
        layer->id = (uint64_t)json_object_get_int64(id);
    return layer;
}

json_object *ZemLayer_getJson(ZemLayer layer)
{
    if (!layer)
        return NULL;
    json_object *js = json_object_new_object();
    json_object_object_add(js, "id", json_object_new_int64((int64_t)layer->id));
    return js;
}

char *ZemLayer_getSummary(ZemLayer layer)
{
    char *text = NULL;
    if (!layer)
        return strdup("No object");
    if (asprintf(&text, "Layer %llu", (unsigned long long)layer->id) < 0)
        return NULL;
    return text;
}

#endif

#if __has_include("type/ZemPoint2d.h")
ZemLayer ZemLayer_make(const char *name, ZemImage image, ZemPoint2d center, float rotation, float width, int fixed,
                       float opacity)
{
    return makeLayer(image);
}
#endif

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
    char *text = strdup(js ? json_object_to_json_string_ext(js, 0) : "null");
    json_object_put(js);
    return text;
}

void ZemLayer_retain(ZemLayer layer) { ZemRetain(layer); }
void ZemLayer_release(ZemLayer layer) { ZemRelease(layer); }
