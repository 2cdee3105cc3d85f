// The list of ZemCursor items: the list template with the ownership group own.
#include "type/list/ZemList_ZemCursor.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemCursor, own)
