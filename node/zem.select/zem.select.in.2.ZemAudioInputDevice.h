/**
 * Node class "zem.select.in.2.ZemAudioInputDevice" (Select Input (2)): a door that passes
 * one of two device descriptions. Stateless.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemAudioInputDevice.h"
#include "type/ZemInteger.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_select_in_2_ZemAudioInputDevice__moduleDetails;

/// which > 1: *out := option 2 and *outEvent := its event; otherwise option 1 and its event.
/// The values are lent; the caller retains what it stores.
void zem_select_in_2_ZemAudioInputDevice__nodeEvent(ZemInteger which, ZemAudioInputDevice option1, bool option1Event,
                                                    ZemAudioInputDevice option2, bool option2Event,
                                                    ZemAudioInputDevice *out, bool *outEvent);

#ifdef __cplusplus
}
#endif
