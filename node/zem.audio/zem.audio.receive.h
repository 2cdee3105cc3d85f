/**
 * "Receive Live Audio": connects the graph to a live audio input device. The node keeps the
 * chosen device and that device's shared input, and hands the composition's trigger function
 * to the input, which calls it on the audio thread with one list of channels per buffer.
 *
 * Threads: trigger start and stop run with every node lock taken, the event under the node's
 * lock; the input calls the trigger on its own thread between add and remove.
 */
#pragma once

#include "type/ZemAudioInputDevice.h"
#include "type/list/ZemList_ZemAudioSamples.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char *zem_audio_receive__moduleDetails;

typedef void (*ZemAudioReceiveTrigger)(ZemList_ZemAudioSamples channels);

/// New instance data for `device` (its input is asked for, which opens the device's stream).
/// Ownership: registered with the heap with no reference held; the composition retains it and
/// releases it after fini. The device is copied (its texts retained).
void *zem_audio_receive__nodeInstanceInit(ZemAudioInputDevice device);
/// The trigger is kept until `zem_audio_receive__nodeInstanceTriggerStop` returns.
void zem_audio_receive__nodeInstanceTriggerStart(void **instance, ZemAudioReceiveTrigger trigger);
/// A new device description (set with propagation): the trigger moves to the new device's
/// input when the device differs (and only while triggers are started).
void zem_audio_receive__nodeInstanceTriggerUpdate(void **instance, ZemAudioReceiveTrigger trigger,
                                                  ZemAudioInputDevice device);
/// The same through an event on the device input.
void zem_audio_receive__nodeInstanceEvent(void **instance, ZemAudioReceiveTrigger trigger, ZemAudioInputDevice device);
/// Once this returns, the trigger is not called again.
void zem_audio_receive__nodeInstanceTriggerStop(void **instance, ZemAudioReceiveTrigger trigger);
/// Releases the record's device texts and its reference to the device's input; the record itself
/// goes with its last release.
void zem_audio_receive__nodeInstanceFini(void **instance);

#ifdef __cplusplus
}
#endif
