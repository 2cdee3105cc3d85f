// The list of ZemBlendMode items: the list template with the ownership group none.
#include "type/list/ZemList_ZemBlendMode.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemBlendMode, none)
