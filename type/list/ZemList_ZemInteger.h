// The list of ZemInteger items (see type/list/ZemList.h).
#pragma once

#include "type/ZemInteger.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemInteger)
ZEM_LIST_DECLARE_ORDER(ZemInteger)
