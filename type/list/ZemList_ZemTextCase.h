// The list of ZemTextCase items (see type/list/ZemList.h).
#pragma once

#include "type/ZemTextCase.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemTextCase)
