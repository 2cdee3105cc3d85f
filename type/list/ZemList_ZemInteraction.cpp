// The list of ZemInteraction items: the list template with the ownership group none.
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemInteraction, none)
ZEM_LIST_DEFINE_ORDER(ZemInteraction)
