/**
 * Node class "zem.data.hold.list2.ZemAudioSamples" (Hold List): keeps a list of audio
 * sample buffers until an update event. Its value input is a wall. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/list/ZemList_ZemAudioSamples.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_data_hold_list2_ZemAudioSamples__moduleDetails;

/// When `updateEvent`: *heldValue := value (lent; the caller retains what it stores).
void zem_data_hold_list2_ZemAudioSamples__nodeEvent(bool updateEvent, ZemList_ZemAudioSamples value, bool valueEvent,
                                                    ZemList_ZemAudioSamples *heldValue);

#ifdef __cplusplus
}
#endif
