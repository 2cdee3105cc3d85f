// The list of ZemImageWrapMode items: the list template with the ownership group none.
#include "type/list/ZemList_ZemImageWrapMode.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemImageWrapMode, none)
