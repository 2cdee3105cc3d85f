/**
 * Inside the audio library: the shared per-device record, the pool, and the thin layer
 * over RtAudio and the audio server (node/zem.audio/ZemAudioBackend.cpp).
 *
 * The backend pins one RtAudio API per process, the first of JACK, PulseAudio and ALSA
 * that has devices (or the one the environment variable ZEM_AUDIO_API names: "jack",
 * "pulse" or "alsa"), so that a device id means the same device in every listing, query
 * and stream of the process. RtAudio objects are made on the calling thread with its
 * warnings off; every call that may throw is caught by the caller.
 *
 * Model identifiers, which RtAudio does not give, come from the audio server's own
 * description of each device (libpulse introspection): the device's product name, else
 * its sound card's name, else its server name. Without a server (or on JACK and ALSA)
 * a device's model identifier is its name.
 *
 * Device-list changes are watched by one thread, running only between the first
 * `ZemAudio_use` and the last `ZemAudio_disuse`: it follows the server's change events
 * (libpulse subscription) and polls slowly when it has none.
 */
#pragma once

#include <RtAudio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "node/zem.audio/ZemAudio.h"

namespace zem::audio {

// ---- RtAudio ----

/// RtAudio keeps the device list of some APIs (PulseAudio's among them) in one variable of
/// the process: every RtAudio call that lists, probes or opens devices is made while this
/// lock is held (it is never held by a stream callback). It also guards the pinned API.
std::recursive_mutex &rtAudioLock();

/// The pinned API, pinning it on the first call that finds devices. UNSPECIFIED while no
/// API has any device (nothing is pinned then, so a server that starts later is found).
RtAudio::Api pinnedApi();

/// A new RtAudio object on the pinned API with warnings off; null when there is none or
/// RtAudio fails (logged with `purpose`).
std::unique_ptr<RtAudio> makeRtAudio();

/// One device as listed.
struct DeviceProbe {
    unsigned id = 0;
    std::string name, model;
    unsigned inputChannels = 0, outputChannels = 0;
};

/// Every device of the pinned API in index order, with model identifiers. Devices that
/// cannot be probed are left out. An RtAudio error is logged and ends the listing with the
/// devices found so far.
std::vector<DeviceProbe> listDevices();

// ---- the audio server ----

/// What the server says of one of its devices.
struct ServerDevice {
    bool isInput = false;          ///< a source (else a sink)
    std::string description;       ///< the name RtAudio shows
    std::string model;             ///< product name, else card name, else server name
};

/// The server's sources and sinks, in its order; empty when there is no server.
/// `reached` (when given) tells whether the server answered.
std::vector<ServerDevice> serverDevices(bool *reached = nullptr);

/// Starts the watcher thread; `changed` is called on it whenever the device lists may have
/// changed (after server events, at each poll, when the server appears or goes away).
/// Answers 0, or an errno value when the thread cannot start.
int startWatching(std::function<void()> changed);
/// For tests: the matching passes of `ZemAudioInputDevice_realize` (for a request that is
/// not realised yet) over `devices`, with `defaultId` as the default device's id (-1: the
/// default cannot be told).
bool realizeInputAmong(const ZemAudioInputDevice &requested, ZemList_ZemAudioInputDevice devices, long defaultId,
                       ZemAudioInputDevice *realized);

/// Stops the watcher thread and waits for it (from the watcher thread itself it only asks
/// it to end). Once it returns, `changed` is not running and never runs again.
void stopWatching();

}  // namespace zem::audio

// ---- the shared per-device record ----

/// The pool's make function: a new record with its stream open and running, registered
/// with the heap, or null (logged) when the device cannot be opened.
struct ZemAudio_internal *ZemAudio_make(unsigned int deviceId);

/// The stream callback, in RtAudio's form.
extern "C" int ZemAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount,
                                      double streamTime, unsigned int status, void *record);

/// The heap destructor.
extern "C" void ZemAudio_destroy(void *record);

/// Fires the device-list triggers with fresh lists (retained around the firing).
void ZemAudio_reconfigurationCallback();

/// For tests: a record with no stream, `inputChannels` and `outputChannels` wide, named
/// `name`, registered with the heap and not in the pool. Drive it with
/// `ZemAudio_receivedEvent` (non-interleaved buffers, one block per channel).
struct ZemAudio_internal *ZemAudio_makeDetached(unsigned inputChannels, unsigned outputChannels,
                                                const char *name, unsigned sampleRate);

/// For tests: how many device streams are open, and whether the record's
/// stream is running.
int ZemAudio_getOpenStreamCount();
bool ZemAudio_isStreamRunning(struct ZemAudio_internal *record);
