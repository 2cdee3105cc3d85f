// The list of ZemPoint2d items: the list template with the ownership group none.
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemPoint2d, none)
ZEM_LIST_DEFINE_ORDER(ZemPoint2d)
