// The list of ZemScreen items (see type/list/ZemList.h).
#pragma once

#include "type/ZemScreen.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemScreen)
ZEM_LIST_DECLARE_ORDER(ZemScreen)
