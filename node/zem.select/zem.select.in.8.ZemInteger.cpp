/*
 * Passes one of eight integers, with its event flag, to the outputs; zemSelectOption turns the
 * 1-based selector into an index into two parallel arrays.
 */
#include "node/zem.select/zem.select.in.8.ZemInteger.h"

#include "node/zem.select/zem.select_internal.h"

const char *zem_select_in_8_ZemInteger__moduleDetails =
    "{\"title\":\"Select Input (8)\",\"keywords\":[" ZEM_SELECT_KEYWORDS "],\"version\":\"2.0.0\","
    "\"node\":{\"exampleCompositions\":[\"SelectNumber.zem\"]}}";

void zem_select_in_8_ZemInteger__nodeEvent(ZemInteger which, ZemInteger option1, bool option1Event, ZemInteger option2,
                                           bool option2Event, ZemInteger option3, bool option3Event, ZemInteger option4,
                                           bool option4Event, ZemInteger option5, bool option5Event, ZemInteger option6,
                                           bool option6Event, ZemInteger option7, bool option7Event, ZemInteger option8,
                                           bool option8Event, ZemInteger *out, bool *outEvent)
{
    const ZemInteger options[] = {option1, option2, option3, option4, option5, option6, option7, option8};
    // Same order as the options, so one index fetches a value and its own event.
    const bool events[] = {option1Event, option2Event, option3Event, option4Event,
                           option5Event, option6Event, option7Event, option8Event};
    // The index stays within 0 to 7: -3 gives 0, 5 gives 4 and 100 gives 7.
    size_t chosen = zemSelectOption(which, 8);
    *out = options[chosen];
    *outEvent = events[chosen];
}
