// The list of ZemPoint4d items: the list template with the ownership group none.
#include "type/list/ZemList_ZemPoint4d.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemPoint4d, none)
ZEM_LIST_DEFINE_ORDER(ZemPoint4d)
