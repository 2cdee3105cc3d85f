// The list of ZemOrientation items: the list template with the ownership group none.
#include "type/list/ZemList_ZemOrientation.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemOrientation, none)
ZEM_LIST_DEFINE_ORDER(ZemOrientation)
