/*
 * Converts a text case style to and from its JSON keyword and gives its readable summary. One
 * constant table holds the value, keyword and summary of each style, and the lookups, the JSON
 * reading and the list of allowed values all walk it. Unknown numbers, unknown keywords and JSON
 * that is not a string come out as sentence case, not as an error.
 */
#include "type/ZemTextCase.h"

#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemTextCase.h"

#include <json-c/json.h>

#include <cstring>

const char *ZemTextCase__moduleDetails =
    "{\"title\":\"Text Case\",\"description\":\"Describes text casing styles.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemTextCase\"]}";

namespace {

struct Entry {
    ZemTextCase value;
    const char *keyword;
    const char *summary;
};

// In value order; the last entry is also the answer for every unknown value.
constexpr Entry entries[] = {
    {ZemTextCase_LowercaseAll, "lower", "Lowercase all"},
    {ZemTextCase_UppercaseAll, "upper", "Uppercase all"},
    {ZemTextCase_UppercaseFirstLetterWord, "word", "Uppercase first letter of each word"},
    {ZemTextCase_UppercaseFirstLetterSentence, "sentence", "Uppercase first letter of each sentence"},
};

const Entry &entryFor(ZemTextCase value)
{
    for (const Entry &e : entries)
        if (e.value == value)
            return e;
    // The index is fixed, so adding or moving a table entry means checking that sentence case
    // still stands at 3. A value of 7, for example, matches no entry and ends here.
    return entries[3];
}

}  // namespace

ZemTextCase ZemTextCase_makeFromJson(json_object *js)
{
    // json-c gives a null js the type null, so it skips the lookup. Keywords must match exactly:
    // "Upper" is not "upper" and reads as sentence case.
    if (json_object_is_type(js, json_type_string)) {
        const char *keyword = json_object_get_string(js);
        for (const Entry &e : entries)
            if (strcmp(keyword, e.keyword) == 0)
                return e.value;
    }
    return ZemTextCase_UppercaseFirstLetterSentence;
}

json_object *ZemTextCase_getJson(const ZemTextCase value)
{
    return json_object_new_string(entryFor(value).keyword);
}

char *ZemTextCase_getSummary(const ZemTextCase value)
{
    return strdup(entryFor(value).summary);
}

ZemTextCase ZemTextCase_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemTextCase>(str, ZemTextCase_makeFromJson);
}

char *ZemTextCase_getString(const ZemTextCase value)
{
    return zem::internal::jsonText(value, ZemTextCase_getJson);
}

void ZemTextCase_retain(ZemTextCase) {}
void ZemTextCase_release(ZemTextCase) {}

ZemList_ZemTextCase ZemTextCase_getAllowedValues(void)
{
    ZemList_ZemTextCase list = ZemListCreate_ZemTextCase();
    for (const Entry &e : entries)
        ZemListAppendValue_ZemTextCase(list, e.value);
    return list;
}
