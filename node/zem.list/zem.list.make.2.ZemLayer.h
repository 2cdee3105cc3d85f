/**
 * Node class "zem.list.make.2.ZemLayer": makes a list of its two items. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/list/ZemList_ZemLayer.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_list_make_2_ZemLayer__moduleDetails;

/// *list := a new unretained list of item 1 and item 2; the events are not read and
/// *listEvent is not written. The list retains both items.
void zem_list_make_2_ZemLayer__nodeEvent(ZemLayer item1, bool item1Event, ZemLayer item2, bool item2Event,
                                         ZemList_ZemLayer *list, bool *listEvent);

#ifdef __cplusplus
}
#endif
