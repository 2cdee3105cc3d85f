// The list of ZemReal items: the list template with the ownership group none.
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemReal, none)
ZEM_LIST_DEFINE_ORDER(ZemReal)
