// The list of ZemInteractionType items (see type/list/ZemList.h).
#pragma once

#include "type/ZemInteractionType.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemInteractionType)
