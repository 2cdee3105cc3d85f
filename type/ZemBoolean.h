/**
 * Booleans: a truth value held in an unsigned 64-bit integer, 0 false and any other value
 * true. The makers answer 0 or 1.
 *
 * A plain value copied by value; retain and release do nothing. Every function is pure and
 * may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef uint64_t ZemBoolean;

struct ZemList_ZemBoolean_struct;
typedef struct ZemList_ZemBoolean_struct *ZemList_ZemBoolean;

/// The module description (JSON text).
extern const char *ZemBoolean__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemBoolean_makeFromJson`: A JSON string whose first character is f, F, n or N is false;
///  otherwise json-c's own reading decides (true, non-zero numbers, non-empty strings are true;
///  null, false, 0, "", objects and arrays are false). Null-tolerant; never fails.
/// - `ZemBoolean_getJson`: Returns a new JSON boolean; the caller puts it.
/// - `ZemBoolean_getSummary`: "True" or "False"; plain heap text, the caller frees it.
/// - `ZemBoolean_makeFromString`: Parses JSON text and reads it as above; text that is not JSON
///  gives false.
/// - `ZemBoolean_getString`: "true" or "false"; plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemBoolean)

/// The two 64-bit values are identical.
bool ZemBoolean_areEqual(const ZemBoolean valueA, const ZemBoolean valueB);
/// The first is false and the second true.
bool ZemBoolean_isLessThan(const ZemBoolean valueA, const ZemBoolean valueB);

// ---- list helpers ----

/// A new unretained list of the two values, false then true.
ZemList_ZemBoolean ZemBoolean_getAllowedValues(void);

#ifdef __cplusplus
}
#endif
