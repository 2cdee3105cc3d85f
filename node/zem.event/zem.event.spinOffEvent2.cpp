/*
 * Calls the given function directly, on the calling thread and before returning, so work done by
 * that function delays the caller; null is skipped.
 */
#include "node/zem.event/zem.event.spinOffEvent2.h"

const char *zem_event_spinOffEvent2__moduleDetails =
    "{\"title\":\"Spin Off Event\",\"keywords\":[\"scatter\",\"fork\",\"spawn\",\"thread\",\"multithread\","
    "\"multicore\",\"parallel\",\"concurrent\",\"asynchronous\",\"background\"],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[\"SpinOff.zem\"]}}";

void zem_event_spinOffEvent2__nodeEvent(bool fireEvent, void (*spunOff)(void))
{
    if (spunOff)
        spunOff();
}
