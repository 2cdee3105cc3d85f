// Test stand-in: the list of layers, from the list template, while the real module is absent.
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemLayer, heap)
