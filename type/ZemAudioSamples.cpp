/*
 * Makes, reads, writes and inspects one channel of amplitudes held in a record passed by value.
 * Reading JSON goes through the allocator, which gives the array to the reference-counting heap,
 * so copies of a record share one array and retain and release act on that alone. The text forms
 * are built on the JSON forms.
 */
#include "type/ZemAudioSamples.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ZemHeap.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"

const char *ZemAudioSamples__moduleDetails =
    "{ \"title\" : \"Audio Samples\", \"description\" : \"A set of audio amplitudes for a single channel.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemInteger\", \"ZemReal\", \"ZemText\" ] }";

const ZemInteger ZemAudioSamples_bufferSize = 512;
const double ZemAudioSamples_sampleRate = 48000.0;

ZemAudioSamples ZemAudioSamples_alloc(ZemInteger count)
{
    ZemAudioSamples value = {0, nullptr, 0};
    if (count <= 0)
        return value;
    // Tested by division because the multiplication below could wrap: with 8-byte doubles and a
    // 64-bit size_t, counts above 2305843009213693951 are refused.
    if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(double)) {
        ZemUserLog("Error: Couldn't allocate %lld audio samples.", static_cast<long long>(count));
        return value;
    }
    value.samples = static_cast<double *>(malloc(static_cast<size_t>(count) * sizeof(double)));
    if (!value.samples) {
        ZemUserLog("Error: Couldn't allocate %lld audio samples.", static_cast<long long>(count));
        return value;
    }
    // Registered before the record leaves here, because retain and release later work on this
    // pointer; free matches the malloc above.
    ZemRegisterF(value.samples, free, "type/ZemAudioSamples", __LINE__, __func__, "value.samples");
    value.sampleCount = count;
    return value;
}

ZemAudioSamples ZemAudioSamples_makeFromJson(json_object *js)
{
    ZemAudioSamples value = {0, nullptr, 0};
    json_object *o;
    // Type-checked first: json-c aborts on array calls made on anything but an array.
    if (json_object_object_get_ex(js, "samples", &o) && json_object_is_type(o, json_type_array)) {
        size_t count = json_object_array_length(o);
        if (count > 0) {
            value = ZemAudioSamples_alloc(static_cast<ZemInteger>(count));
            // Bounded by the record's count, not the JSON's: a failed allocation leaves it 0 and
            // the null array is not touched.
            for (ZemInteger i = 0; i < value.sampleCount; ++i)
                value.samples[i] = json_object_get_double(json_object_array_get_idx(o, static_cast<size_t>(i)));
        }
    }
    // Read after the allocation, which replaces the whole record and resets the rate to 0.
    if (json_object_object_get_ex(js, "samplesPerSecond", &o))
        value.samplesPerSecond = ZemReal_makeFromJson(o);
    return value;
}

json_object *ZemAudioSamples_getJson(const ZemAudioSamples value)
{
    json_object *js = json_object_new_object();
    json_object *samples = json_object_new_array();
    if (value.samples)
        for (ZemInteger i = 0; i < value.sampleCount; ++i)
            json_object_array_add(samples, ZemReal_getJson(value.samples[i]));
    json_object_object_add(js, "samples", samples);
    json_object_object_add(js, "samplesPerSecond", ZemReal_getJson(value.samplesPerSecond));
    return js;
}

char *ZemAudioSamples_getSummary(const ZemAudioSamples value)
{
    return ZemText_format("%lld samples @ %g kHz", static_cast<long long>(value.sampleCount),
                          value.samplesPerSecond / 1000.0);
}

ZemAudioSamples ZemAudioSamples_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemAudioSamples>(str, ZemAudioSamples_makeFromJson);
}

char *ZemAudioSamples_getString(const ZemAudioSamples value)
{
    json_object *js = ZemAudioSamples_getJson(value);
    // The text belongs to js, so it is copied before the put below frees both.
    char *text = strdup(json_object_to_json_string_ext(js, 0));
    json_object_put(js);
    return text;
}

void ZemAudioSamples_retain(ZemAudioSamples value)
{
    ZemRetain(value.samples);
}

void ZemAudioSamples_release(ZemAudioSamples value)
{
    ZemRelease(value.samples);
}

bool ZemAudioSamples_isEmpty(const ZemAudioSamples value)
{
    if (value.sampleCount <= 0 || !value.samples)
        return true;
    // The negated comparison makes a NaN sample count as sound, not silence.
    for (ZemInteger i = 0; i < value.sampleCount; ++i)
        if (!(std::fabs(value.samples[i]) < 0.0001))
            return false;
    return true;
}

bool ZemAudioSamples_isPopulated(const ZemAudioSamples value)
{
    // Looks at the count alone: 512 zero samples are populated and empty at once.
    return value.sampleCount > 0;
}
