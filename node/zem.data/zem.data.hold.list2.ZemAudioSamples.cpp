/*
 * Copies the incoming list to the output on an update event; between updates the caller's own
 * storage does the holding.
 */
#include "node/zem.data/zem.data.hold.list2.ZemAudioSamples.h"

const char *zem_data_hold_list2_ZemAudioSamples__moduleDetails =
    "{\"title\":\"Hold List\",\"keywords\":[\"store\",\"retain\",\"keep\",\"sample\",\"preserve\",\"feedback\","
    "\"loop\",\"control flow\",\"block\",\"wall\"],\"version\":\"2.0.0\","
    "\"node\":{\"exampleCompositions\":[\"HoldAudio.zem\"]}}";

void zem_data_hold_list2_ZemAudioSamples__nodeEvent(bool updateEvent, ZemList_ZemAudioSamples value, bool valueEvent,
                                                    ZemList_ZemAudioSamples *heldValue)
{
    // `valueEvent` is not consulted: a value arriving without an update leaves `*heldValue` as the
    // caller passed it.
    if (updateEvent)
        *heldValue = value;
}
