// The list of ZemBoolean items: the list template with the ownership group none.
#include "type/list/ZemList_ZemBoolean.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemBoolean, none)
ZEM_LIST_DEFINE_ORDER(ZemBoolean)
