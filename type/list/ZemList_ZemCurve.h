// The list of ZemCurve items (see type/list/ZemList.h).
#pragma once

#include "type/ZemCurve.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemCurve)
