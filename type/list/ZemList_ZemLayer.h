/**
 * The list of ZemLayer items (see type/list/ZemList.h). A layer is a scene object
 * (type/ZemSceneObject.h), so the list holds scene-object pointers, kept alive with
 * ZemRetain and ZemRelease on them directly.
 *
 * The layer type's own module (type/ZemLayer.h) declares the layer operations; this header
 * declares only the three forms the list needs. They are the scene object's forms and are
 * defined with the list.
 */
#pragma once

#include "type/ZemSceneObject.h"
#include "type/list/ZemList.h"

#include <json-c/json.h>

/// A 2-D layer: the same object as a scene object.
typedef struct ZemSceneObjectRecord *ZemLayer;

ZEM_LIST_C_BEGIN
/// `ZemSceneObject_makeFromJson`.
ZemLayer ZemLayer_makeFromJson(json_object *js);
/// `ZemSceneObject_getJson`.
json_object *ZemLayer_getJson(ZemLayer layer);
/// `ZemSceneObject_getSummary`.
char *ZemLayer_getSummary(ZemLayer layer);
ZEM_LIST_C_END

ZEM_LIST_DECLARE(ZemLayer)
