/*
 * Passes one of two device descriptions, with its event flag, to the outputs; zemSelectOption
 * turns the 1-based selector into an index shared by both arrays.
 */
#include "node/zem.select/zem.select.in.2.ZemAudioInputDevice.h"

#include "node/zem.select/zem.select_internal.h"

const char *zem_select_in_2_ZemAudioInputDevice__moduleDetails =
    "{\"title\":\"Select Input (2)\",\"keywords\":[" ZEM_SELECT_KEYWORDS "],\"version\":\"2.0.0\","
    "\"node\":{\"exampleCompositions\":[\"SelectDevice.zem\"]}}";

void zem_select_in_2_ZemAudioInputDevice__nodeEvent(ZemInteger which, ZemAudioInputDevice option1, bool option1Event,
                                                    ZemAudioInputDevice option2, bool option2Event,
                                                    ZemAudioInputDevice *out, bool *outEvent)
{
    const ZemAudioInputDevice options[] = {option1, option2};
    const bool events[] = {option1Event, option2Event};
    // The count must equal the length of both arrays. A selector of 1 gives index 0.
    size_t chosen = zemSelectOption(which, 2);
    *out = options[chosen];
    *outEvent = events[chosen];
}
