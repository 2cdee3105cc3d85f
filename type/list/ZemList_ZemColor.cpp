// The list of ZemColor items: the list template with the ownership group none.
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemColor, none)
ZEM_LIST_DEFINE_ORDER(ZemColor)
