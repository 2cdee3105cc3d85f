/**
 * Safe readers of JSON members and arrays for the value-type modules (points, colours,
 * transforms, enumerations): outside input reaches them, and json-c's array accessors
 * assert on values that are not arrays. Internal to type/.
 */
#pragma once

#include <json-c/json.h>

#include <cstddef>

#include "type/ZemTypeProtocol_internal.h"

namespace zem::internal {

/// `makeFromJsonText` with the value type taken from the reader.
template <typename Reader>
auto makeFromJsonText(const char *text, Reader reader) -> decltype(reader(nullptr))
{
    return makeFromJsonText<decltype(reader(nullptr))>(text, reader);
}

/// The plain text of a JSON object (flags 0), taking ownership of the object; the caller
/// frees the text.
inline char *takeJsonText(json_object *js)
{
    return jsonText(js, [](json_object *j) { return j; });
}

/// Element `index` of `js` when `js` is an array long enough, else null. Never asserts on
/// a value that is not an array (json-c's array accessors do).
inline json_object *arrayElement(json_object *js, size_t index)
{
    if (!json_object_is_type(js, json_type_array) || index >= json_object_array_length(js))
        return nullptr;
    return json_object_array_get_idx(js, index);
}

/// The member `key` of an object, or null (for a missing member and for JSON that is not
/// an object).
inline json_object *member(json_object *js, const char *key)
{
    json_object *value = nullptr;
    if (!json_object_object_get_ex(js, key, &value))
        return nullptr;
    return value;
}

/// Whether the object has the member `key` (present even when its value is JSON null).
inline bool hasMember(json_object *js, const char *key)
{
    return json_object_object_get_ex(js, key, nullptr);
}

/// Up to `count` floats read from the array `js` with json-c's double reading and narrowed;
/// elements beyond the array keep what `out` holds. Answers false (and changes nothing)
/// when `js` is not an array.
inline bool readFloatArray(json_object *js, float *out, size_t count)
{
    if (!json_object_is_type(js, json_type_array))
        return false;
    size_t length = json_object_array_length(js);
    for (size_t i = 0; i < count && i < length; ++i)
        out[i] = (float)json_object_get_double(json_object_array_get_idx(js, i));
    return true;
}

}  // namespace zem::internal
