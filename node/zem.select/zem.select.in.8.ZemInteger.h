/**
 * Node class "zem.select.in.8.ZemInteger" (Select Input (8)): a door that passes one of
 * eight integers. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemInteger.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_select_in_8_ZemInteger__moduleDetails;

/// which at most 1: option 1; 2 to 7: that option; 8 or more: option 8. *outEvent := the
/// chosen option's event.
void zem_select_in_8_ZemInteger__nodeEvent(ZemInteger which, ZemInteger option1, bool option1Event, ZemInteger option2,
                                           bool option2Event, ZemInteger option3, bool option3Event, ZemInteger option4,
                                           bool option4Event, ZemInteger option5, bool option5Event, ZemInteger option6,
                                           bool option6Event, ZemInteger option7, bool option7Event, ZemInteger option8,
                                           bool option8Event, ZemInteger *out, bool *outEvent);

#ifdef __cplusplus
}
#endif
