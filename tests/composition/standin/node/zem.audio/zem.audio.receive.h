/**
 * Test stand-in of the audio receive node class: the same interface, with a fake audio
 * source in place of a device (node/ZemStandIn_internal.h).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemAudioInputDevice.h"
#include "type/list/ZemList_ZemAudioSamples.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZemAudioReceiveTrigger)(ZemList_ZemAudioSamples channels);

void *zem_audio_receive__nodeInstanceInit(ZemAudioInputDevice device);
void zem_audio_receive__nodeInstanceTriggerStart(void **instance, ZemAudioReceiveTrigger trigger);
void zem_audio_receive__nodeInstanceTriggerUpdate(void **instance, ZemAudioReceiveTrigger trigger,
                                                  ZemAudioInputDevice device);
void zem_audio_receive__nodeInstanceEvent(void **instance, ZemAudioReceiveTrigger trigger, ZemAudioInputDevice device);
void zem_audio_receive__nodeInstanceTriggerStop(void **instance, ZemAudioReceiveTrigger trigger);
void zem_audio_receive__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
