// The list of ZemLoopType items: the list template with the ownership group none.
#include "type/list/ZemList_ZemLoopType.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemLoopType, none)
