/**
 * Audio samples: one channel of one audio buffer.
 *
 * A record passed and stored by value: the number of samples, a heap array of
 * double-precision amplitudes (registered with the reference-counting heap, shared between
 * copies of the record) and the sample rate. `ZemAudioSamples_retain` and
 * `ZemAudioSamples_release` retain and release the array; the heap frees it at its last
 * release. Lists of samples (`ZemList_ZemAudioSamples`) call them for every item.
 *
 * Thread safety: every function may be called from any thread; a record's array is not
 * locked (write it before handing the record on).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef struct {
    ZemInteger sampleCount;    ///< number of samples in the array; 0 = none
    double *samples;           ///< heap-registered array, or null when there are no samples
    ZemReal samplesPerSecond;  ///< the sample rate in hertz
} ZemAudioSamples;

/// Module description (JSON text).
extern const char *ZemAudioSamples__moduleDetails;

/// Frames in one audio buffer: every device stream is opened with 512.
extern const ZemInteger ZemAudioSamples_bufferSize;
/// The sample rate every device stream is opened with: 48000.
extern const double ZemAudioSamples_sampleRate;

// ---- making ----

/// A record whose array is a new heap block of `count` doubles (contents not set) with no
/// reference yet; the rate is 0 (the caller sets it). A count of 0 or less, or one too
/// large to allocate, gives no array and count 0.
ZemAudioSamples ZemAudioSamples_alloc(ZemInteger count);

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemAudioSamples_makeFromJson`: Reads {"samples": [numbers...], "samplesPerSecond":
///  number}; a missing, empty or non-array "samples" gives no samples, a missing rate 0. Null
///  reads the same. The array comes back unretained.
/// - `ZemAudioSamples_getJson`: A new JSON object owned by the caller: the first `sampleCount`
///  samples and the rate.
/// - `ZemAudioSamples_getSummary`: "%lld samples @ %g kHz"; plain heap text, the caller frees
///  it.
/// - `ZemAudioSamples_makeFromString`: Parses JSON text (text that does not parse reads as
///  null).
/// - `ZemAudioSamples_getString`: Compact JSON text; plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemAudioSamples)

// ---- queries ----

/// True when there are no samples or every sample's magnitude is below 0.0001.
bool ZemAudioSamples_isEmpty(const ZemAudioSamples value);
/// True when `sampleCount` is above 0.
bool ZemAudioSamples_isPopulated(const ZemAudioSamples value);

#ifdef __cplusplus
}
#endif
