/**
 * Audio input-device descriptions (and, through the same declaration, the output twin in
 * type/ZemAudioOutputDevice.h).
 *
 * A record passed and stored by value that names an audio device either as a request (the
 * default device, the first device whose name or model contains some text, the device with
 * a given index) or as a device found on the system, with its channel count on its side (a
 * realised description). The two texts are heap texts held by the record: `_retain` and
 * `_release` pass to both, and the device lists call them for every item they store or
 * drop.
 *
 * Matching a description against the devices present is in node/zem.audio/ZemAudio.h.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemInteger.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
#define ZEM_AUDIO_DEVICE_C_BEGIN extern "C" {
#define ZEM_AUDIO_DEVICE_C_END }
#else
#define ZEM_AUDIO_DEVICE_C_BEGIN
#define ZEM_AUDIO_DEVICE_C_END
#endif

struct json_object;

/**
 * Declares the device description type `T` and its functions. "SIDE" below is "input"
 * for ZemAudioInputDevice and "output" for ZemAudioOutputDevice.
 *
 * The protocol (type/ZemTypeProtocol.h). For this type:
 * - `T_makeFromJson`: reads "id" (missing: -1), "modelUid" and "name" (missing: null),
 *   "channelCount" (missing: 0). Null, or JSON without these keys, gives (-1, null, null, 0).
 *   The texts come back unretained; `js` is borrowed.
 * - `T_getJson`: a new JSON object owned by the caller with, in order, "id" unless -1,
 *   "modelUid" and "name" unless null, "channelCount" unless 0.
 * - `T_getSummary`: "Audio SIDE device #N..." for a device, "The default audio SIDE device"
 *   or "The first audio SIDE device whose ..." for a request; plain heap text, the caller
 *   frees it.
 * - `T_makeFromString`: text that does not parse gives (-1, null, null, 0).
 * - `T_retain`, `T_release`: a reference on each of the two texts; null texts are ignored.
 */
// (clang-format cannot lay out a protocol macro call inside a macro.)
// clang-format off
#define ZEM_AUDIO_DEVICE_DECLARE(T)                                                                                    \
    typedef struct {                                                                                                   \
        ZemInteger id;           /**< index in the audio library's device list; -1 = not given */                      \
        ZemText modelUid;        /**< the device's model identifier; null or "" = not given */                         \
        ZemText name;            /**< the device's name; null or "" = not given */                                     \
        ZemInteger channelCount; /**< channels on this side; 0 = not realised */                                       \
    } T;                                                                                                               \
    ZEM_AUDIO_DEVICE_C_BEGIN                                                                                           \
    /** Module description (JSON text). */                                                                             \
    extern const char *T##__moduleDetails;                                                                             \
    /** A request's name, model or "Default"; a device's name or "Device #N"; plain heap text,                         \
        the caller frees it. */                                                                                        \
    char *T##_getShortSummary(const T value);                                                                          \
    /** Equal ids, model identifiers and names (as texts) and channel counts. */                                       \
    bool T##_areEqual(const T valueA, const T valueB);                                                                 \
    /** Only the ids are compared. */                                                                                  \
    bool T##_isLessThan(const T valueA, const T valueB);                                                               \
    ZEM_VALUE_TYPE_DECLARE_PROTOCOL(T)                                                                                 \
    ZEM_AUDIO_DEVICE_C_END
// clang-format on

ZEM_AUDIO_DEVICE_DECLARE(ZemAudioInputDevice)
