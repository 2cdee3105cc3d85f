/**
 * How text is drawn: font name, point size, underline, colour, horizontal alignment and
 * character and line spacing. A record passed by value whose name is a heap text: copying
 * a font takes no reference; whoever stores one calls `ZemFont_retain` (which retains the
 * name) and `ZemFont_release` when it lets it go. All functions are thread-safe.
 *
 * JSON: {"fontName", "pointSize", "underline", "color", "alignment", "characterSpacing",
 * "lineSpacing"}; missing members read as no name, size 0, not underlined, opaque white,
 * left, spacings 1.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>

#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemHorizontalAlignment.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    ZemText fontName;  ///< family and style as the text system knows it; null for none
    double pointSize;
    ZemBoolean underline;
    ZemColor color;
    ZemHorizontalAlignment alignment;
    double characterSpacing;  ///< multiplier of the normal spacing
    double lineSpacing;       ///< multiplier of the normal line height
} ZemFont;

extern const char *ZemFont__moduleDetails;

/// The record of the seven fields; the name is stored as given, not retained.
ZemFont ZemFont_make(ZemText fontName, double pointSize, ZemBoolean underline, ZemColor color,
                     ZemHorizontalAlignment alignment, double characterSpacing, double lineSpacing);
/// No name, 18 points, not underlined, opaque white, centered, spacings 1.
ZemFont ZemFont_makeDefault(void);

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemFont_makeFromJson`: Never fails; `js` is borrowed and may be null. The name comes back
///  unretained.
/// - `ZemFont_getSummary`: The name (or "No font") and size, then an HTML list; new text, the
///  caller frees it.
/// - `ZemFont_retain`: Retains the name (nothing for none).
/// - `ZemFont_release`: Releases the name.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemFont)

/// Field by field: names as texts, reals within 0.00001, equal flags and alignments.
bool ZemFont_areEqual(ZemFont a, ZemFont b);
/// Lexicographic over the fields in record order, each by its type's order.
bool ZemFont_isLessThan(ZemFont a, ZemFont b);

#ifdef __cplusplus
}
#endif
