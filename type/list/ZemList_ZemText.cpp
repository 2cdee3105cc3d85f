// The list of ZemText items: the list template with the ownership group heap.
#include "type/list/ZemList_ZemText.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemText, heap)
ZEM_LIST_DEFINE_ORDER(ZemText)
