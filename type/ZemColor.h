/**
 * A colour: four single-precision floats r, g, b, a, not premultiplied; nominally 0 to 1,
 * but any float is kept. A plain value passed by value: retain and release do nothing.
 * Anything that cannot be read is opaque black (0, 0, 0, 1). All functions are pure and
 * thread-safe.
 *
 * JSON forms read: an array [r, g, b(, a)], a string "#rgb", "#rgba", "#rrggbb" or
 * "#rrggbbaa", any other string "r, g, b, a", or an object {"r", "g", "b", "a"} (each
 * optional). Written: the object {"r", "g", "b", "a"}.
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>

#include "type/ZemText.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    float r, g, b, a;
} ZemColor;

struct ZemList_ZemColor_struct;
typedef struct ZemList_ZemColor_struct *ZemList_ZemColor;

extern const char *ZemColor__moduleDetails;

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemColor_makeFromJson`: Never fails; `js` is borrowed and may be null (giving opaque
///  black).
/// - `ZemColor_getSummary`: An HTML table of the components; new text, the caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemColor)

/// An HTML swatch and the four components; new text, the caller frees it.
char *ZemColor_getShortSummary(ZemColor color);
/// Every component equal as reals (within 0.00001; NaN never equal).
bool ZemColor_areEqual(ZemColor a, ZemColor b);
/// Lexicographic over r, g, b, a.
bool ZemColor_isLessThan(ZemColor a, ZemColor b);
/// Every component's absolute difference at most `tolerance`.
bool ZemColor_areEqualWithinTolerance(ZemColor a, ZemColor b, float tolerance);

// ---- colour models ----

/// "#rrggbb", or "#rrggbbaa" with `includeAlpha`, of the 8-bit components (lower case;
/// components clamp to 0..255). A new, unretained text.
ZemText ZemColor_getHex(ZemColor color, bool includeAlpha);
/// From hue (any real; wrapped into 0..1), saturation, lightness (clamped to 0..1) and
/// alpha. A saturation below 0.00001 gives the grey (l, l, l) with l as given.
ZemColor ZemColor_makeWithHSLA(double hue, double saturation, double lightness, double alpha);
/// Hue, saturation and lightness (each 0..1 for components in range) and alpha.
void ZemColor_getHSLA(ZemColor color, double *hue, double *saturation, double *lightness, double *alpha);
/// (max + min) / 2 of r, g, b.
double ZemColor_getLightness(ZemColor color);
/// A brightness measure of the colour with r, g, b multiplied by alpha: 0 Rec. 601 luma,
/// 1 Rec. 709 luminance in linear light (gamma 2.2), 2 (max + min) / 2, 3 mean, 4 max,
/// 5 min, 6 red, 7 green, 8 blue, any other kind alpha.
double ZemColor_brightness(ZemColor color, int64_t kind);

// ---- lists (a null list counts as empty) ----

/// The alpha-weighted mean: r, g, b weighted by alpha over the alpha sum, alpha the mean
/// alpha; (0, 0, 0, 0) when the alpha sum is below 0.00001.
ZemColor ZemColor_average(ZemList_ZemColor colors);
/// True when there is at least one colour and every alpha is at least 1.
bool ZemColor_areAllOpaque(ZemList_ZemColor colors);

#ifdef __cplusplus
}
#endif
