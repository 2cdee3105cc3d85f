/*
 * Reads, writes, compares and lists truth values held in 64-bit integers. JSON and text input end
 * in the same reader, which answers 0 or 1, though the other functions accept any non-zero value
 * as true.
 */
#include "type/ZemBoolean.h"

#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemBoolean.h"

#include <json-c/json.h>

#include <cctype>
#include <cstring>

const char *ZemBoolean__moduleDetails = "{\"title\":\"Boolean\",\"description\":\"A boolean (true/false) value.\","
                                        "\"keywords\":[\"true\",\"false\"],\"version\":\"1.0.0\","
                                        "\"dependencies\":[\"ZemList_ZemBoolean\"]}";

ZemBoolean ZemBoolean_makeFromJson(json_object *js)
{
    if (json_object_is_type(js, json_type_string)) {
        // The cast matters because tolower is undefined for negative char values. An empty string
        // yields the terminator here and goes on to json-c, which reads it as false. "No" is
        // false, but "0" is true as a non-empty string.
        int first = tolower(static_cast<unsigned char>(json_object_get_string(js)[0]));
        if (first == 'f' || first == 'n')
            return 0;
    }
    return json_object_get_boolean(js) ? 1 : 0;
}

json_object *ZemBoolean_getJson(const ZemBoolean value)
{
    return json_object_new_boolean(value != 0);
}

char *ZemBoolean_getSummary(const ZemBoolean value)
{
    return strdup(value ? "True" : "False");
}

ZemBoolean ZemBoolean_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemBoolean>(str, ZemBoolean_makeFromJson);
}

char *ZemBoolean_getString(const ZemBoolean value)
{
    return zem::internal::jsonText(value, ZemBoolean_getJson);
}

void ZemBoolean_retain(ZemBoolean) {}
void ZemBoolean_release(ZemBoolean) {}

bool ZemBoolean_areEqual(const ZemBoolean valueA, const ZemBoolean valueB)
{
    // Compares the raw integers, so 1 and 2 are unequal though both are true.
    return valueA == valueB;
}

bool ZemBoolean_isLessThan(const ZemBoolean valueA, const ZemBoolean valueB)
{
    return valueA == 0 && valueB != 0;
}

ZemList_ZemBoolean ZemBoolean_getAllowedValues(void)
{
    ZemList_ZemBoolean list = ZemListCreate_ZemBoolean();
    ZemListAppendValue_ZemBoolean(list, 0);
    ZemListAppendValue_ZemBoolean(list, 1);
    return list;
}
