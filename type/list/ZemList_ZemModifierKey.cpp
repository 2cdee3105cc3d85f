// The list of ZemModifierKey items: the list template with the ownership group none.
#include "type/list/ZemList_ZemModifierKey.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemModifierKey, none)
