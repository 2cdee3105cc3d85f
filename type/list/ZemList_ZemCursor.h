// The list of ZemCursor items (see type/list/ZemList.h).
#pragma once

#include "type/ZemCursor.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemCursor)
