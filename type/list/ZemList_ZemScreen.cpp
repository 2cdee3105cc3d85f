// The list of ZemScreen items: the list template with the ownership group own.
#include "type/list/ZemList_ZemScreen.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemScreen, own)
ZEM_LIST_DEFINE_ORDER(ZemScreen)
