// The list of ZemAnchor items: the list template with the ownership group none.
#include "type/list/ZemList_ZemAnchor.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemAnchor, none)
ZEM_LIST_DEFINE_ORDER(ZemAnchor)
