// The list of ZemTime items: the list template with the ownership group none.
#include "type/list/ZemList_ZemTime.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemTime, none)
ZEM_LIST_DEFINE_ORDER(ZemTime)
