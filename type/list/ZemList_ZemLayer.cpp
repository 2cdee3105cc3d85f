// The list of ZemLayer items: the list template with the ownership group heap.
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemLayer, heap)
