#include "node/zem.audio/ZemAudio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"
#include "type/ZemKeyedPool.h"
#include "type/ZemOsStatus.h"
#include "type/ZemTriggerSet.h"

const char *ZemAudio__moduleDetails =
    "{ \"title\" : \"ZemAudio\", \"dependencies\" : [ \"ZemAudioSamples\", \"ZemAudioInputDevice\", "
    "\"ZemAudioOutputDevice\", \"ZemList_ZemAudioSamples\", \"ZemList_ZemAudioInputDevice\", "
    "\"ZemList_ZemAudioOutputDevice\", \"ZemOsStatus\", \"rtaudio\", \"libpulse\" ] }";

using zem::audio::DeviceProbe;

/// The shared record of one open device. Lock order: `pendingOutputLock` is the innermost
/// lock: it is held only around the two maps, and nothing but the log is called while it is held (an
/// output trigger, running on its trigger set's queue, may take it to send).
struct ZemAudio_internal {
    // Guards `stream` once the record is shared: a stream whose device failed is replaced by
    // the reopening thread while users hold the record.
    std::mutex streamLock;
    std::unique_ptr<zem::audio::Stream> stream;
    ZemAudioInputDevice inputDevice = {-1, nullptr, nullptr, 0};    // name and input channels
    ZemAudioOutputDevice outputDevice = {-1, nullptr, nullptr, 0};  // name and output channels
    ZemTriggerSet<ZemList_ZemAudioSamples> receivedChannelsTriggers;
    ZemTriggerSet<double> requestedChannelsTriggers;

    // Serialises every access to the maps below (sends, the mixing step and the clearing of
    // a stopped stream's output).
    std::mutex pendingOutputLock;
    std::map<void *, std::deque<ZemList_ZemAudioSamples>> pendingOutput;  // each list retained
    std::map<void *, std::map<int64_t, double>> lastOutputSample;         // presence: playing
    std::set<void *> overflowLogged;  // senders whose full queue has been logged once

    // The model identifier the device had when its stream was opened (the listing's, else its
    // name): a device that comes back is recognised by its id, name and model.
    std::string model;

    bool inPool = false;                  // a record of the pool (not a detached test record)
    std::atomic<unsigned> sampleRate{0};  // the stream's actual rate, read when it opened
    // Set once the channel counts and names of the open stream are filled in: the audio
    // thread reads them only after it has seen this (the backend's own hand-off to its
    // thread is not something to rely on).
    std::atomic<bool> described{false};

    // Failure of a running stream: the backend reports it through the error callback on the
    // stream's own thread, after the callback that ran in the same cycle.
    std::atomic<unsigned> errorsSinceCallback{0};
    unsigned failingCallbacks = 0;  // audio thread only (reset before a new stream's thread starts)
    std::atomic<bool> failed{false};
    bool reopenFailureLogged = false;  // reopening thread only

    // When the input triggers were last fired (audio thread only); see `paceInput`.
    std::chrono::steady_clock::time_point lastInputFiring{};
};

namespace {

// A stream whose every cycle fails this many times in a row has lost its device.
constexpr unsigned failedCyclesBeforeStop = 3;

// The most lists one sender's queue holds: 32 buffers of 512 frames are a third of a second
// at 48000 Hz, four times what a sender queues before it starts playing. The mix takes one
// list per sender and buffer, so a sender that sends two lists a buffer would otherwise be
// heard ever later (10 s late after 20 s) and keep every list alive; a full queue drops its
// oldest list instead.
constexpr size_t maxQueuedListsPerSender = 32;

std::atomic<int> openStreamCount{0};
std::atomic<int> recordCount{0};  // registered records not yet wholly destroyed

// The record whose stream runs on this thread (set by the callback on the audio thread,
// and read by the error callback that RtAudio calls after it on the same thread).
thread_local ZemAudio_internal *streamOfThisThread = nullptr;
// The record whose callback is running on this thread right now.
thread_local ZemAudio_internal *callbackRunning = nullptr;
// Set while this thread stops the stream of a device that has gone: the backend's complaints
// that it cannot drain or flush it are expected then, and the loss is logged already.
thread_local bool stoppingFailedStream = false;

struct CallbackScope {
    explicit CallbackScope(ZemAudio_internal *r) { callbackRunning = r; }
    ~CallbackScope() { callbackRunning = nullptr; }
};

ZemKeyedPool<uint32_t, ZemAudio_internal *> &pool()
{
    // Made on first use and never freed: records remove themselves when destroyed.
    static auto *instance = new ZemKeyedPool<uint32_t, ZemAudio_internal *>("ZemAudio_internal", ZemAudio_make);
    return *instance;
}

// The device-list trigger sets live as long as the process (immortal: notices may come
// from the watcher thread while the process ends).
ZemTriggerSet<ZemList_ZemAudioInputDevice> &inputDeviceCallbacks()
{
    static auto *instance = new ZemTriggerSet<ZemList_ZemAudioInputDevice>();
    return *instance;
}

ZemTriggerSet<ZemList_ZemAudioOutputDevice> &outputDeviceCallbacks()
{
    static auto *instance = new ZemTriggerSet<ZemList_ZemAudioOutputDevice>();
    return *instance;
}

const char *nameOf(const ZemAudio_internal *r)
{
    return r->inputDevice.name ? r->inputDevice.name : "";
}

void onStreamError(const std::string &text)
{
    if (stoppingFailedStream)
        return;
    ZemAudio_internal *r = streamOfThisThread;
    if (r) {
        // Only the first error of a run is logged: a device that went away fails every cycle.
        if (r->errorsSinceCallback.fetch_add(1) == 0 && r->failingCallbacks == 0)
            ZemUserLog("Error on the audio device (%s): %s", nameOf(r), text.c_str());
        return;
    }
    ZemUserLog("Audio error: %s", text.c_str());
}

// Releases every list queued for output and forgets which senders were playing. Called once
// `failed` is set (the lock orders it before any send that then sees the flag): a stopped
// stream plays nothing, and output queued for it would be heard late, or never, if kept.
void dropPendingOutput(ZemAudio_internal *r)
{
    std::lock_guard<std::mutex> g(r->pendingOutputLock);
    for (auto &[sender, queue] : r->pendingOutput)
        for (ZemList_ZemAudioSamples list : queue)
            ZemList_ZemAudioSamples_release(list);
    r->pendingOutput.clear();
    r->lastOutputSample.clear();
}

void closeStream(ZemAudio_internal *r)
{
    if (!r->stream || !r->stream->isOpen())
        return;
    std::string error;
    stoppingFailedStream = r->failed;
    const bool closed = r->stream->close(&error);
    stoppingFailedStream = false;
    if (!closed)
        ZemUserLog("Failed to close the audio device (%s): %s", nameOf(r), error.c_str());
    if (!r->stream->isOpen())
        openStreamCount--;
}

// ---- reopening streams whose device failed ----

// How often the devices are looked at while a failed device is absent; a notice that the
// device lists changed brings the look forward.
constexpr auto reopenRetryInterval = std::chrono::seconds(1);

struct Reopening {
    std::mutex lock;
    std::condition_variable wake;
    std::set<ZemAudio_internal *> failed;  // records whose stream stopped on a device failure
    bool looking = false;                  // a thread looks after `failed` (it ends when that is empty)
    bool noticed = false;                  // the device lists may have changed since the last look
};

Reopening &reopening()
{
    static auto *instance = new Reopening();  // immortal: its thread may run while the process ends
    return *instance;
}

void lookAfterFailedStreams();

// Called on the audio thread of a stream whose device has just failed. Answers whether the
// reopening thread looks after it: that thread stops the stream at once and opens it again
// once the device is back.
bool reopenWhenBack(ZemAudio_internal *r)
{
    if (!r->inPool)
        return false;  // a detached record has no device to come back
    Reopening &o = reopening();
    {
        std::lock_guard<std::mutex> g(o.lock);
        o.failed.insert(r);
        o.noticed = true;  // the failed stream is stopped without waiting for the next look
        if (!o.looking) {
            try {
                std::thread(lookAfterFailedStreams).detach();
                o.looking = true;
            } catch (std::system_error &e) {
                o.failed.erase(r);
                ZemUserLog("Error: Couldn't watch for the audio device (%s) to come back: %s", nameOf(r), e.what());
                return false;
            }
        }
    }
    o.wake.notify_all();
    return true;
}

// The device lists may have changed: failed devices are looked for at once.
void lookForFailedDevicesNow()
{
    Reopening &o = reopening();
    {
        std::lock_guard<std::mutex> g(o.lock);
        if (o.failed.empty())
            return;
        o.noticed = true;
    }
    o.wake.notify_all();
}

// A record being destroyed, whose stream is closed (it cannot fail again), leaves the set.
void forgetFailed(ZemAudio_internal *r)
{
    Reopening &o = reopening();
    std::lock_guard<std::mutex> g(o.lock);
    o.failed.erase(r);
}

// The device the record's stream had: the same id, name and model. Its channels may differ:
// a server that comes back may give the same device another format (one channel instead of
// two), and the stream is then opened with what the device offers now.
bool isDeviceOf(const DeviceProbe &d, const ZemAudio_internal *r)
{
    return static_cast<int64_t>(d.id) == r->inputDevice.id && d.name == nameOf(r) && d.model == r->model;
}

// The model identifier of device `id` named `name`, as the listing gives it; the name when
// the listing does not have that device.
std::string modelOf(unsigned id, const std::string &name)
{
    for (const DeviceProbe &d : zem::audio::listDevices())
        if (d.id == id && d.name == name)
            return d.model;
    return name;
}

// Replaces the failed stream of `r` (held by the caller) with a new running one, with the
// channels the device has now; answers whether it runs. A failure is logged once per outage.
bool reopen(ZemAudio_internal *r)
{
    std::lock_guard<std::mutex> g(r->streamLock);
    closeStream(r);  // closed already by the look that called this, unless it failed to close
    r->stream.reset();
    r->errorsSinceCallback = 0;
    r->failingCallbacks = 0;
    // The new stream's thread reads the channel counts only once it sees the record described
    // again, after they are written below.
    r->described.store(false, std::memory_order_release);
    r->failed = false;
    std::string name, error;
    unsigned inputChannels = 0, outputChannels = 0;
    r->stream = zem::audio::Stream::open(static_cast<unsigned>(r->inputDevice.id),
                                         static_cast<unsigned>(ZemAudioSamples_sampleRate),
                                         static_cast<unsigned>(ZemAudioSamples_bufferSize), ZemAudio_receivedEvent, r,
                                         onStreamError, &name, &inputChannels, &outputChannels, &error);
    bool running = false;
    const int64_t inputsBefore = r->inputDevice.channelCount, outputsBefore = r->outputDevice.channelCount;
    const unsigned rateBefore = r->sampleRate.load();
    if (r->stream) {
        openStreamCount++;
        if (name != nameOf(r)) {
            error = "another device has its id now";
        } else {
            r->inputDevice.channelCount = inputChannels;
            r->outputDevice.channelCount = outputChannels;
            r->sampleRate = r->stream->sampleRate();
            r->described.store(true, std::memory_order_release);
            // Out of the set before the start: a stream that fails again at once is added back.
            forgetFailed(r);
            running = r->stream->start(&error);
        }
    }
    if (!running) {
        r->failed = true;
        closeStream(r);
        r->stream.reset();
        dropPendingOutput(r);
        // The counts stay those of the last stream that ran, which the return is logged against.
        r->inputDevice.channelCount = inputsBefore;
        r->outputDevice.channelCount = outputsBefore;
        r->sampleRate = rateBefore;
        {
            Reopening &o = reopening();
            std::lock_guard<std::mutex> s(o.lock);
            o.failed.insert(r);
        }
        if (!r->reopenFailureLogged)
            ZemUserLog("Failed to reopen the audio device (%s): %s", nameOf(r), error.c_str());
        r->reopenFailureLogged = true;
        return false;
    }
    r->reopenFailureLogged = false;
    if (r->inputDevice.channelCount == inputsBefore && r->outputDevice.channelCount == outputsBefore &&
        r->sampleRate.load() == rateBefore)
        ZemUserLog("The audio device (%s) is back; its stream runs again.", nameOf(r));
    else
        ZemUserLog("The audio device (%s) is back with another format; its stream runs again with what the device "
                   "offers now: %lld input and %lld output channels at %u Hz (before: %lld and %lld at %u Hz).",
                   nameOf(r), static_cast<long long>(r->inputDevice.channelCount),
                   static_cast<long long>(r->outputDevice.channelCount), r->sampleRate.load(),
                   static_cast<long long>(inputsBefore), static_cast<long long>(outputsBefore), rateBefore);
    return true;
}

// The thread that reopens failed streams: it looks at the devices once a second (sooner
// after a notice) while any record's stream has failed, and ends when none has.
void lookAfterFailedStreams()
{
    Reopening &o = reopening();
    std::unique_lock<std::mutex> g(o.lock);
    while (!o.failed.empty()) {
        o.wake.wait_for(g, reopenRetryInterval, [&] { return o.noticed || o.failed.empty(); });
        o.noticed = false;
        // References of its own: a user's last release may come while it works.
        std::vector<ZemAudio_internal *> held;
        for (ZemAudio_internal *r : o.failed)
            if (ZemTryRetain(r))
                held.push_back(r);
        if (held.empty())
            continue;
        g.unlock();
        // A failed stream is stopped and closed here, never on its own thread: the backend's
        // stop on the stream's thread would race a close from any other thread.
        for (ZemAudio_internal *r : held) {
            std::lock_guard<std::mutex> s(r->streamLock);
            if (r->failed && r->stream) {
                closeStream(r);
                r->stream.reset();
            }
        }
        const std::vector<DeviceProbe> devices = zem::audio::listDevices();
        for (ZemAudio_internal *r : held)
            if (std::any_of(devices.begin(), devices.end(), [r](const DeviceProbe &d) { return isDeviceOf(d, r); }))
                reopen(r);
        for (ZemAudio_internal *r : held)
            ZemRelease(r);  // a last release destroys the record, which leaves the set itself
        g.lock();
    }
    o.looking = false;
}

bool hasSamples(const ZemAudioSamples &s)
{
    return s.sampleCount > 0 && s.samples;
}

// The mixing step, under `pendingOutputLock`. `out` holds channel c's n samples from c × n.
void mix(ZemAudio_internal *r, double *out, unsigned n)
{
    if (r->pendingOutput.empty())
        return;

    if (!out) {
        bool dropped = false;
        for (auto &[sender, queue] : r->pendingOutput) {
            for (ZemList_ZemAudioSamples list : queue)
                ZemList_ZemAudioSamples_release(list);
            dropped = dropped || !queue.empty();
            queue.clear();
        }
        if (dropped)
            ZemUserLog("This audio device (%s) doesn't support output.",
                       r->outputDevice.name ? r->outputDevice.name : "");
        return;
    }

    const int64_t channels = r->outputDevice.channelCount;
    for (auto &[sender, queue] : r->pendingOutput) {
        std::map<int64_t, double> &last = r->lastOutputSample[sender];
        if (!queue.empty()) {
            ZemList_ZemAudioSamples list = queue.front();
            if (channels > 0) {
                // A sender starting on any channel waits, before any of its channels is
                // mixed, until it has 8 lists queued; a list is thus played whole or not yet.
                bool starting = false;
                for (int64_t c = 0; c < channels && !starting; ++c)
                    starting = hasSamples(ZemListGetValue_ZemAudioSamples(list, static_cast<uint64_t>(c + 1))) &&
                               !last.count(c);
                if (starting && queue.size() < 8)
                    continue;

                for (int64_t c = 0; c < channels; ++c) {
                    // Positions clamp: a list shorter than the device repeats its last item.
                    ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(list, static_cast<uint64_t>(c + 1));
                    if (!hasSamples(s))
                        continue;
                    // A buffer shorter than the device's is silent where it has no samples.
                    uint64_t m = std::min<uint64_t>(static_cast<uint64_t>(s.sampleCount), n);
                    double *o = out + c * n;
                    // Fades add like steady playing, so other senders' samples stay.
                    if (!last.count(c))
                        for (uint64_t i = 0; i < m; ++i)
                            o[i] += static_cast<double>(static_cast<float>(i) / static_cast<float>(n)) * s.samples[i];
                    else
                        for (uint64_t i = 0; i < m; ++i)
                            o[i] += s.samples[i];
                    last[c] = s.samples[s.sampleCount - 1];
                }
            }
            queue.pop_front();
            ZemList_ZemAudioSamples_release(list);
        } else if (!last.empty()) {
            for (auto [c, v] : last) {
                if (c < 0 || c >= channels)
                    continue;
                double *o = out + c * n;
                for (unsigned i = 0; i < n; ++i) {
                    float t = static_cast<float>(i) / static_cast<float>(n);
                    o[i] += v * static_cast<double>(1.0f - t);
                }
            }
            last.clear();
        }
    }
}

// ---- device lists ----

bool snapshotsEqual(const std::vector<DeviceProbe> &a, const std::vector<DeviceProbe> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DeviceProbe &x, const DeviceProbe &y) {
        return x.id == y.id && x.name == y.name && x.model == y.model && x.inputChannels == y.inputChannels &&
               x.outputChannels == y.outputChannels;
    });
}

// What differs between the input and the output side of a device, for the code that is
// otherwise the same for both.
template <typename Device>
struct Side;

#define ZEM_AUDIO_SIDE(T, word, isInput, channelsMember, callbacksFunction)                                            \
    template <>                                                                                                        \
    struct Side<T> {                                                                                                   \
        using List = ZemList_##T;                                                                                      \
        static constexpr const char *name = word;                                                                      \
        static constexpr bool input = isInput;                                                                         \
        static unsigned channels(const DeviceProbe &d) { return d.channelsMember; }                                    \
        static ZemTriggerSet<List> &callbacks() { return callbacksFunction(); }                                        \
        static List create() { return ZemListCreate_##T(); }                                                           \
        static void append(List l, T d) { ZemListAppendValue_##T(l, d); }                                              \
        static uint64_t count(List l) { return ZemListGetCount_##T(l); }                                               \
        static T *data(List l) { return ZemListGetData_##T(l); }                                                       \
        static void retainList(List l) { ZemList_##T##_retain(l); }                                                    \
        static void releaseList(List l) { ZemList_##T##_release(l); }                                                  \
        static void retain(T d) { T##_retain(d); }                                                                     \
        static void release(T d) { T##_release(d); }                                                                   \
        static char *string(const T d) { return T##_getString(d); }                                                    \
    };
ZEM_AUDIO_SIDE(ZemAudioInputDevice, "input", true, inputChannels, inputDeviceCallbacks)
ZEM_AUDIO_SIDE(ZemAudioOutputDevice, "output", false, outputChannels, outputDeviceCallbacks)

/// A new unretained list of the devices with channels on this side.
template <typename Device>
typename Side<Device>::List deviceList(const std::vector<DeviceProbe> &devices)
{
    using S = Side<Device>;
    typename S::List list = S::create();
    for (const DeviceProbe &d : devices)
        if (S::channels(d) > 0)
            S::append(list, {d.id, ZemText_make(d.model.c_str()), ZemText_make(d.name.c_str()), S::channels(d)});
    return list;
}

/// Calls `trigger` with `list`, retained around the call and released after it: a trigger
/// that keeps the list retains it, and a list nobody kept is freed here.
template <typename List, typename Call>
void handOver(List list, void (*retainList)(List), void (*releaseList)(List), Call call)
{
    retainList(list);
    call(list);
    releaseList(list);
}

template <typename Device>
void fireDeviceList(const std::vector<DeviceProbe> &devices)
{
    using S = Side<Device>;
    handOver(deviceList<Device>(devices), S::retainList, S::releaseList,
             [](typename S::List list) { S::callbacks().fire(list); });
}

void fireDeviceLists(const std::vector<DeviceProbe> &devices)
{
    fireDeviceList<ZemAudioInputDevice>(devices);
    fireDeviceList<ZemAudioOutputDevice>(devices);
}

/// The devices present on this side (logged when there are none).
template <typename Device>
typename Side<Device>::List presentDevices()
{
    typename Side<Device>::List list = deviceList<Device>(zem::audio::listDevices());
    if (Side<Device>::count(list) == 0)
        ZemUserLog("No audio %s devices found.", Side<Device>::name);
    return list;
}

std::mutex useLock;  // around the use count and the watcher's start and stop
std::atomic<int32_t> ZemAudio_useCount{0};

std::mutex lastDevicesLock;
std::vector<DeviceProbe> lastDevices;  // what the last notice (or the first use) saw

void onDevicesMaybeChanged()
{
    lookForFailedDevicesNow();
    std::vector<DeviceProbe> now = zem::audio::listDevices();
    {
        std::lock_guard<std::mutex> g(lastDevicesLock);
        if (snapshotsEqual(now, lastDevices))
            return;
        lastDevices = now;
    }
    fireDeviceLists(now);
}

// ---- matching ----

long defaultDevice(bool input)
{
    return zem::audio::defaultDeviceId(input);
}

bool contains(ZemText text, ZemText part)
{
    return ZemText_compare(text, ZemTextMatch{ZemTextComparison_Contains, true}, part);
}

template <typename Device>
void logDevice(const char *format, const Device &d)
{
    char *text = Side<Device>::string(d);
    ZemLog(__FILE__, __LINE__, "realize", format, text);
    free(text);
}

// The four passes over `list`; `defaultId` is asked only by the default pass (-1: none).
template <typename Device, typename DefaultId>
bool realizeAmong(const Device &requested, Device *realized, typename Side<Device>::List list, DefaultId defaultId)
{
    const bool debug = ZemIsDebugEnabled();
    const Device *devices = Side<Device>::data(list);
    const uint64_t count = Side<Device>::count(list);
    const Device *found = nullptr;
    const char *how = nullptr;
    const bool hasModel = !ZemText_isEmpty(requested.modelUid), hasName = !ZemText_isEmpty(requested.name);
    if (requested.id != -1)
        for (uint64_t i = 0; i < count && !found; ++i)
            if (devices[i].id == requested.id)
                found = &devices[i], how = "Matched by ID:             %s";
    if (!found && requested.id == -1 && hasModel && hasName)
        for (uint64_t i = 0; i < count && !found; ++i)
            if (contains(devices[i].modelUid, requested.modelUid) && contains(devices[i].name, requested.name))
                found = &devices[i], how = "Matched by model and name: %s";
    if (!found)
        for (uint64_t i = 0; i < count && !found; ++i)
            if ((hasModel && contains(devices[i].modelUid, requested.modelUid)) ||
                (hasName && contains(devices[i].name, requested.name)))
                found = &devices[i], how = "Matched by model or name:  %s";
    if (!found && requested.id == -1 && !hasModel && !hasName && count > 0) {
        long id = defaultId();
        if (id >= 0) {
            for (uint64_t i = 0; i < count && !found; ++i)
                if (devices[i].id == id)
                    found = &devices[i];
            // The default device may have nothing on this side (ALSA's default is device
            // 0 whatever it is): the first device that has takes its place.
            if (!found)
                found = &devices[0];
            how = "Using default device:      %s";
        }
    }

    if (!found) {
        if (debug)
            ZemUserLog("No matching device found.");
        return false;
    }
    if (debug)
        logDevice(how, *found);
    *realized = {found->id, ZemText_make(found->modelUid), ZemText_make(found->name), found->channelCount};
    return true;
}

template <typename Device>
bool realize(const Device &requested, Device *realized)
{
    using S = Side<Device>;
    if (requested.channelCount >= 1) {
        *realized = {requested.id, ZemText_make(requested.modelUid), ZemText_make(requested.name),
                     requested.channelCount};
        return true;
    }
    if (ZemIsDebugEnabled())
        logDevice("Requested device:          %s", requested);
    bool matched = false;
    handOver(presentDevices<Device>(), S::retainList, S::releaseList, [&](typename S::List list) {
        matched = realizeAmong(requested, realized, list, [] { return defaultDevice(S::input); });
    });
    return matched;
}

}  // namespace

bool zem::audio::realizeInputAmong(const ZemAudioInputDevice &requested, ZemList_ZemAudioInputDevice devices,
                                   long defaultId, ZemAudioInputDevice *realized)
{
    return realizeAmong(requested, realized, devices, [defaultId] { return defaultId; });
}

namespace {

// ---- sharing ----

// A new reference to the record of device `id` (made when there is none), taken in the same
// step as the look-up: between a look-up and a retain of the caller's, another user's last
// release could destroy the record.
ZemAudio_internal *sharedRecord(ZemInteger id)
{
    uint32_t key = static_cast<uint32_t>(id);
    // The pool never answers a record whose last reference has gone: it makes a new one.
    ZemAudio_internal *r = pool().retainSharedInstance(key);
    if (!r)
        pool().removeSharedInstance(key, nullptr);  // a device that failed to open is tried again next time
    return r;
}

template <typename Device>
ZemAudio_internal *getShared(const Device &device)
{
    using S = Side<Device>;
    Device realized;
    if (!realize(device, &realized)) {
        char *text = S::string(device);
        ZemUserLog("No audio %s device matches %s.", S::name, text);
        free(text);
        return nullptr;
    }
    S::retain(realized);
    ZemAudio_internal *r = sharedRecord(realized.id);
    S::release(realized);
    return r;
}

/// Calls `trigger` (when there is one) at once with a fresh list of this side's devices.
template <typename Device>
void callWithDevices(void (*trigger)(typename Side<Device>::List))
{
    using S = Side<Device>;
    if (trigger)
        handOver(presentDevices<Device>(), S::retainList, S::releaseList, trigger);
}

void destroy(ZemAudio_internal *r)
{
    if (streamOfThisThread == r)
        streamOfThisThread = nullptr;
    if (r->inPool)
        pool().removeSharedInstance(static_cast<uint32_t>(r->inputDevice.id), r);
    {
        std::lock_guard<std::mutex> g(r->streamLock);
        closeStream(r);  // its thread has ended once this returns: the stream cannot fail again
        r->stream.reset();
    }
    forgetFailed(r);
    dropPendingOutput(r);
    ZemRelease(r->inputDevice.name);
    ZemRelease(r->outputDevice.name);
    delete r;
    recordCount--;
}

void setNames(ZemAudio_internal *r, const char *name)
{
    r->inputDevice.name = ZemText_make(name);
    ZemRetain(r->inputDevice.name);
    r->outputDevice.name = ZemText_make(name);
    ZemRetain(r->outputDevice.name);
}

}  // namespace

// ---- the record ----

ZemAudio_internal *ZemAudio_make(unsigned int deviceId)
{
    auto r = std::make_unique<ZemAudio_internal>();
    r->inputDevice.id = r->outputDevice.id = deviceId;
    r->inPool = true;
    std::string name, error;
    unsigned inputChannels = 0, outputChannels = 0;
    r->stream = zem::audio::Stream::open(deviceId, static_cast<unsigned>(ZemAudioSamples_sampleRate),
                                         static_cast<unsigned>(ZemAudioSamples_bufferSize), ZemAudio_receivedEvent,
                                         r.get(), onStreamError, &name, &inputChannels, &outputChannels, &error);
    bool opened = r->stream != nullptr;
    if (opened) {
        setNames(r.get(), name.c_str());
        r->model = modelOf(deviceId, name);
        r->inputDevice.channelCount = inputChannels;
        r->outputDevice.channelCount = outputChannels;
        openStreamCount++;
        r->sampleRate = r->stream->sampleRate();
        r->described.store(true, std::memory_order_release);
        opened = r->stream->start(&error);
    }
    if (!opened) {
        ZemUserLog("Failed to open the audio device (%d): %s", static_cast<int>(deviceId), error.c_str());
        closeStream(r.get());
        r->stream.reset();
        ZemRelease(r->inputDevice.name);
        ZemRelease(r->outputDevice.name);
        return nullptr;
    }
    recordCount++;
    ZemRegisterF(r.get(), ZemAudio_destroy, "node/zem.audio/ZemAudio", __LINE__, __func__, "ai");
    return r.release();
}

namespace {

// Audio servers often hand over two buffers at once. Fired back to back, the second buffer's
// trigger function runs before the first buffer's event has had the time to start on another
// thread (waking a sleeping worker takes tens of microseconds, and milliseconds on a loaded
// machine), and a trigger that drops events while the previous one has not left its node
// drops it. So a buffer is handed on at least half a buffer's duration after the previous
// one: the server being a whole buffer ahead, nothing falls behind.
void paceInput(ZemAudio_internal *r, unsigned frameCount)
{
    const unsigned rate = r->sampleRate.load();
    const auto spacing = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(0.5 * frameCount / double(rate > 0 ? rate : ZemAudioSamples_sampleRate)));
    const auto earliest = r->lastInputFiring + spacing;
    auto now = std::chrono::steady_clock::now();
    if (now < earliest) {
        std::this_thread::sleep_until(earliest);
        now = std::chrono::steady_clock::now();
    }
    r->lastInputFiring = now;
}

}  // namespace

int ZemAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                           unsigned int status, void *record)
{
    auto *r = static_cast<ZemAudio_internal *>(record);
    streamOfThisThread = r;
    CallbackScope scope(r);
    if (!r->described.load(std::memory_order_acquire))
        return 0;  // not started yet: the stream starts only once it is described
    const unsigned n = frameCount;
    auto *out = static_cast<double *>(outputBuffer);
    const size_t outputSamples =
        static_cast<size_t>(n) * static_cast<size_t>(std::max<int64_t>(r->outputDevice.channelCount, 0));

    if (r->failed) {
        // The reopening thread is stopping the stream: nothing is handed on until then. The
        // backend calls again at once each time, its device being gone; waiting a buffer's
        // duration here keeps that from a busy loop that would also keep the stopping thread
        // from the backend's lock.
        if (out)
            memset(out, 0, outputSamples * sizeof(double));
        const unsigned rate = r->sampleRate.load();
        std::this_thread::sleep_for(
            std::chrono::duration<double>(double(n) / double(rate > 0 ? rate : ZemAudioSamples_sampleRate)));
        return 0;
    }
    if (r->errorsSinceCallback.exchange(0) > 0) {
        // The previous cycle could not read or write the device: its buffer is not handed
        // on. A device that keeps failing has gone; its stream is stopped (no busy loop).
        if (out)
            memset(out, 0, outputSamples * sizeof(double));
        if (++r->failingCallbacks >= failedCyclesBeforeStop) {
            r->failed = true;
            ZemUserLog("The audio device (%s) stopped working; its stream is stopped until the device is back.",
                       nameOf(r));
            dropPendingOutput(r);
            // Stopped from the reopening thread; without one the stream stops on its own thread.
            return reopenWhenBack(r) ? 0 : 2;
        }
        return 0;
    }
    r->failingCallbacks = 0;

    if (status != 0)
        ZemUserLog("Stream %s (%d) on %s.",
                   status == 1   ? "overflow"
                   : status == 2 ? "underflow"
                                 : "error",
                   static_cast<int>(status), nameOf(r));

    r->requestedChannelsTriggers.fire(streamTime);

    if (r->receivedChannelsTriggers.size() > 0) {
        paceInput(r, n);
        ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
        ZemList_ZemAudioSamples_retain(list);
        const double rate = static_cast<double>(r->sampleRate.load());
        const auto *in = static_cast<const double *>(inputBuffer);
        for (int64_t c = 0; c < r->inputDevice.channelCount; ++c) {
            ZemAudioSamples s = ZemAudioSamples_alloc(n);
            s.samplesPerSecond = rate;
            if (s.samples) {
                if (in)
                    memcpy(s.samples, in + static_cast<size_t>(c) * n, static_cast<size_t>(n) * sizeof(double));
                else
                    memset(s.samples, 0, static_cast<size_t>(n) * sizeof(double));
            }
            ZemListAppendValue_ZemAudioSamples(list, s);
        }
        r->receivedChannelsTriggers.fire(list);
        ZemList_ZemAudioSamples_release(list);
    }

    if (out)
        memset(out, 0, outputSamples * sizeof(double));
    {
        std::lock_guard<std::mutex> g(r->pendingOutputLock);
        mix(r, out, n);
    }
    return 0;
}

void ZemAudio_destroy(void *record)
{
    auto *r = static_cast<ZemAudio_internal *>(record);
    if (callbackRunning == r && r->stream) {
        // The last release came from one of the stream's own triggers: closing the stream
        // waits for this very thread, so the record is destroyed from another one.
        streamOfThisThread = nullptr;
        std::thread([r] { destroy(r); }).detach();
        return;
    }
    destroy(r);
}

ZemAudio_internal *ZemAudio_makeDetached(unsigned inputChannels, unsigned outputChannels, const char *name,
                                         unsigned sampleRate)
{
    auto *r = new ZemAudio_internal();
    setNames(r, name);
    r->inputDevice.channelCount = inputChannels;
    r->outputDevice.channelCount = outputChannels;
    r->sampleRate = sampleRate;
    r->described.store(true, std::memory_order_release);
    recordCount++;
    ZemRegisterF(r, ZemAudio_destroy, "node/zem.audio/ZemAudio", __LINE__, __func__, "ai");
    return r;
}

int ZemAudio_getOpenStreamCount()
{
    return openStreamCount.load();
}

int ZemAudio_getRecordCount()
{
    return recordCount.load();
}

int ZemAudio_getPendingOutputCount(ZemAudio_internal *record)
{
    if (!record)
        return 0;
    std::lock_guard<std::mutex> g(record->pendingOutputLock);
    size_t count = 0;
    for (const auto &[sender, queue] : record->pendingOutput)
        count += queue.size();
    return static_cast<int>(count);
}

bool ZemAudio_isStreamRunning(ZemAudio_internal *record)
{
    if (!record)
        return false;
    std::lock_guard<std::mutex> g(record->streamLock);
    return record->stream && record->stream->isRunning() && !record->failed;
}

// ---- shared devices ----

ZemAudioIn ZemAudioIn_getShared(ZemAudioInputDevice device)
{
    return getShared(device);
}

ZemAudioOut ZemAudioOut_getShared(ZemAudioOutputDevice device)
{
    return getShared(device);
}

void ZemAudioIn_addTrigger(ZemAudioIn in, ZemAudioIn_Trigger trigger)
{
    if (in && trigger)
        in->receivedChannelsTriggers.addTrigger(trigger);
}

void ZemAudioIn_removeTrigger(ZemAudioIn in, ZemAudioIn_Trigger trigger)
{
    if (in && trigger)
        in->receivedChannelsTriggers.removeTrigger(trigger);
}

void ZemAudioOut_addTrigger(ZemAudioOut out, ZemAudioOut_Trigger trigger)
{
    if (out && trigger)
        out->requestedChannelsTriggers.addTrigger(trigger);
}

void ZemAudioOut_removeTrigger(ZemAudioOut out, ZemAudioOut_Trigger trigger)
{
    if (out && trigger)
        out->requestedChannelsTriggers.removeTrigger(trigger);
}

void ZemAudioOut_sendChannels(ZemAudioOut out, ZemList_ZemAudioSamples channels, void *sender)
{
    if (!out || !channels)
        return;
    ZemList_ZemAudioSamples_retain(channels);
    std::lock_guard<std::mutex> g(out->pendingOutputLock);
    if (out->failed) {
        // Its stream is stopped until the device is back: nothing would play the list.
        ZemList_ZemAudioSamples_release(channels);
        return;
    }
    std::deque<ZemList_ZemAudioSamples> &queue = out->pendingOutput[sender];
    if (queue.size() >= maxQueuedListsPerSender) {
        if (out->overflowLogged.insert(sender).second)
            ZemUserLog("A sender sends audio to the device (%s) faster than it plays: its oldest queued buffers are "
                       "dropped (at most %zu are kept).",
                       out->outputDevice.name ? out->outputDevice.name : "", maxQueuedListsPerSender);
        ZemList_ZemAudioSamples_release(queue.front());
        queue.pop_front();
    }
    queue.push_back(channels);
}

// ---- devices present ----

ZemList_ZemAudioInputDevice ZemAudio_getInputDevices(void)
{
    return presentDevices<ZemAudioInputDevice>();
}

ZemList_ZemAudioOutputDevice ZemAudio_getOutputDevices(void)
{
    return presentDevices<ZemAudioOutputDevice>();
}

bool ZemAudioInputDevice_realize(ZemAudioInputDevice requested, ZemAudioInputDevice *realized)
{
    return realize(requested, realized);
}

bool ZemAudioOutputDevice_realize(ZemAudioOutputDevice requested, ZemAudioOutputDevice *realized)
{
    return realize(requested, realized);
}

// ---- device-list notices ----

void ZemAudio_reconfigurationCallback()
{
    lookForFailedDevicesNow();
    fireDeviceLists(zem::audio::listDevices());
}

void ZemAudio_use(void)
{
    std::lock_guard<std::mutex> g(useLock);
    if (ZemAudio_useCount.fetch_add(1) != 0)
        return;
    {
        std::lock_guard<std::mutex> d(lastDevicesLock);
        lastDevices = zem::audio::listDevices();
    }
    int error = zem::audio::startWatching(onDevicesMaybeChanged);
    if (error) {
        char *text = ZemOsStatus_getText(error);
        ZemUserLog("Error: Couldn't register device change listener: %s", text);
        free(text);
    }
}

void ZemAudio_disuse(void)
{
    std::lock_guard<std::mutex> g(useLock);
    if (ZemAudio_useCount.load() == 0) {
        ZemUserLog("Error: Unbalanced ZemAudio_use() / _disuse() calls.");
        return;
    }
    if (ZemAudio_useCount.fetch_sub(1) == 1)
        zem::audio::stopWatching();
}

void ZemAudio_addDevicesChangedTriggers(ZemAudio_InputDevicesTrigger inputTrigger,
                                        ZemAudio_OutputDevicesTrigger outputTrigger)
{
    if (inputTrigger)
        inputDeviceCallbacks().addTrigger(inputTrigger);
    if (outputTrigger)
        outputDeviceCallbacks().addTrigger(outputTrigger);
    callWithDevices<ZemAudioInputDevice>(inputTrigger);
    callWithDevices<ZemAudioOutputDevice>(outputTrigger);
}

void ZemAudio_removeDevicesChangedTriggers(ZemAudio_InputDevicesTrigger inputTrigger,
                                           ZemAudio_OutputDevicesTrigger outputTrigger)
{
    if (inputTrigger)
        inputDeviceCallbacks().removeTrigger(inputTrigger);
    if (outputTrigger)
        outputDeviceCallbacks().removeTrigger(outputTrigger);
}
