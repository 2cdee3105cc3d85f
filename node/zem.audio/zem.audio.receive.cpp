#include "node/zem.audio/zem.audio.receive.h"

#include "node/zem.audio/ZemAudio.h"
#include "platform/ZemHeap.h"

#include <cstdlib>

const char *zem_audio_receive__moduleDetails =
    "{\"title\":\"Receive Live Audio\",\"keywords\":[\"sound\",\"microphone\",\"music\",\"listen\",\"device\"],"
    "\"version\":\"1.0.1\",\"dependencies\":[\"ZemAudio\"],"
    "\"node\":{\"exampleCompositions\":[\"ShowLiveAudio.zem\"]}}";

namespace {

struct Context {
    ZemAudioInputDevice device;
    ZemAudioIn input;  // retained; null when nothing matches or the device cannot be opened
    bool triggersEnabled;
};

Context *contextOf(void **instance)
{
    return instance ? static_cast<Context *>(*instance) : nullptr;
}

// Uses `device` from now on. The new description is retained before the old one is let go,
// and the new input is asked for before the old one is released, so that describing the
// same device again keeps its stream open instead of closing and reopening it.
void setDevice(Context *c, ZemAudioInputDevice device)
{
    ZemAudioInputDevice_retain(device);
    ZemAudioInputDevice_release(c->device);
    c->device = device;
    ZemAudioIn input = ZemAudioIn_getShared(device);  // a reference of our own
    ZemRelease(c->input);
    c->input = input;
}

void moveTrigger(Context *c, ZemAudioReceiveTrigger trigger, ZemAudioInputDevice device)
{
    if (ZemAudioInputDevice_areEqual(device, c->device))
        return;
    ZemAudioIn_removeTrigger(c->input, trigger);
    setDevice(c, device);
    ZemAudioIn_addTrigger(c->input, trigger);
}

}  // namespace

extern "C" {

void *zem_audio_receive__nodeInstanceInit(ZemAudioInputDevice device)
{
    auto *c = static_cast<Context *>(calloc(1, sizeof(Context)));
    if (!c)
        return nullptr;
    ZemRegisterF(c, free, "node/zem.audio/zem.audio.receive", __LINE__, "nodeInstanceInit", "context");
    setDevice(c, device);
    return c;
}

void zem_audio_receive__nodeInstanceTriggerStart(void **instance, ZemAudioReceiveTrigger trigger)
{
    Context *c = contextOf(instance);
    if (!c)
        return;
    c->triggersEnabled = true;
    ZemAudioIn_addTrigger(c->input, trigger);
}

void zem_audio_receive__nodeInstanceTriggerUpdate(void **instance, ZemAudioReceiveTrigger trigger,
                                                  ZemAudioInputDevice device)
{
    Context *c = contextOf(instance);
    if (!c)
        return;
    if (!c->triggersEnabled) {
        // Stopped: the device changes, but no trigger is added to the new input.
        if (!ZemAudioInputDevice_areEqual(device, c->device))
            setDevice(c, device);
        return;
    }
    moveTrigger(c, trigger, device);
}

void zem_audio_receive__nodeInstanceEvent(void **instance, ZemAudioReceiveTrigger trigger, ZemAudioInputDevice device)
{
    Context *c = contextOf(instance);
    if (!c || !c->triggersEnabled)
        return;
    moveTrigger(c, trigger, device);
}

void zem_audio_receive__nodeInstanceTriggerStop(void **instance, ZemAudioReceiveTrigger trigger)
{
    Context *c = contextOf(instance);
    if (!c)
        return;
    ZemAudioIn_removeTrigger(c->input, trigger);
    c->triggersEnabled = false;
}

void zem_audio_receive__nodeInstanceFini(void **instance)
{
    Context *c = contextOf(instance);
    if (!c)
        return;
    ZemAudioInputDevice_release(c->device);
    ZemRelease(c->input);
    c->input = nullptr;
}

}  // extern "C"
