// The list of ZemTime items (see type/list/ZemList.h).
#pragma once

#include "node/zem.time/ZemTime.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemTime)
ZEM_LIST_DECLARE_ORDER(ZemTime)
