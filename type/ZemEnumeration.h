/**
 * Declarations shared by the keyword enumerations (alignments, anchor, orientation,
 * coordinate unit, loop type, multisampling, blend mode, curve, curve easing).
 *
 * Each enumeration is a plain value (a 32-bit integer; the anchor is 64-bit) written to JSON
 * as a keyword string. Every function is a pure function of its arguments and may be called
 * from any thread.
 *
 * - `T_makeFromJson`(JSON, borrowed, may be null): the value of a JSON string that equals
 *   one of the type's keywords (case-sensitive); every other JSON value gives the type's
 *   default.
 * - `T_getJson`: a new JSON string (the caller puts it) holding the keyword.
 * - `T_getSummary`: new text for people; the caller frees it with `free`.
 * - `T_makeFromString`, `T_getString`: the same through JSON text; the caller frees the text.
 * - `T_retain`, `T_release`: do nothing (the values hold nothing on the heap).
 * - `T_getAllowedValues`: a new, unretained list of every value in the type's own order.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemTypeProtocol.h"

#define ZEM_ENUMERATION_DECLARE_PROTOCOL(T) ZEM_VALUE_TYPE_DECLARE_PROTOCOL(T)

/// The list handle (declared here, without the list header, to avoid an include cycle) and
/// the list of every value.
#define ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(T)                                                                      \
    struct ZemList_##T##_struct;                                                                                       \
    typedef struct ZemList_##T##_struct *ZemList_##T;                                                                  \
    ZemList_##T T##_getAllowedValues(void);

/// Equality (equal values) and order (unsigned less-than).
#define ZEM_ENUMERATION_DECLARE_COMPARISON(T)                                                                          \
    bool T##_areEqual(T a, T b);                                                                                       \
    bool T##_isLessThan(T a, T b);
