// The list of ZemLoopType items (see type/list/ZemList.h).
#pragma once

#include "type/ZemLoopType.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemLoopType)
