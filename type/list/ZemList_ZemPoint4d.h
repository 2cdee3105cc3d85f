// The list of ZemPoint4d items (see type/list/ZemList.h).
#pragma once

#include "type/ZemPoint4d.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemPoint4d)
ZEM_LIST_DECLARE_ORDER(ZemPoint4d)
