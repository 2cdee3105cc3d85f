// The list of ZemImageWrapMode items (see type/list/ZemList.h).
#pragma once

#include "type/ZemImageWrapMode.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemImageWrapMode)
