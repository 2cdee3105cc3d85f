/*
 * Copies the incoming image handle into the caller's slot on an update event, and leaves the slot
 * holding the last accepted image on other runs.
 */
#include "node/zem.data/zem.data.hold2.ZemImage.h"

const char *zem_data_hold2_ZemImage__moduleDetails =
    "{\"title\":\"Hold Value\",\"keywords\":[\"store\",\"retain\",\"keep\",\"sample\",\"preserve\",\"feedback\","
    "\"loop\",\"control flow\",\"block\",\"wall\"],\"version\":\"3.0.0\","
    "\"node\":{\"exampleCompositions\":[\"ShowFeedback.zem\"]}}";

void zem_data_hold2_ZemImage__nodeEvent(bool updateEvent, ZemImage value, bool valueEvent, ZemImage *heldValue)
{
    if (updateEvent)
        *heldValue = value;
}
