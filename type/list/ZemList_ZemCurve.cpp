// The list of ZemCurve items: the list template with the ownership group none.
#include "type/list/ZemList_ZemCurve.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemCurve, none)
