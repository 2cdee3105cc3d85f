// The list of ZemPoint2d items (see type/list/ZemList.h).
#pragma once

#include "type/ZemPoint2d.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemPoint2d)
ZEM_LIST_DECLARE_ORDER(ZemPoint2d)
