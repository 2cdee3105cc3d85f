/**
 * The audio library: the devices present, one shared stream per device, live input handed
 * to trigger functions, output mixed from what senders queue, and device-list notices.
 *
 * Shared devices. `ZemAudioIn_getShared` and `ZemAudioOut_getShared` realise a device
 * description (see `ZemAudioInputDevice_realize`) and answer the one shared record of that
 * device id, opening its stream on the first request: 48000 frames per second, 512-frame
 * buffers of 64-bit floats, one buffer per channel, duplex when the device has both
 * sides. The input handle and the output handle of one device are the same object. The
 * answer is a new reference of the caller's, taken in the same step as the look-up (so that
 * no other user's last release can come between them), which the caller gives back with
 * `ZemRelease`; the last release stops and closes the stream. A null handle
 * means no device, and every operation on it does nothing. A device that failed to open
 * answers null; a later request tries it again.
 *
 * Input. Once per buffer, on the audio thread, each input trigger is called with a new
 * `ZemList_ZemAudioSamples` of one item per input channel (512 samples each, at the
 * stream's actual rate). The list is released when the triggers have returned: a trigger
 * that keeps it retains it. Triggers must return promptly and must not add or remove
 * triggers of the same device.
 *
 * Output. Once per buffer each output trigger is called with the stream time (seconds).
 * `ZemAudioOut_sendChannels` queues a list per sender; item c of the list is meant for
 * output channel c (a list shorter than the device repeats its last item). A sender starts
 * playing when it has 8 lists queued, fading in over one buffer, and fades out over one
 * buffer from its last sample when its queue runs dry. Senders are added together; a
 * buffer shorter than the device's buffer is silent where it has no samples. A sender's
 * queue holds at most 32 lists: one that sends faster than the device plays loses its
 * oldest lists (logged once per sender). While a stream is stopped (below) nothing is
 * queued: the lists queued when it stopped are released, and lists sent then are dropped.
 *
 * Device lists and notices. `ZemAudio_getInputDevices` and `ZemAudio_getOutputDevices`
 * list the devices with at least one channel on that side. Between the first `ZemAudio_use`
 * and the last `ZemAudio_disuse`, the device-list triggers are called with fresh lists on
 * the watcher's thread whenever the lists change; the lists are released after the
 * triggers have returned (a trigger that keeps one retains it).
 *
 * Failures (no device, no audio server, a device that cannot be opened, a server that
 * goes away while a stream runs) are logged and answered with null, false or an empty
 * list. A stream whose device fails stops (logged), and its triggers are not called while
 * it is stopped; once the device is listed again under the same id, name and model (looked
 * for once a second, and at once after a device-list change the watcher sees) the same
 * record's stream is opened and started again, for every user of the record, and that is
 * logged too. A device that comes back with another format (other channel counts) is
 * opened with what it offers now, and the log says so: input lists then have the new
 * number of items.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemAudioInputDevice.h"
#include "type/ZemAudioOutputDevice.h"
#include "type/ZemAudioSamples.h"
#include "type/list/ZemList_ZemAudioInputDevice.h"
#include "type/list/ZemList_ZemAudioOutputDevice.h"
#include "type/list/ZemList_ZemAudioSamples.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The shared record of one open device (opaque).
struct ZemAudio_internal;
typedef struct ZemAudio_internal *ZemAudioIn;
typedef struct ZemAudio_internal *ZemAudioOut;

typedef void (*ZemAudioIn_Trigger)(const ZemList_ZemAudioSamples channels);
typedef void (*ZemAudioOut_Trigger)(double streamTime);
typedef void (*ZemAudio_InputDevicesTrigger)(const ZemList_ZemAudioInputDevice devices);
typedef void (*ZemAudio_OutputDevicesTrigger)(const ZemList_ZemAudioOutputDevice devices);

/// Module description (JSON text).
extern const char *ZemAudio__moduleDetails;

// ---- shared devices ----

/// The shared record of the device the description realises to, opened on first request,
/// with a new reference the caller releases; null when nothing matches or the device cannot
/// be opened.
ZemAudioIn ZemAudioIn_getShared(ZemAudioInputDevice device);
/// The same for output devices (from the same pool: one record per device id).
ZemAudioOut ZemAudioOut_getShared(ZemAudioOutputDevice device);

/// Adds a trigger called once per buffer on the audio thread with the input channels.
/// Null-tolerant; a function already added stays once.
/// The function is kept until it is removed; the list each call receives is lent for the call (a
/// trigger that keeps it retains it).
void ZemAudioIn_addTrigger(ZemAudioIn in, ZemAudioIn_Trigger trigger);
/// Removes it; once this returns the function is not running for this device and is not
/// called again. Null-tolerant.
void ZemAudioIn_removeTrigger(ZemAudioIn in, ZemAudioIn_Trigger trigger);
/// Adds a trigger called once per buffer with the stream time. Null-tolerant.
void ZemAudioOut_addTrigger(ZemAudioOut out, ZemAudioOut_Trigger trigger);
void ZemAudioOut_removeTrigger(ZemAudioOut out, ZemAudioOut_Trigger trigger);
/// Queues `channels` for output under `sender` (any pointer naming the sender; use the
/// same one each time). The list is retained until it has been played or dropped.
/// Null-tolerant (a null list queues nothing).
void ZemAudioOut_sendChannels(ZemAudioOut out, ZemList_ZemAudioSamples channels, void *sender);

// ---- devices present ----

/// A new unretained list of the devices with input channels, in id order.
ZemList_ZemAudioInputDevice ZemAudio_getInputDevices(void);
/// A new unretained list of the devices with output channels, in id order.
ZemList_ZemAudioOutputDevice ZemAudio_getOutputDevices(void);

/// Turns a description into the description of one present device. A description with a
/// channel count of 1 or more is already realised and copied. Otherwise the devices are
/// tried by id, then by model identifier and name, then by either (texts are found when the
/// device's text contains them, case-sensitively); a description naming nothing gives the
/// default input device (or, when that has no inputs, the first device that has). On true
/// `realized` holds new texts the caller owns (unretained); on false it is not written.
bool ZemAudioInputDevice_realize(ZemAudioInputDevice requested, ZemAudioInputDevice *realized);
/// The same for output devices.
bool ZemAudioOutputDevice_realize(ZemAudioOutputDevice requested, ZemAudioOutputDevice *realized);

// ---- device-list notices ----

/// Counted start and stop of the device-list watcher. An unbalanced disuse is logged and
/// changes nothing.
void ZemAudio_use(void);
void ZemAudio_disuse(void);

/// Adds the two triggers (either may be null) and calls each at once, on the calling
/// thread, with a fresh list.
/// The triggers are kept until they are removed; each list is lent for the call (a trigger that
/// keeps it retains it).
void ZemAudio_addDevicesChangedTriggers(ZemAudio_InputDevicesTrigger inputTrigger,
                                        ZemAudio_OutputDevicesTrigger outputTrigger);
/// Removes them; once this returns they are not called again.
void ZemAudio_removeDevicesChangedTriggers(ZemAudio_InputDevicesTrigger inputTrigger,
                                           ZemAudio_OutputDevicesTrigger outputTrigger);

#ifdef __cplusplus
}
#endif
