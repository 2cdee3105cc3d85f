// The list of ZemCurveEasing items: the list template with the ownership group none.
#include "type/list/ZemList_ZemCurveEasing.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemCurveEasing, none)
