// The list of ZemImageColorDepth items (see type/list/ZemList.h).
#pragma once

#include "type/ZemImageColorDepth.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemImageColorDepth)
