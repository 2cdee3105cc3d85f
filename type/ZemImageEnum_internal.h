// Keyword tables of the image module's enumerations: one row per value, shared readers.
#pragma once

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <span>

namespace zem::internal {

struct EnumRow {
    int value;
    const char *keyword;
    const char *summary;
};

/// The value whose keyword the JSON string is, exactly; `fallback` for anything else.
inline int enumFromJson(std::span<const EnumRow> rows, json_object *js, int fallback)
{
    if (!js || !json_object_is_type(js, json_type_string))
        return fallback;
    const char *text = json_object_get_string(js);
    for (const EnumRow &row : rows)
        if (strcmp(row.keyword, text) == 0)
            return row.value;
    return fallback;
}

inline const EnumRow *enumRow(std::span<const EnumRow> rows, int value)
{
    for (const EnumRow &row : rows)
        if (row.value == value)
            return &row;
    return nullptr;
}

inline json_object *enumToJson(std::span<const EnumRow> rows, int value)
{
    const EnumRow *row = enumRow(rows, value);
    return json_object_new_string(row ? row->keyword : "");
}

/// Parses text as JSON and reads it with `read`.
template <class T, class Read>
T enumFromString(const char *text, Read read)
{
    json_object *js = text ? json_tokener_parse(text) : nullptr;
    T value = read(js);
    json_object_put(js);
    return value;
}

/// The JSON of `write(value)` printed plainly, as new text.
template <class Write>
char *enumToString(Write write)
{
    json_object *js = write();
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

} // namespace zem::internal
