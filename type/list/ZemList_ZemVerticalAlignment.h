// The list of ZemVerticalAlignment items (see type/list/ZemList.h).
#pragma once

#include "type/ZemVerticalAlignment.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemVerticalAlignment)
ZEM_LIST_DECLARE_ORDER(ZemVerticalAlignment)
