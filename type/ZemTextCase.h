/**
 * Text case styles: the case change that ZemText_changeCase applies.
 *
 * A plain 32-bit enumeration; retain and release do nothing. No equality or order.
 */
#pragma once

#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

/// Any 32-bit value; values other than these four read as sentence case.
typedef int32_t ZemTextCase;
enum {
    ZemTextCase_LowercaseAll = 0,                  ///< "lower"
    ZemTextCase_UppercaseAll = 1,                  ///< "upper"
    ZemTextCase_UppercaseFirstLetterWord = 2,      ///< "word"
    ZemTextCase_UppercaseFirstLetterSentence = 3,  ///< "sentence"
};

struct ZemList_ZemTextCase_struct;
typedef struct ZemList_ZemTextCase_struct *ZemList_ZemTextCase;

/// The module description (JSON text).
extern const char *ZemTextCase__moduleDetails;

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemTextCase_makeFromJson`: "lower", "upper" or "word" give 0, 1, 2; every other value
///  gives 3 (sentence).
/// - `ZemTextCase_getJson`: A new JSON string; values other than 0, 1, 2 write "sentence".
/// - `ZemTextCase_getSummary`: Plain heap text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemTextCase)

/// A new unretained list of 0, 1, 2, 3.
ZemList_ZemTextCase ZemTextCase_getAllowedValues(void);

#ifdef __cplusplus
}
#endif
