/**
 * Node class "zem.event.spinOffEvent2" (Spin Off Event). The composition fires its spin-off
 * triggers itself and never calls the event function. Stateless.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_event_spinOffEvent2__moduleDetails;

/// Calls `spunOff` (when not null), whatever the event; the function is not kept.
void zem_event_spinOffEvent2__nodeEvent(bool fireEvent, void (*spunOff)(void));

#ifdef __cplusplus
}
#endif
