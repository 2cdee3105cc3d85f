/*
 * Instantiates the shared two-item list body for layers through a macro.
 */
#include "node/zem.list/zem.list.make.2.ZemLayer.h"
#include "node/zem.list/zem.list.make.2_internal.h"

const char *zem_list_make_2_ZemLayer__moduleDetails = "{}";

ZEM_LIST_MAKE_2_DEFINE(ZemLayer)
