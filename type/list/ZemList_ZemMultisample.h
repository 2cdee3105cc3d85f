// The list of ZemMultisample items (see type/list/ZemList.h).
#pragma once

#include "type/ZemMultisample.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemMultisample)
ZEM_LIST_DECLARE_ORDER(ZemMultisample)
