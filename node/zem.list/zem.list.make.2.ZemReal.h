/**
 * Node class "zem.list.make.2.ZemReal": makes a list of its two items. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/list/ZemList_ZemReal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_list_make_2_ZemReal__moduleDetails;

/// *list := a new unretained list of item 1 and item 2; the events are not read and
/// *listEvent is not written.
void zem_list_make_2_ZemReal__nodeEvent(ZemReal item1, bool item1Event, ZemReal item2, bool item2Event,
                                        ZemList_ZemReal *list, bool *listEvent);

#ifdef __cplusplus
}
#endif
