/**
 * What an image shows when it is sampled outside its edges. A 32-bit enumeration passed by
 * value; retain and release do nothing.
 *
 * JSON: "none", "clamp", "repeat", "mirror". Thread safety: every function may be called from
 * any thread.
 */
#pragma once

#include <json-c/json.h>

#include "type/ZemTypeProtocol.h"

struct ZemList_ZemImageWrapMode_struct;
typedef struct ZemList_ZemImageWrapMode_struct *ZemList_ZemImageWrapMode;

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemImageWrapMode__moduleDetails;

typedef enum {
    ZemImageWrapMode_None = 0,           ///< GL_CLAMP_TO_BORDER
    ZemImageWrapMode_ClampEdge = 1,      ///< GL_CLAMP_TO_EDGE
    ZemImageWrapMode_Repeat = 2,         ///< GL_REPEAT
    ZemImageWrapMode_MirroredRepeat = 3  ///< GL_MIRRORED_REPEAT
} ZemImageWrapMode;

// ---- value protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemImageWrapMode_makeFromJson`: The keyword's value, compared exactly; anything else
///  (null, non-strings) gives none.
/// - `ZemImageWrapMode_getJson`: A new JSON string: the keyword, or "" for a value outside the
///  table.
/// - `ZemImageWrapMode_getSummary`: New text the caller frees: "None", "Clamp Edge", "Repeat",
///  "Mirror Repeat", or "".
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemImageWrapMode)

/// A new list (unretained) of every value in numeric order.
ZemList_ZemImageWrapMode ZemImageWrapMode_getAllowedValues(void);

// ---- GL ----

/// The GL wrap parameter of a mode (GL_CLAMP_TO_BORDER for a value outside the table).
unsigned int ZemImageWrapMode_getGlWrap(ZemImageWrapMode value);
/// The mode of a GL wrap parameter: anything but GL_REPEAT, GL_CLAMP_TO_EDGE and
/// GL_MIRRORED_REPEAT reads as none.
ZemImageWrapMode ZemImageWrapMode_makeFromGlWrap(unsigned int glWrap);

#ifdef __cplusplus
}
#endif
