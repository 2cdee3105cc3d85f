// The list of ZemPoint3d items (see type/list/ZemList.h).
#pragma once

#include "type/ZemPoint3d.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemPoint3d)
ZEM_LIST_DECLARE_ORDER(ZemPoint3d)
