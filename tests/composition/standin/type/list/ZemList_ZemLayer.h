// Test stand-in: the list of layers, from the list template, while the real module is absent.
#pragma once

#include "type/ZemLayer.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemLayer)
