// The list of ZemModifierKey items (see type/list/ZemList.h).
#pragma once

#include "type/ZemModifierKey.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemModifierKey)
