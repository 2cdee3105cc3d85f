/**
 * Inside the audio library: the shared per-device record, the pool and the matching of
 * device descriptions, over the audio backend of platform/ZemAudioBackend.h (RtAudio and
 * the audio server).
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "platform/ZemAudioBackend.h"

namespace zem::audio {

/// For tests: the matching passes of `ZemAudioInputDevice_realize` (for a request that is
/// not realised yet) over `devices`, with `defaultId` as the default device's id (-1: the
/// default cannot be told).
bool realizeInputAmong(const ZemAudioInputDevice &requested, ZemList_ZemAudioInputDevice devices, long defaultId,
                       ZemAudioInputDevice *realized);

}  // namespace zem::audio

// ---- the shared per-device record ----

/// The pool's make function: a new record with its stream open and running, registered
/// with the heap, or null (logged) when the device cannot be opened.
struct ZemAudio_internal *ZemAudio_make(unsigned int deviceId);

/// The stream callback (platform/ZemAudioBackend.h `StreamCallback`).
extern "C" int ZemAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                                      unsigned int status, void *record);

/// The heap destructor.
extern "C" void ZemAudio_destroy(void *record);

/// Fires the device-list triggers with fresh lists (retained around the firing).
void ZemAudio_reconfigurationCallback();

/// For tests: a record with no stream, `inputChannels` and `outputChannels` wide, named
/// `name`, registered with the heap and not in the pool. Drive it with
/// `ZemAudio_receivedEvent` (non-interleaved buffers, one block per channel).
struct ZemAudio_internal *ZemAudio_makeDetached(unsigned inputChannels, unsigned outputChannels, const char *name,
                                                unsigned sampleRate);

/// For tests: how many device streams are open, and whether the record's
/// stream is running.
int ZemAudio_getOpenStreamCount();
bool ZemAudio_isStreamRunning(struct ZemAudio_internal *record);
/// For tests: how many records are alive (made and not yet wholly destroyed: a record whose
/// last release came from its own audio thread is destroyed on another thread, after it).
int ZemAudio_getRecordCount();
/// For tests: how many lists are queued for output on the record, over all its senders.
int ZemAudio_getPendingOutputCount(struct ZemAudio_internal *record);
