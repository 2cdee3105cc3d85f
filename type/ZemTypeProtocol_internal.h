/**
 * The text forms that every type module builds the same way from its JSON forms.
 *
 *   makeFromString: parse with json_tokener_parse, read with the type's makeFromJson
 *                   (null when the text is not JSON), put the parsed object.
 *   getString:      the type's getJson, written by json-c with flags 0 (no spaces or line
 *                   breaks), copied with strdup; the object is put again.
 *
 * Header-only, for the type modules (type/ and type/list/).
 */
#pragma once

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

namespace zem::internal {

template <typename T, typename FromJson>
T makeFromJsonText(const char *text, FromJson fromJson)
{
    json_object *js = text ? json_tokener_parse(text) : nullptr;
    T value = fromJson(js);
    json_object_put(js);
    return value;
}

template <typename T, typename ToJson>
char *jsonText(T value, ToJson toJson)
{
    json_object *js = toJson(value);
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

}  // namespace zem::internal
