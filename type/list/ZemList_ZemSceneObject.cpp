// The list of ZemSceneObject items: the list template with the ownership group own.
#include "type/list/ZemList_ZemSceneObject.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemSceneObject, own)
