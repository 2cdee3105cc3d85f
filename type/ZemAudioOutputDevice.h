/**
 * Audio output-device descriptions.
 *
 * A record passed and stored by value that names an audio output device either as a
 * request (the default device, the first device whose name or model contains some text,
 * the device with a given index) or as a device found on the system, with its channel
 * count (a realised description). The two texts are heap texts held by the record:
 * `ZemAudioOutputDevice_retain` and `ZemAudioOutputDevice_release` pass to both, and
 * `ZemList_ZemAudioOutputDevice` calls them for every item it stores or drops.
 *
 * Matching a description against the devices present is in node/zem.audio/ZemAudio.h.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemInteger.h"
#include "type/ZemText.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef struct {
    ZemInteger id;            ///< index in the audio library's device list; -1 = not specified
    ZemText modelUid;         ///< the device's model identifier; null or "" = not specified
    ZemText name;             ///< the device's name; null or "" = not specified
    ZemInteger channelCount;  ///< output channels; 0 = not realised
} ZemAudioOutputDevice;

/// Module description (JSON text).
extern const char *ZemAudioOutputDevice__moduleDetails;

/// Reads "id" (missing: -1), "modelUid" and "name" (missing: null), "channelCount"
/// (missing: 0). Null, or JSON without these keys, gives (-1, null, null, 0). The texts
/// come back unretained.
ZemAudioOutputDevice ZemAudioOutputDevice_makeFromJson(struct json_object *js);
/// A new JSON object owned by the caller with, in order, "id" unless -1, "modelUid" and
/// "name" unless null, "channelCount" unless 0.
struct json_object *ZemAudioOutputDevice_getJson(const ZemAudioOutputDevice value);
/// Describes the device or the request in HTML; plain heap text, the caller frees it.
char *ZemAudioOutputDevice_getSummary(const ZemAudioOutputDevice value);
/// The name, model or "Default" of a request, the name or "Device #N" of a device; plain
/// heap text, the caller frees it.
char *ZemAudioOutputDevice_getShortSummary(const ZemAudioOutputDevice value);
/// Parses JSON text; text that does not parse gives (-1, null, null, 0).
ZemAudioOutputDevice ZemAudioOutputDevice_makeFromString(const char *str);
/// Compact JSON text; plain heap text, the caller frees it.
char *ZemAudioOutputDevice_getString(const ZemAudioOutputDevice value);
/// Equal ids, model identifiers and names (as texts) and channel counts.
bool ZemAudioOutputDevice_areEqual(const ZemAudioOutputDevice valueA, const ZemAudioOutputDevice valueB);
/// Only the ids are compared.
bool ZemAudioOutputDevice_isLessThan(const ZemAudioOutputDevice valueA, const ZemAudioOutputDevice valueB);
void ZemAudioOutputDevice_retain(ZemAudioOutputDevice value);
void ZemAudioOutputDevice_release(ZemAudioOutputDevice value);

#ifdef __cplusplus
}
#endif
