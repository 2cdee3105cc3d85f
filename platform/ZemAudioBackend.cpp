// The thin layer over RtAudio and the audio server: API pinning, device listing with model
// identifiers from libpulse introspection, the device-list watcher thread and streams.

#include "platform/ZemAudioBackend.h"

#include <RtAudio.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ZemHeap.h"

namespace zem::audio {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// How long one exchange with the audio server may take before it counts as absent.
constexpr double serverTimeoutSeconds = 2.0;
// Poll intervals of the watcher: while it has no change events, and while it has them.
constexpr double pollSecondsWithoutEvents = 2.0;
constexpr double pollSecondsWithEvents = 10.0;
// Server events come in bursts (a new sink brings its monitor source); one look after them.
constexpr double eventSettleSeconds = 0.15;

// ---- API pinning ----

RtAudio::Api pinned = RtAudio::UNSPECIFIED;  // guarded by rtAudioLock()

bool isCompiled(RtAudio::Api api)
{
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api a : apis)
        if (a == api)
            return true;
    return false;
}

unsigned deviceCount(RtAudio::Api api)
{
    try {
        RtAudio probe(api);
        probe.showWarnings(false);
        return probe.getDeviceCount();
    } catch (RtAudioError &e) {
        return 0;
    }
}

// ---- a short-lived connection to the audio server ----

class PulseConnection {
public:
    PulseConnection()
    {
        loop = pa_mainloop_new();
        if (!loop)
            return;
        context = pa_context_new(pa_mainloop_get_api(loop), "Quellora");
        if (!context)
            return;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        auto deadline = after(serverTimeoutSeconds);
        runUntil(
            [this] {
                pa_context_state_t s = pa_context_get_state(context);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            deadline);
        connected = pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    ~PulseConnection()
    {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    bool isConnected() const { return connected; }
    bool isGood() const { return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

    /// Runs the loop until `done` answers true or the deadline passes; answers `done()`.
    template <typename Done>
    bool runUntil(Done done, Clock::time_point deadline)
    {
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left, 1000000))) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return done();
        }
        return true;
    }

    /// Waits for an operation (and unrefs it); false when it did not finish in time.
    bool finish(pa_operation *operation, Clock::time_point deadline)
    {
        if (!operation)
            return false;
        bool done =
            runUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !isGood(); }, deadline);
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done && isGood();
    }

    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;

private:
    bool connected = false;
};

struct Introspection {
    struct Entry {
        ServerDevice device;
        uint32_t card = PA_INVALID_INDEX;
        bool hasProduct = false;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<uint32_t, std::string>> cards;  // index, name
};

std::string property(pa_proplist *list, const char *key)
{
    const char *value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// The model identifier: the product name, else the card's name as ALSA gives it, else
// empty (the caller then takes the card's server name or the device's own server name).
void describe(Introspection *in, bool isInput, const char *name, const char *description, uint32_t card,
              pa_proplist *props)
{
    Introspection::Entry e;
    e.device.isInput = isInput;
    e.device.description = description ? description : "";
    e.device.model = property(props, "device.product.name");
    if (e.device.model.empty())
        e.device.model = property(props, "alsa.card_name");
    if (e.device.model.empty()) {
        e.card = card;
        e.device.model = name ? name : "";
    } else {
        e.hasProduct = true;
    }
    in->entries.push_back(std::move(e));
}

// ---- the watcher ----

struct Watcher {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    pa_mainloop *loop = nullptr;  // the running loop, for wake-ups; guarded by `lock`
    std::thread thread;
    std::function<void()> changed;
};

Watcher watcher;
std::mutex watcherControl;  // serialises start and stop

bool stopRequested()
{
    std::lock_guard<std::mutex> g(watcher.lock);
    return watcher.stopping;
}

// Waits for `seconds` or a stop; answers false on a stop.
bool pause(double seconds)
{
    std::unique_lock<std::mutex> g(watcher.lock);
    return !watcher.wake.wait_for(g, std::chrono::duration<double>(seconds), [] { return watcher.stopping; });
}

struct Subscription {
    std::atomic<bool> pending{false};
};

void onServerEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
{
    auto *s = static_cast<Subscription *>(data);
    unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind == PA_SUBSCRIPTION_EVENT_NEW ||
        kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        s->pending = true;
}

// Follows the server's change events until the server goes away or a stop is asked for.
void followServer(PulseConnection &c)
{
    Subscription s;
    pa_context_set_subscribe_callback(c.context, onServerEvent, &s);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);
    auto deadline = after(serverTimeoutSeconds);
    if (!c.finish(pa_context_subscribe(c.context, mask, nullptr, nullptr), deadline))
        return;
    {
        std::lock_guard<std::mutex> g(watcher.lock);
        if (watcher.stopping)
            return;
        watcher.loop = c.loop;
    }
    auto nextPoll = after(pollSecondsWithEvents);
    while (!stopRequested() && c.isGood()) {
        c.runUntil([&] { return s.pending.load() || stopRequested() || !c.isGood(); }, nextPoll);
        if (stopRequested())
            break;
        if (s.pending) {
            c.runUntil([] { return false; }, after(eventSettleSeconds));
            s.pending = false;
        } else if (Clock::now() < nextPoll && c.isGood()) {
            continue;
        }
        nextPoll = after(pollSecondsWithEvents);
        watcher.changed();
    }
    std::lock_guard<std::mutex> g(watcher.lock);
    watcher.loop = nullptr;
}

void watch()
{
    while (!stopRequested()) {
        {
            PulseConnection c;
            if (c.isConnected()) {
                followServer(c);
                if (stopRequested())
                    break;
                watcher.changed();  // the server went away
            }
        }
        if (!pause(pollSecondsWithoutEvents))
            break;
        watcher.changed();
    }
}

/// Held around every RtAudio call that lists, probes or opens devices (see the header); it
/// also guards the pinned API.
std::recursive_mutex &rtAudioLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/// The pinned API, pinning it on the first call that finds devices (UNSPECIFIED while none
/// has any).
RtAudio::Api pinnedApi()
{
    std::lock_guard<std::recursive_mutex> g(rtAudioLock());
    if (pinned != RtAudio::UNSPECIFIED)
        return pinned;
    const char *forced = getenv("ZEM_AUDIO_API");
    if (forced && *forced) {
        RtAudio::Api api = RtAudio::getCompiledApiByName(forced);
        if (api != RtAudio::UNSPECIFIED) {
            pinned = api;
            return pinned;
        }
        ZemUserLog("Error: ZEM_AUDIO_API names no audio API of this build (\"%s\"); looking for one with devices.",
                   forced);
    }
    for (RtAudio::Api api : {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
        if (isCompiled(api) && deviceCount(api) > 0) {
            pinned = api;
            ZemUserLog("Audio devices come from %s.", RtAudio::getApiDisplayName(api).c_str());
            break;
        }
    }
    return pinned;
}

/// A new RtAudio object on the pinned API with warnings off; null when there is none or
/// RtAudio fails (logged).
std::unique_ptr<RtAudio> makeRtAudio()
{
    std::lock_guard<std::recursive_mutex> g(rtAudioLock());
    RtAudio::Api api = pinnedApi();
    if (api == RtAudio::UNSPECIFIED)
        return nullptr;
    try {
        auto rt = std::make_unique<RtAudio>(api);
        rt->showWarnings(false);
        return rt;
    } catch (RtAudioError &e) {
        ZemUserLog("Error: Couldn't enumerate audio devices: %s", e.what());
        return nullptr;
    }
}

}  // namespace

std::vector<ServerDevice> serverDevices(bool *reached)
{
    PulseConnection c;
    if (reached)
        *reached = c.isConnected();
    if (!c.isConnected())
        return {};
    Introspection in;
    auto deadline = after(serverTimeoutSeconds);
    auto onSource = [](pa_context *, const pa_source_info *i, int eol, void *data) {
        if (eol <= 0 && i)
            describe(static_cast<Introspection *>(data), true, i->name, i->description, i->card, i->proplist);
    };
    auto onSink = [](pa_context *, const pa_sink_info *i, int eol, void *data) {
        if (eol <= 0 && i)
            describe(static_cast<Introspection *>(data), false, i->name, i->description, i->card, i->proplist);
    };
    auto onCard = [](pa_context *, const pa_card_info *i, int eol, void *data) {
        if (eol <= 0 && i && i->name)
            static_cast<Introspection *>(data)->cards.emplace_back(i->index, i->name);
    };
    if (!c.finish(pa_context_get_source_info_list(c.context, onSource, &in), deadline) ||
        !c.finish(pa_context_get_sink_info_list(c.context, onSink, &in), deadline) ||
        !c.finish(pa_context_get_card_info_list(c.context, onCard, &in), deadline))
        return {};
    std::vector<ServerDevice> devices;
    for (Introspection::Entry &e : in.entries) {
        if (!e.hasProduct && e.card != PA_INVALID_INDEX)
            for (auto &card : in.cards)
                if (card.first == e.card)
                    e.device.model = card.second;
        devices.push_back(std::move(e.device));
    }
    return devices;
}

std::vector<DeviceProbe> listDevices()
{
    std::vector<DeviceProbe> devices;
    std::lock_guard<std::recursive_mutex> g(rtAudioLock());
    std::unique_ptr<RtAudio> rt = makeRtAudio();
    if (!rt)
        return devices;
    // RtAudio keeps the last list it had from PulseAudio when the server cannot be reached:
    // ask the server first, and list nothing without it.
    std::vector<ServerDevice> server;
    const bool pulse = pinnedApi() == RtAudio::LINUX_PULSE;
    if (pulse) {
        bool reached = false;
        server = serverDevices(&reached);
        if (!reached)
            return devices;
    }
    try {
        unsigned count = rt->getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = rt->getDeviceInfo(i);
            if (!info.probed)
                continue;
            DeviceProbe d;
            d.id = i;
            d.name = info.name;
            d.model = info.name;
            d.inputChannels = info.inputChannels;
            d.outputChannels = info.outputChannels;
            devices.push_back(std::move(d));
        }
    } catch (RtAudioError &e) {
        ZemUserLog("Error: Couldn't enumerate audio devices: %s", e.what());
    }

    if (pulse) {
        // RtAudio names each device by the server's description of it: match sources to
        // devices with inputs and sinks to devices with outputs, each entry used once.
        std::vector<bool> used(server.size(), false);
        for (DeviceProbe &d : devices) {
            for (size_t k = 0; k < server.size(); ++k) {
                bool sideMatches = server[k].isInput ? d.inputChannels > 0 : d.outputChannels > 0;
                if (!used[k] && sideMatches && server[k].description == d.name) {
                    used[k] = true;
                    if (!server[k].model.empty())
                        d.model = server[k].model;
                    break;
                }
            }
        }
    }
    return devices;
}

int startWatching(std::function<void()> changed)
{
    std::lock_guard<std::mutex> control(watcherControl);
    if (watcher.thread.joinable())
        return 0;
    {
        std::lock_guard<std::mutex> g(watcher.lock);
        watcher.stopping = false;
    }
    watcher.changed = std::move(changed);
    try {
        watcher.thread = std::thread(watch);
    } catch (std::system_error &e) {
        return e.code().value() ? e.code().value() : EAGAIN;
    }
    return 0;
}

void stopWatching()
{
    std::lock_guard<std::mutex> control(watcherControl);
    if (!watcher.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(watcher.lock);
        watcher.stopping = true;
        if (watcher.loop)
            pa_mainloop_wakeup(watcher.loop);
    }
    watcher.wake.notify_all();
    if (watcher.thread.get_id() == std::this_thread::get_id())
        watcher.thread.detach();
    else
        watcher.thread.join();
}

std::string pinnedApiName()
{
    RtAudio::Api api = pinnedApi();
    return api == RtAudio::UNSPECIFIED ? std::string() : RtAudio::getApiName(api);
}

long defaultDeviceId(bool input)
{
    std::lock_guard<std::recursive_mutex> g(rtAudioLock());
    std::unique_ptr<RtAudio> rt = makeRtAudio();
    if (!rt)
        return -1;
    try {
        return static_cast<long>(input ? rt->getDefaultInputDevice() : rt->getDefaultOutputDevice());
    } catch (RtAudioError &e) {
        ZemUserLog("Error: Couldn't enumerate audio devices: %s", e.what());
        return -1;
    }
}

// ---- streams ----

struct Stream::Impl {
    std::unique_ptr<RtAudio> rtAudio;
};

namespace {

// RtAudio's error callback takes no context, so the handler is the process's: the one given
// at the last open (the audio library gives the same one every time; it tells the streams
// apart by the thread it is called on).
std::atomic<StreamErrorCallback> streamErrorHandler{nullptr};

}  // namespace

Stream::Stream(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

Stream::~Stream()
{
    std::string error;
    if (isOpen())
        close(&error);
}

std::unique_ptr<Stream> Stream::open(unsigned deviceId, unsigned sampleRate, unsigned frames, StreamCallback callback,
                                     void *context, StreamErrorCallback onError, std::string *name,
                                     unsigned *inputChannels, unsigned *outputChannels, std::string *error)
{
    auto impl = std::make_unique<Impl>();
    streamErrorHandler = onError;
    std::lock_guard<std::recursive_mutex> listing(rtAudioLock());
    try {
        impl->rtAudio = makeRtAudio();
        if (!impl->rtAudio)
            throw RtAudioError("no audio devices are present", RtAudioError::NO_DEVICES_FOUND);
        RtAudio::DeviceInfo info = impl->rtAudio->getDeviceInfo(deviceId);
        if (!info.probed)
            throw RtAudioError("the device could not be probed", RtAudioError::INVALID_DEVICE);
        *name = info.name;
        *inputChannels = info.inputChannels;
        *outputChannels = info.outputChannels;

        RtAudio::StreamParameters output, input;
        output.deviceId = input.deviceId = deviceId;
        output.nChannels = info.outputChannels;
        input.nChannels = info.inputChannels;
        output.firstChannel = input.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED;
        options.numberOfBuffers = 0;
        options.streamName = "";
        options.priority = 0;
        // The error callback keeps RtAudio from throwing on its own thread, where nothing
        // could catch it.
        impl->rtAudio->openStream(info.outputChannels ? &output : nullptr, info.inputChannels ? &input : nullptr,
                                  RTAUDIO_FLOAT64, sampleRate, &frames, callback, context, &options,
                                  [](RtAudioError::Type, const std::string &text) {
                                      if (StreamErrorCallback handler = streamErrorHandler.load())
                                          handler(text);
                                  });
    } catch (RtAudioError &e) {
        *error = e.what();
        return nullptr;
    }
    return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

bool Stream::start(std::string *error)
{
    try {
        impl->rtAudio->startStream();
        return true;
    } catch (RtAudioError &e) {
        *error = e.what();
        return false;
    }
}

bool Stream::close(std::string *error)
{
    try {
        if (impl->rtAudio->isStreamOpen()) {
            if (impl->rtAudio->isStreamRunning())
                impl->rtAudio->stopStream();
            impl->rtAudio->closeStream();
        }
        return true;
    } catch (RtAudioError &e) {
        *error = e.what();
        return false;
    }
}

bool Stream::isOpen() const
{
    return impl->rtAudio && impl->rtAudio->isStreamOpen();
}

bool Stream::isRunning() const
{
    try {
        return impl->rtAudio && impl->rtAudio->isStreamRunning();
    } catch (RtAudioError &e) {
        return false;
    }
}

unsigned Stream::sampleRate() const
{
    try {
        return impl->rtAudio ? impl->rtAudio->getStreamSampleRate() : 0;
    } catch (RtAudioError &e) {
        return 0;
    }
}

}  // namespace zem::audio
