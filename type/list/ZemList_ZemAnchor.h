// The list of ZemAnchor items (see type/list/ZemList.h).
#pragma once

#include "type/ZemAnchor.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemAnchor)
ZEM_LIST_DECLARE_ORDER(ZemAnchor)
