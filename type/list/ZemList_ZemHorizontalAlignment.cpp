// The list of ZemHorizontalAlignment items: the list template with the ownership group none.
#include "type/list/ZemList_ZemHorizontalAlignment.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemHorizontalAlignment, none)
ZEM_LIST_DEFINE_ORDER(ZemHorizontalAlignment)
