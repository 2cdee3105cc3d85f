// The list of ZemCurveEasing items (see type/list/ZemList.h).
#pragma once

#include "type/ZemCurveEasing.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemCurveEasing)
