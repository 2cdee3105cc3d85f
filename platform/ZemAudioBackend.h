/**
 * The audio backend: the thin layer over RtAudio and the audio server (libpulse) that the
 * audio library (node/zem.audio/ZemAudio.h) is built on. Nothing of RtAudio or libpulse
 * shows through this header; no exception leaves it (RtAudio's are caught here, logged or
 * handed back as text).
 *
 * The backend pins one RtAudio API per process, the first of JACK, PulseAudio and ALSA
 * that has devices (or the one the environment variable ZEM_AUDIO_API names: "jack",
 * "pulse" or "alsa"), so that a device id means the same device in every listing, query
 * and stream of the process. RtAudio objects are made on the calling thread with its
 * warnings off. RtAudio keeps the device list of some APIs (PulseAudio's among them) in one
 * variable of the process, so every call here that lists, probes or opens devices holds
 * one lock of the backend (never held by a stream callback).
 *
 * Model identifiers, which RtAudio does not give, come from the audio server's own
 * description of each device (libpulse introspection): the device's product name, else
 * its sound card's name, else its server name. Without a server (or on JACK and ALSA)
 * a device's model identifier is its name.
 *
 * Device-list changes are watched by one thread (`startWatching` to `stopWatching`): it
 * follows the server's change events (libpulse subscription) and polls slowly when it has
 * none.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zem::audio {

/// The pinned API's short name ("jack", "pulse" or "alsa"), pinning it on the first call
/// that finds devices; "" while no API has any device (nothing is pinned then, so a server
/// that starts later is found).
std::string pinnedApiName();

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

/// The id of the default input (or output) device of the pinned API; -1 when there is no
/// API or it cannot tell (logged).
long defaultDeviceId(bool input);

/// What the server says of one of its devices.
struct ServerDevice {
    bool isInput = false;     ///< a source (else a sink)
    std::string description;  ///< the name RtAudio shows
    std::string model;        ///< product name, else card name, else server name
};

/// The server's sources and sinks, in its order; empty when there is no server.
/// `reached` (when given) tells whether the server answered.
std::vector<ServerDevice> serverDevices(bool *reached = nullptr);

/// Starts the watcher thread; `changed` is called on it whenever the device lists may have
/// changed (after server events, at each poll, when the server appears or goes away).
/// Answers 0, or an errno value when the thread cannot start.
int startWatching(std::function<void()> changed);
/// Stops the watcher thread and waits for it (from the watcher thread itself it only asks
/// it to end). Once it returns, `changed` is not running and never runs again.
void stopWatching();

// ---- streams ----

/// Called once per cycle on the stream's own thread with one block per channel (not
/// interleaved) of `frameCount` doubles each, output first; answers 0 to go on.
using StreamCallback = int (*)(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                               unsigned int status, void *context);
/// Called with RtAudio's text when a running stream fails, on the stream's own thread after
/// the callback of the same cycle. RtAudio's error callback has no context: the handler is
/// the process's, the one given at the last `Stream::open`.
using StreamErrorCallback = void (*)(const std::string &text);

/// One device's duplex stream: every input and every output channel the device has, as
/// doubles, not interleaved.
class Stream {
public:
    /// Opens the stream of device `deviceId` at `sampleRate` with `frames` frames a cycle
    /// (not started). Null when it cannot be opened, with the reason in `error`. On success
    /// `name`, `inputChannels` and `outputChannels` describe the device.
    static std::unique_ptr<Stream> open(unsigned deviceId, unsigned sampleRate, unsigned frames,
                                        StreamCallback callback, void *context, StreamErrorCallback onError,
                                        std::string *name, unsigned *inputChannels, unsigned *outputChannels,
                                        std::string *error);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    /// Starts it; false with the reason in `error` when it cannot.
    bool start(std::string *error);
    /// Stops (when running) and closes it; false with the reason in `error` when that fails.
    bool close(std::string *error);
    bool isOpen() const;
    /// False also when RtAudio cannot tell.
    bool isRunning() const;
    /// The rate the stream really runs at.
    unsigned sampleRate() const;

private:
    struct Impl;
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace zem::audio
