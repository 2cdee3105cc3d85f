// The list of ZemMouseButton items: the list template with the ownership group none.
#include "type/list/ZemList_ZemMouseButton.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemMouseButton, none)
