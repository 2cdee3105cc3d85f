// The list of ZemImageColorDepth items: the list template with the ownership group none.
#include "type/list/ZemList_ZemImageColorDepth.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemImageColorDepth, none)
