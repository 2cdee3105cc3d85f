/**
 * The bits per channel an image is rendered or uploaded with. It also decides the GL
 * internal format of new textures. A 32-bit enumeration passed by value; retain and release
 * do nothing.
 *
 * JSON: "8bpc", "16bpc", "32bpc". Thread safety: every function may be called from any thread.
 */
#pragma once

#include <json-c/json.h>

#include "type/ZemTypeProtocol.h"

struct ZemList_ZemImageColorDepth_struct;
typedef struct ZemList_ZemImageColorDepth_struct *ZemList_ZemImageColorDepth;

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageColorDepth__moduleDetails;

typedef enum {
    ZemImageColorDepth_8bpc = 0,
    ZemImageColorDepth_16bpc = 1,
    ZemImageColorDepth_32bpc = 2
} ZemImageColorDepth;

// ---- value protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemImageColorDepth_makeFromJson`: "16bpc" gives 16 bits, "32bpc" 32 bits; anything else
///  (null included) 8 bits.
/// - `ZemImageColorDepth_getJson`: A new JSON string: the keyword, or "" for a value outside
///  the table.
/// - `ZemImageColorDepth_getSummary`: New text the caller frees: "%d bits per channel" (0 for a
///  value outside the table).
/// - `ZemImageColorDepth_makeFromString`: Parses the text as JSON and reads it.
/// - `ZemImageColorDepth_getString`: New text the caller frees: the JSON printed plainly.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemImageColorDepth)

/// A new list (unretained) of every value in numeric order.
ZemList_ZemImageColorDepth ZemImageColorDepth_getAllowedValues(void);

// ---- GL ----

/// The GL internal format of a texture of that base format and depth; an unknown base
/// format is logged and gives GL_RGB, a depth outside the table the 8-bit format.
unsigned int ZemImageColorDepth_getGlInternalFormat(unsigned int baseFormat, ZemImageColorDepth colorDepth);

#ifdef __cplusplus
}
#endif
