// The list of ZemMouseButton items (see type/list/ZemList.h).
#pragma once

#include "type/ZemMouseButton.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemMouseButton)
