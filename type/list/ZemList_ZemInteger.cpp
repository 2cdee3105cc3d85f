// The list of ZemInteger items: the list template with the ownership group none.
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemInteger, none)
ZEM_LIST_DEFINE_ORDER(ZemInteger)
