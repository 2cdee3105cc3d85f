// The list of ZemImage items: the list template with the ownership group heap.
#include "type/list/ZemList_ZemImage.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemImage, heap)
ZEM_LIST_DEFINE_ORDER(ZemImage)

extern "C" json_object *ZemList_ZemImage_getInterprocessJson(ZemList_ZemImage list)
{
    return ZemList_ZemImage_ops::jsonArrayOf(list, ZemImage_getInterprocessJson, true);
}

extern "C" char *ZemList_ZemImage_getInterprocessString(ZemList_ZemImage list)
{
    return ZemList_ZemImage_ops::stringOf(ZemList_ZemImage_getInterprocessJson(list));
}
