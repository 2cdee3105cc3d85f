/*
 * Defines the blend modes as data: a table of number, keyword and summary rows, from which the
 * shared enumeration macros produce the type's functions. Reading looks keywords up in the rows
 * and the aliases, while writing uses the rows alone, so "darker-component" reads as 2 and is
 * written back as "darker-components".
 */
#include "type/ZemBlendMode.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemBlendMode.h"

using namespace zem::internal;

namespace {
// In the summaries b stands for the background and f for the foreground colour.
const EnumerationRow rows[] = {
    {0, "normal", "Normal \u2014 Alpha"},
    {1, "multiply", "Multiply \u2014 b\u2022f"},
    {2, "darker-components", "Darker Components \u2014 min(b,f)"},
    {3, "darker-color", "Darker Color \u2014 min(b,f)"},
    {4, "linear-burn", "Linear Burn \u2014 b+f-1"},
    {5, "color-burn", "Color Burn \u2014 1-(1-b)/f"},
    {6, "screen", "Screen \u2014 1-(1-b)\u2022(1-f)"},
    {7, "lighter-components", "Lighter Components \u2014 max(b,f)"},
    {8, "lighter-color", "Lighter Color \u2014 max(b,f)"},
    {9, "linear-dodge", "Linear Dodge (Add) \u2014 b+f"},
    {10, "color-dodge", "Color Dodge \u2014 b/(1-f)"},
    {11, "overlay", "Overlay"},
    {12, "soft-light", "Soft Light"},
    {13, "hard-light", "Hard Light"},
    {14, "vivid-light", "Vivid Light"},
    {15, "linear-light", "Linear Light"},
    {16, "pin-light", "Pin Light"},
    {17, "hard-mix", "Hard Mix"},
    {18, "difference", "Difference \u2014 abs(b-f)"},
    {19, "exclusion", "Exclusion \u2014 b+f-2\u2022b\u2022f"},
    {20, "subtract", "Subtract \u2014 b-f"},
    {21, "divide", "Divide \u2014 b/f"},
    {22, "hue", "Hue"},
    {23, "saturation", "Saturation"},
    {24, "color", "Color"},
    {25, "luminosity", "Luminosity"},
    {26, "power", "Power \u2014 b^f"},
};
// Singular spellings accepted when reading; the writers use the plural keywords.
const EnumerationRow aliases[] = {
    {2, "darker-component", nullptr},
    {7, "lighter-component", nullptr},
};
// An unknown keyword reads as 0, normal. In the other direction Empty applies: 27, which has no
// row, writes an empty keyword instead of passing for normal.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::Empty, aliases, rowCount(aliases)};
}  // namespace

extern "C" {

const char *ZemBlendMode__moduleDetails =
    "{\"title\":\"Blend Mode\",\"description\":\"Blend Mode Enum.\",\"keywords\":[\"blend, mix\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemBlendMode\"]}";

// Expanded inside the extern "C" block so that the functions get the C linkage their header
// declares. The comparison macro is left out because this type has no equality or order.
ZEM_ENUMERATION_PROTOCOL(ZemBlendMode, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemBlendMode, table)
}
