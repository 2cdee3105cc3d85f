// The list of ZemReal items (see type/list/ZemList.h).
#pragma once

#include "type/ZemReal.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemReal)
ZEM_LIST_DECLARE_ORDER(ZemReal)
