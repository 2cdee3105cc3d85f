// The list of ZemInteraction items (see type/list/ZemList.h).
#pragma once

#include "type/ZemInteraction.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemInteraction)
ZEM_LIST_DECLARE_ORDER(ZemInteraction)
