// The list of ZemPoint3d items: the list template with the ownership group none.
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemPoint3d, none)
ZEM_LIST_DEFINE_ORDER(ZemPoint3d)
