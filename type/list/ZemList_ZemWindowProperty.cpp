// The list of ZemWindowProperty items: the list template with the ownership group own.
#include "type/list/ZemList_ZemWindowProperty.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemWindowProperty, own)
