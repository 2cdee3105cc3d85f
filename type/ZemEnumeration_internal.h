/**
 * The one way every keyword enumeration is read, written and summarised: a constant table
 * of (value, keyword, summary) rows per type, and the protocol functions generated from it.
 * Internal to type/.
 */
#pragma once

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"

namespace zem::internal {

struct EnumerationRow {
    int64_t value;
    const char *keyword;
    const char *summary;
};

/// What an enumeration writes for a value that is not in its table.
enum class EnumerationFallback {
    FirstRow,  ///< the keyword and summary of the table's first row
    Empty,     ///< the empty keyword and the empty summary
};

struct EnumerationTable {
    const EnumerationRow *rows;
    size_t count;
    int64_t readDefault;                      ///< the value of a keyword that matches no row
    EnumerationFallback fallback;             ///< what a value outside the table writes
    const EnumerationRow *aliases = nullptr;  ///< further keywords accepted when reading only
    size_t aliasCount = 0;

    /// The row of `value`, or the fallback row (null for the empty fallback).
    const EnumerationRow *rowFor(int64_t value) const
    {
        for (size_t i = 0; i < count; ++i)
            if (rows[i].value == value)
                return &rows[i];
        return fallback == EnumerationFallback::FirstRow ? &rows[0] : nullptr;
    }

    /// The value of a JSON string matched byte for byte against the keywords in table order
    /// (then the aliases); every other JSON value reads as the empty text, which matches none.
    int64_t read(json_object *js) const
    {
        const char *text = json_object_is_type(js, json_type_string) ? json_object_get_string(js) : "";
        for (size_t i = 0; i < count; ++i)
            if (strcmp(text, rows[i].keyword) == 0)
                return rows[i].value;
        for (size_t i = 0; i < aliasCount; ++i)
            if (strcmp(text, aliases[i].keyword) == 0)
                return aliases[i].value;
        return readDefault;
    }

    const char *keyword(int64_t value) const
    {
        const EnumerationRow *row = rowFor(value);
        return row ? row->keyword : "";
    }

    const char *summaryText(int64_t value) const
    {
        const EnumerationRow *row = rowFor(value);
        return row ? row->summary : "";
    }

    json_object *writeJson(int64_t value) const { return json_object_new_string(keyword(value)); }

    char *summary(int64_t value) const { return strdup(summaryText(value)); }
};

template <size_t N>
constexpr size_t rowCount(const EnumerationRow (&)[N])
{
    return N;
}

}  // namespace zem::internal

/// Defines the protocol functions of the keyword enumeration `T` from its table `TABLE`
/// (an `EnumerationTable`): makeFromJson, getJson, getSummary, makeFromString, getString,
/// retain and release.
#define ZEM_ENUMERATION_PROTOCOL(T, TABLE)                                                                             \
    T T##_makeFromJson(json_object *js)                                                                                \
    {                                                                                                                  \
        return (T)(TABLE).read(js);                                                                                    \
    }                                                                                                                  \
    json_object *T##_getJson(T value)                                                                                  \
    {                                                                                                                  \
        return (TABLE).writeJson((int64_t)value);                                                                      \
    }                                                                                                                  \
    char *T##_getSummary(T value)                                                                                      \
    {                                                                                                                  \
        return (TABLE).summary((int64_t)value);                                                                        \
    }                                                                                                                  \
    T T##_makeFromString(const char *text)                                                                             \
    {                                                                                                                  \
        return zem::internal::makeFromJsonText<T>(text, T##_makeFromJson);                                             \
    }                                                                                                                  \
    char *T##_getString(T value)                                                                                       \
    {                                                                                                                  \
        return zem::internal::jsonText(value, T##_getJson);                                                            \
    }                                                                                                                  \
    void T##_retain(T value) {}                                                                                        \
    void T##_release(T value) {}

/// Equality and the unsigned order of a keyword enumeration `T`.
#define ZEM_ENUMERATION_COMPARISON(T)                                                                                  \
    bool T##_areEqual(T a, T b)                                                                                        \
    {                                                                                                                  \
        return a == b;                                                                                                 \
    }                                                                                                                  \
    bool T##_isLessThan(T a, T b)                                                                                      \
    {                                                                                                                  \
        return (uint32_t)a < (uint32_t)b;                                                                              \
    }

/// Defines `T_getAllowedValues` from the table: a new list of the rows' values in table order.
/// The list header of `T` must be included.
#define ZEM_ENUMERATION_ALLOWED_VALUES(T, TABLE)                                                                       \
    ZemList_##T T##_getAllowedValues(void)                                                                             \
    {                                                                                                                  \
        ZemList_##T list = ZemListCreate_##T();                                                                        \
        for (size_t i = 0; i < (TABLE).count; ++i)                                                                     \
            ZemListAppendValue_##T(list, (T)(TABLE).rows[i].value);                                                    \
        return list;                                                                                                   \
    }
