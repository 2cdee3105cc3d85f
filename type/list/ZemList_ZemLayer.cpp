// The list of ZemLayer items: the list template with the ownership group heap, and the three
// layer forms it reads and writes items with (the scene object's own forms).
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_internal.h"

extern "C" ZemLayer ZemLayer_makeFromJson(json_object *js) { return ZemSceneObject_makeFromJson(js); }
extern "C" json_object *ZemLayer_getJson(ZemLayer layer) { return ZemSceneObject_getJson(layer); }
extern "C" char *ZemLayer_getSummary(ZemLayer layer) { return ZemSceneObject_getSummary(layer); }

ZEM_LIST_DEFINE(ZemLayer, heap)
