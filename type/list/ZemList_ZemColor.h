// The list of ZemColor items (see type/list/ZemList.h).
#pragma once

#include "type/ZemColor.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemColor)
ZEM_LIST_DECLARE_ORDER(ZemColor)
