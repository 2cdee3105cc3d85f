// The list of ZemUrl items: the list template with the ownership group own (each stored
// URL is held through ZemUrl_retain).
#include "type/list/ZemList_ZemUrl.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemUrl, own)
ZEM_LIST_DEFINE_ORDER(ZemUrl)
