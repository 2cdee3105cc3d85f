// The list of ZemCoordinateUnit items (see type/list/ZemList.h).
#pragma once

#include "type/ZemCoordinateUnit.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemCoordinateUnit)
ZEM_LIST_DECLARE_ORDER(ZemCoordinateUnit)
