/**
 * Node class "zem.list.get.first.ZemAudioSamples" (Get First Item in List). Stateless.
 */
#pragma once

#include "type/list/ZemList_ZemAudioSamples.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_list_get_first_ZemAudioSamples__moduleDetails;

/// *firstItem := item 1 of the list (lent); an empty or null list gives the empty samples.
void zem_list_get_first_ZemAudioSamples__nodeEvent(ZemList_ZemAudioSamples list, ZemAudioSamples *firstItem);

#ifdef __cplusplus
}
#endif
