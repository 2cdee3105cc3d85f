/*
 * Takes the first audio samples entry through the list's own getter; positions count from 1, so 1
 * and not 0 is the front.
 */
#include "node/zem.list/zem.list.get.first.ZemAudioSamples.h"

const char *zem_list_get_first_ZemAudioSamples__moduleDetails =
    "{\"title\":\"Get First Item in List\",\"keywords\":[\"pick\",\"select\",\"choose\",\"element\",\"member\","
    "\"front\",\"beginning\"],\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[]}}";

void zem_list_get_first_ZemAudioSamples__nodeEvent(ZemList_ZemAudioSamples list, ZemAudioSamples *firstItem)
{
    *firstItem = ZemListGetValue_ZemAudioSamples(list, 1);
}
