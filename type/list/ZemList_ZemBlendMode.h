// The list of ZemBlendMode items (see type/list/ZemList.h).
#pragma once

#include "type/ZemBlendMode.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemBlendMode)
