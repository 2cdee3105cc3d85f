/**
 * UUIDs: a record passed and stored by value, the 16 bytes of a UUID in RFC 4122 byte
 * order followed by 42 reserved bytes that every maker sets to zero and nothing reads
 * (58 bytes, byte-aligned, so lists lay the records 58 bytes apart).
 *
 * The JSON and text form is an array of the sixteen bytes as integers 0 to 255. Anything
 * that is not an array reads as the all-zero UUID. There is no equality or order.
 * Retain and release do nothing. Every function may run on any thread.
 */
#pragma once

#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef struct {
    uint8_t bytes[16];     ///< the UUID, RFC 4122 byte order
    uint8_t reserved[42];  ///< always zero
} ZemUuid;

struct ZemList_ZemUuid_struct;
typedef struct ZemList_ZemUuid_struct *ZemList_ZemUuid;

/// The module description (JSON text).
extern const char *ZemUuid__moduleDetails;

/// A new random UUID (version 4 when the system's random source is available).
ZemUuid ZemUuid_make(void);
/// The protocol (type/ZemTypeProtocol.h). For this type (a plain value: nothing to retain):
/// - `ZemUuid_makeFromJson`: element i (0 to 15) of a JSON array, read as a 64-bit integer,
///  gives byte i from its low 8 bits; missing elements read 0, later ones are ignored.
///  Anything else: all zero. `js` is borrowed.
/// - `ZemUuid_getJson`: a new JSON array of the sixteen bytes; the caller puts it.
/// - `ZemUuid_getSummary`: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case. Plain heap
///  text, the caller frees it.
/// - `ZemUuid_getString`: the JSON array as compact text. Plain heap text, the caller frees it.
/// - `ZemUuid_retain`, `ZemUuid_release`: do nothing.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemUuid)

#ifdef __cplusplus
}
#endif
