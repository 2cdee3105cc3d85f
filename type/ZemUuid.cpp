/*
 * Makes UUID records and converts them to and from a JSON array of bytes, with the text forms
 * built on the JSON ones through the shared templates. Records are plain values, so nothing here
 * needs freeing except the returned texts and JSON objects.
 */
#include "type/ZemUuid.h"

#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"

#include <json-c/json.h>
#include <uuid/uuid.h>

#include <cstring>

static_assert(sizeof(ZemUuid) == 58 && alignof(ZemUuid) == 1, "UUID records are 58 bytes, byte-aligned");

const char *ZemUuid__moduleDetails = "{\"title\":\"UUID\",\"description\":\"Universally Unique Identifier.\","
                                     "\"keywords\":[\"guid\",\"unique\",\"tag\"],\"version\":\"1.0.0\","
                                     "\"dependencies\":[\"ZemText\",\"ZemList_ZemUuid\"]}";

ZemUuid ZemUuid_make(void)
{
    ZemUuid u;
    // Clears the whole record, since uuid_generate fills only the first 16 bytes.
    memset(&u, 0, sizeof u);
    uuid_generate(u.bytes);
    return u;
}

ZemUuid ZemUuid_makeFromJson(json_object *js)
{
    ZemUuid u;
    memset(&u, 0, sizeof u);
    // Checked before asking for the length, because json-c's array functions assert on other
    // types.
    if (!json_object_is_type(js, json_type_array))
        return u;
    size_t length = json_object_array_length(js);
    // Masking wraps out-of-range numbers: 256 gives 0 and -1 gives 255.
    for (size_t i = 0; i < 16 && i < length; ++i)
        u.bytes[i] = uint8_t(uint64_t(json_object_get_int64(json_object_array_get_idx(js, i))) & 0xff);
    return u;
}

json_object *ZemUuid_getJson(const ZemUuid value)
{
    json_object *array = json_object_new_array_ext(16);
    // Walks only the 16 UUID bytes; the reserved ones do not reach the JSON.
    for (uint8_t byte : value.bytes)
        json_object_array_add(array, json_object_new_int(byte));
    return array;
}

char *ZemUuid_getSummary(const ZemUuid value)
{
    const uint8_t *b = value.bytes;
    return ZemText_format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                          b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

ZemUuid ZemUuid_makeFromString(const char *str)
{
    return zem::internal::makeFromJsonText<ZemUuid>(str, ZemUuid_makeFromJson);
}

char *ZemUuid_getString(const ZemUuid value)
{
    return zem::internal::jsonText(value, ZemUuid_getJson);
}

void ZemUuid_retain(ZemUuid) {}
void ZemUuid_release(ZemUuid) {}
