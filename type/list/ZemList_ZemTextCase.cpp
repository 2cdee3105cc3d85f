// The list of ZemTextCase items: the list template with the ownership group none.
#include "type/list/ZemList_ZemTextCase.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemTextCase, none)
