// The list of ZemCoordinateUnit items: the list template with the ownership group none.
#include "type/list/ZemList_ZemCoordinateUnit.h"
#include "type/list/ZemList_internal.h"

ZEM_LIST_DEFINE(ZemCoordinateUnit, none)
ZEM_LIST_DEFINE_ORDER(ZemCoordinateUnit)
