// The list of ZemBoolean items (see type/list/ZemList.h).
#pragma once

#include "type/ZemBoolean.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemBoolean)
ZEM_LIST_DECLARE_ORDER(ZemBoolean)
