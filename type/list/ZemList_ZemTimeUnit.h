// The list of ZemTimeUnit items (see type/list/ZemList.h).
#pragma once

#include "node/zem.time/ZemTimeUnit.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemTimeUnit)
ZEM_LIST_DECLARE_ORDER(ZemTimeUnit)
