/*
 * Keeps one subscribed trigger function and calls it on request, in place of audio arriving from a
 * device. Starting subscribes the trigger and stopping clears it; updates and events pass through
 * move, which changes the device the instance holds. The subscription and the counters are shared
 * by all instances and guarded by sourceMutex, which is also held while the trigger runs.
 */
#if __has_include("type/ZemAudioInputDevice.h") && __has_include("type/list/ZemList_ZemAudioSamples.h")
#include "node/zem.audio/zem.audio.receive.h"
#include "node/ZemStandIn_internal.h"

#include <cstdlib>
#include <mutex>

#include "platform/ZemHeap.h"

namespace {

struct Instance {
    ZemAudioInputDevice device;
    bool enabled;
};

std::mutex sourceMutex;  // held while the fake source fires, as a trigger set's queue is
ZemAudioReceiveTrigger subscribed = nullptr;
ZemStandInReceiveCounts counts{};

void setDevice(Instance *instance, ZemAudioInputDevice device)
{
    // Retained before the old one is released, so that a device passed in again is not dropped to
    // nothing in between.
    ZemAudioInputDevice_retain(device);
    ZemAudioInputDevice_release(instance->device);
    instance->device = device;
    std::lock_guard<std::mutex> lock(sourceMutex);
    counts.deviceId = device.id;
}

// Does nothing for an equal device, so moves counts real changes only. A stopped instance takes
// the new device but subscribes nothing.
void move(Instance *instance, ZemAudioReceiveTrigger trigger, ZemAudioInputDevice device)
{
    if (ZemAudioInputDevice_areEqual(device, instance->device))
        return;
    // Must come before the lock below: setDevice locks sourceMutex itself, and a std::mutex cannot
    // be locked twice by one thread.
    setDevice(instance, device);
    std::lock_guard<std::mutex> lock(sourceMutex);
    ++counts.moves;
    if (instance->enabled)
        subscribed = trigger;
}

}  // namespace

extern "C" void *zem_audio_receive__nodeInstanceInit(ZemAudioInputDevice device)
{
    auto *instance = static_cast<Instance *>(std::calloc(1, sizeof(Instance)));
    instance->device.id = -1;
    ZemRegisterF(instance, std::free, "node/zem.audio/zem.audio.receive", __LINE__, "nodeInstanceInit", "context");
    // Calls setDevice rather than move, so the first device sets deviceId without counting as a
    // move.
    setDevice(instance, device);
    return instance;
}

extern "C" void zem_audio_receive__nodeInstanceTriggerStart(void **holder, ZemAudioReceiveTrigger trigger)
{
    auto *instance = static_cast<Instance *>(*holder);
    instance->enabled = true;
    std::lock_guard<std::mutex> lock(sourceMutex);
    subscribed = trigger;
    ++counts.starts;
}

extern "C" void zem_audio_receive__nodeInstanceTriggerUpdate(void **holder, ZemAudioReceiveTrigger trigger,
                                                             ZemAudioInputDevice device)
{
    move(static_cast<Instance *>(*holder), trigger, device);
}

extern "C" void zem_audio_receive__nodeInstanceEvent(void **holder, ZemAudioReceiveTrigger trigger,
                                                     ZemAudioInputDevice device)
{
    auto *instance = static_cast<Instance *>(*holder);
    {
        // The inner block gives the mutex back before move, which takes it again.
        std::lock_guard<std::mutex> lock(sourceMutex);
        ++counts.events;
    }
    // While stopped, an event is counted but its device is ignored.
    if (instance->enabled)
        move(instance, trigger, device);
}

extern "C" void zem_audio_receive__nodeInstanceTriggerStop(void **holder, ZemAudioReceiveTrigger trigger)
{
    auto *instance = static_cast<Instance *>(*holder);
    std::lock_guard<std::mutex> lock(sourceMutex);  // waits for a firing in progress
    subscribed = nullptr;
    instance->enabled = false;
    ++counts.stops;
}

extern "C" void zem_audio_receive__nodeInstanceFini(void **holder)
{
    auto *instance = static_cast<Instance *>(*holder);
    ZemAudioInputDevice_release(instance->device);
    // Cleared so that the holder keeps no reference to the device just released.
    instance->device = ZemAudioInputDevice{};
}

extern "C" bool zemStandIn_fireAudio(ZemList_ZemAudioSamples_struct *channels)
{
    // Held through the call, so the trigger must not call back into functions here that lock
    // sourceMutex: it would deadlock.
    std::lock_guard<std::mutex> lock(sourceMutex);
    if (!subscribed)
        return false;
    subscribed(channels);
    return true;
}

extern "C" ZemStandInReceiveCounts zemStandIn_receiveCounts(void)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    return counts;
}
#endif
