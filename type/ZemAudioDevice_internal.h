/**
 * The one implementation of the two audio device description types.
 *
 * `ZemAudioInputDevice` and `ZemAudioOutputDevice` are twins that differ only in their
 * name and in the word "input" or "output" of their summaries: each module instantiates
 * `ZEM_AUDIO_DEVICE_DEFINE` once.
 */
#pragma once

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

#include "platform/ZemHeap.h"
#include "type/ZemInteger.h"
#include "type/ZemText.h"

namespace zem::internal {

// Reads a description field by field, leaving the default wherever a key is absent. The json-c
// lookup reports "not found" for a null pointer or a value that is not an object, so such input
// needs no check of its own and yields the plain defaults. The looked-up members are borrowed from
// `js` and are not put here.
template <typename Device>
Device audioDeviceFromJson(json_object *js)
{
    // The initialiser is positional, so Device must declare id, modelUid, name and channelCount in
    // this order. The id starts at -1 because 0 is a usable index.
    Device value = {-1, nullptr, nullptr, 0};
    json_object *o;
    // A key whose value is JSON null still counts as found; the converter is then called with a
    // null pointer and its result replaces the default.
    if (json_object_object_get_ex(js, "id", &o))
        value.id = ZemInteger_makeFromJson(o);
    if (json_object_object_get_ex(js, "modelUid", &o))
        value.modelUid = ZemText_makeFromJson(o);
    if (json_object_object_get_ex(js, "name", &o))
        value.name = ZemText_makeFromJson(o);
    if (json_object_object_get_ex(js, "channelCount", &o))
        value.channelCount = ZemInteger_makeFromJson(o);
    return value;
}

// Leaves out each field that holds the default audioDeviceFromJson would supply, so reading the
// object back restores it. For example, id 2, no model, name "Mic" and 1 channel give id, name and
// channelCount only. Both functions must keep the same defaults: if one changed alone, an omitted
// field would come back with another value.
template <typename Device>
json_object *audioDeviceJson(const Device &value)
{
    json_object *js = json_object_new_object();
    // Adding a member hands the new child to `js`, so the children are not put separately and go
    // when the caller puts the object.
    if (value.id != -1)
        json_object_object_add(js, "id", ZemInteger_getJson(value.id));
    // The test is for null, not for emptiness: an empty text is written out as "", though the
    // summaries treat it like a missing one.
    if (value.modelUid)
        json_object_object_add(js, "modelUid", ZemText_getJson(value.modelUid));
    if (value.name)
        json_object_object_add(js, "name", ZemText_getJson(value.name));
    if (value.channelCount != 0)
        json_object_object_add(js, "channelCount", ZemInteger_getJson(value.channelCount));
    return js;
}

/// `side` is "input" or "output".
template <typename Device>
char *audioDeviceSummary(const Device &value, const char *side)
{
    // The cast gives the variadic call exactly the type that %lld expects, whatever type
    // ZemInteger is.
    long long id = static_cast<long long>(value.id);
    // These flags decide the wording and also keep a null text from reaching a %s below.
    bool hasName = !ZemText_isEmpty(value.name), hasModel = !ZemText_isEmpty(value.modelUid);
    // An id other than -1 means a particular device, and then the texts only describe it. Without
    // a name the summary stops at the number, even if a model or channel count is set: id 3 with
    // only a model gives "Audio input device #3".
    if (value.id != -1) {
        if (!hasName)
            return ZemText_format("Audio %s device #%lld", side, id);
        // An unset model identifier prints as an empty text.
        return ZemText_format("Audio %s device #%lld<br>Name: \"%s\"<br>Model: \"%s\"<br>%lld %s channels", side, id,
                              value.name, value.modelUid ? value.modelUid : "",
                              static_cast<long long>(value.channelCount), side);
    }
    // From here the id is -1 and the record is a request, worded by which of the two texts are
    // given. The channel count does not appear in any of these four forms.
    if (!hasModel && !hasName)
        return ZemText_format("The default audio %s device", side);
    // The order of these tests matters: the both-empty case has already returned, so a missing
    // model here means that the name is present, and a missing model or name no longer has to be
    // considered at the last return.
    if (!hasModel)
        return ZemText_format("The first audio %s device whose name contains \"%s\"", side, value.name);
    if (!hasName)
        return ZemText_format("The first audio %s device whose model contains \"%s\"", side, value.modelUid);
    // With both texts given, the name stands for the device whose model is wanted; the model
    // identifier itself is not shown.
    return ZemText_format("The first audio %s device of the same model as \"%s\"", side, value.name);
}

// Picks one short label. Every path returns a new heap text, including the fixed word and the
// record's own texts, so the caller can free the result without knowing which case applied.
template <typename Device>
char *audioDeviceShortSummary(const Device &value)
{
    bool hasName = !ZemText_isEmpty(value.name), hasModel = !ZemText_isEmpty(value.modelUid);
    // For a request the name wins over the model, and "Default" is left for when neither is given.
    if (value.id == -1)
        return strdup(hasName ? value.name : hasModel ? value.modelUid : "Default");
    if (hasName)
        return strdup(value.name);
    // A device without a name is labelled by its number even when its model is known: id 3 with
    // only a model gives "Device #3".
    return ZemText_format("Device #%lld", static_cast<long long>(value.id));
}

template <typename Device>
Device audioDeviceFromString(const char *str)
{
    // The parser must not be given a null pointer, so null text skips it. Text that fails to parse
    // also gives null, and both then take the default path in audioDeviceFromJson.
    json_object *js = str ? json_tokener_parse(str) : nullptr;
    Device value = audioDeviceFromJson<Device>(js);
    // Putting null does nothing, so the failed case needs no branch.
    json_object_put(js);
    return value;
}

// Returns the JSON of audioDeviceJson as heap text for the caller to free, with the same fields
// left out.
template <typename Device>
char *audioDeviceString(const Device &value)
{
    json_object *js = audioDeviceJson(value);
    // The serialised text is a buffer owned by `js`, so it is copied before the put. Flag 0 is
    // json-c's plain format, without added spaces or line breaks.
    char *text = strdup(json_object_to_json_string_ext(js, 0));
    json_object_put(js);
    return text;
}

// Compares all four fields, whereas the generated `_isLessThan` looks at the id alone. Two
// requests with id -1 and the names "A" and "B" are therefore unequal, yet neither is less than
// the other.
template <typename Device>
bool audioDevicesEqual(const Device &a, const Device &b)
{
    return a.id == b.id && ZemText_areEqual(a.modelUid, b.modelUid) && ZemText_areEqual(a.name, b.name) &&
           a.channelCount == b.channelCount;
}

}  // namespace zem::internal

/// Defines the type-module functions of the device type `T`, whose summaries say `side`.
#define ZEM_AUDIO_DEVICE_DEFINE(T, side)                                                                               \
    T T##_makeFromJson(json_object *js)                                                                                \
    {                                                                                                                  \
        return zem::internal::audioDeviceFromJson<T>(js);                                                              \
    }                                                                                                                  \
    json_object *T##_getJson(const T value)                                                                            \
    {                                                                                                                  \
        return zem::internal::audioDeviceJson(value);                                                                  \
    }                                                                                                                  \
    char *T##_getSummary(const T value)                                                                                \
    {                                                                                                                  \
        return zem::internal::audioDeviceSummary(value, side);                                                         \
    }                                                                                                                  \
    char *T##_getShortSummary(const T value)                                                                           \
    {                                                                                                                  \
        return zem::internal::audioDeviceShortSummary(value);                                                          \
    }                                                                                                                  \
    T T##_makeFromString(const char *str)                                                                              \
    {                                                                                                                  \
        return zem::internal::audioDeviceFromString<T>(str);                                                           \
    }                                                                                                                  \
    char *T##_getString(const T value)                                                                                 \
    {                                                                                                                  \
        return zem::internal::audioDeviceString(value);                                                                \
    }                                                                                                                  \
    bool T##_areEqual(const T a, const T b)                                                                            \
    {                                                                                                                  \
        return zem::internal::audioDevicesEqual(a, b);                                                                 \
    }                                                                                                                  \
    bool T##_isLessThan(const T a, const T b)                                                                          \
    {                                                                                                                  \
        return a.id < b.id;                                                                                            \
    }                                                                                                                  \
    void T##_retain(T value)                                                                                           \
    {                                                                                                                  \
        ZemRetain(value.modelUid);                                                                                     \
        ZemRetain(value.name);                                                                                         \
    }                                                                                                                  \
    void T##_release(T value)                                                                                          \
    {                                                                                                                  \
        ZemRelease(value.modelUid);                                                                                    \
        ZemRelease(value.name);                                                                                        \
    }
