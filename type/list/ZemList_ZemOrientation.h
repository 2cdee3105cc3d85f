// The list of ZemOrientation items (see type/list/ZemList.h).
#pragma once

#include "type/ZemOrientation.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemOrientation)
ZEM_LIST_DECLARE_ORDER(ZemOrientation)
