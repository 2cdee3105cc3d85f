// The list of ZemUuid items (see type/list/ZemList.h); UUIDs have no order, so the list has
// no sorting or comparison.
#pragma once

#include "type/ZemUuid.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemUuid)
