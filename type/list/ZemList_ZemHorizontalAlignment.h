// The list of ZemHorizontalAlignment items (see type/list/ZemList.h).
#pragma once

#include "type/ZemHorizontalAlignment.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemHorizontalAlignment)
ZEM_LIST_DECLARE_ORDER(ZemHorizontalAlignment)
