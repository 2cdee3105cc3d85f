// The list of ZemTimeUnit items: the list template with the ownership group none.
#include "type/list/ZemList_ZemTimeUnit.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemTimeUnit, none)
ZEM_LIST_DEFINE_ORDER(ZemTimeUnit)
