/**
 * Test stand-in of the audio receive node class: the same interface, with a fake audio
 * source in place of a device. `zemStandIn_fireAudio` plays the audio thread: it calls the
 * subscribed trigger function, and a trigger stop waits for a firing in progress, as the
 * real trigger sets do.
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

/// Calls the subscribed trigger function with `channels` (nothing when none is subscribed).
/// Answers whether a trigger was called.
bool zemStandIn_fireAudio(ZemList_ZemAudioSamples channels);
/// Counters of the class calls, for tests.
typedef struct {
    int starts, stops, moves, events;
    int64_t deviceId;  ///< id of the device in use
} ZemStandInReceiveCounts;
ZemStandInReceiveCounts zemStandIn_receiveCounts(void);

#ifdef __cplusplus
}
#endif
