// The list of ZemVerticalAlignment items: the list template with the ownership group none.
#include "type/list/ZemList_ZemVerticalAlignment.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemVerticalAlignment, none)
ZEM_LIST_DEFINE_ORDER(ZemVerticalAlignment)
