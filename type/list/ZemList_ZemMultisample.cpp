// The list of ZemMultisample items: the list template with the ownership group own.
#include "type/list/ZemList_ZemMultisample.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemMultisample, own)
ZEM_LIST_DEFINE_ORDER(ZemMultisample)
