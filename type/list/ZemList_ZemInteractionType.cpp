// The list of ZemInteractionType items: the list template with the ownership group none.
#include "type/list/ZemList_ZemInteractionType.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemInteractionType, none)
