// The list of ZemUrl items (see type/list/ZemList.h).
#pragma once

#include "type/ZemUrl.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemUrl)
ZEM_LIST_DECLARE_ORDER(ZemUrl)
