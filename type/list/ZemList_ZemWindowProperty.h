// The list of ZemWindowProperty items (see type/list/ZemList.h).
#pragma once

#include "type/ZemWindowProperty.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemWindowProperty)
