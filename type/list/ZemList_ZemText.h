// The list of ZemText items (see type/list/ZemList.h).
#pragma once

#include "type/ZemText.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemText)
ZEM_LIST_DECLARE_ORDER(ZemText)
