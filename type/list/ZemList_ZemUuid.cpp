// The list of ZemUuid items: the list template with the ownership group none.
#include "type/list/ZemList_ZemUuid.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemUuid, none)
