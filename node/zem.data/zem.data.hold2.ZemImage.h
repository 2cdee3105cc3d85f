/**
 * Node class "zem.data.hold2.ZemImage" (Hold Value): keeps an image until an update event.
 * Its value input is a wall: an event there runs the node but never reaches the output.
 * Stateless; called by the composition with the node's lock held.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemImage.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_data_hold2_ZemImage__moduleDetails;

/// When `updateEvent`: *heldValue := value (lent; the caller retains what it stores).
/// Otherwise the held value stays.
void zem_data_hold2_ZemImage__nodeEvent(bool updateEvent, ZemImage value, bool valueEvent, ZemImage *heldValue);

#ifdef __cplusplus
}
#endif
