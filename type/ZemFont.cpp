/*
 * Makes, converts, summarises and orders font descriptions held by value. The font name is the one
 * field that retain and release act on; the makers store it without retaining it. Reading from
 * JSON and comparing both work field by field through the functions of each field's type, with
 * small templates supplying the missing-member defaults and the three-way results.
 */
#include "type/ZemFont.h"

#include <cstdlib>

#include "platform/ZemHeap.h"
#include "type/ZemReal.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"

using namespace zem::internal;

namespace {

/// The member `key` read by `reader`, or `fallback` when absent.
template <typename T, typename Reader>
T read(json_object *js, const char *key, T fallback, Reader reader)
{
    // The reader runs only when the member exists, so the fallback is returned untouched; the cast
    // lets a reader's return type differ from T.
    return hasMember(js, key) ? (T)reader(member(js, key)) : fallback;
}

/// -1, 0 or 1 as `a` is less than, tied with or greater than `b` under `isLessThan`.
template <typename T, typename Less>
int order(T a, T b, Less isLessThan)
{
    // The second call separates a tie from greater, which a single less-than result cannot do.
    return isLessThan(a, b) ? -1 : (isLessThan(b, a) ? 1 : 0);
}

}  // namespace

extern "C" {

const char *ZemFont__moduleDetails =
    "{\"title\":\"Font\",\"description\":\"A font description: family, style, point size, underline.\","
    "\"keywords\":[\"text\",\"style\",\"bold\",\"italic\",\"sans\",\"serif\",\"monospace\",\"kerning\",\"spacing\","
    "\"double-space\",\"alignment\",\"left\",\"center\",\"right\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemBoolean\",\"ZemColor\",\"ZemHorizontalAlignment\",\"ZemInteger\",\"ZemReal\",\"ZemText\"]}";

ZemFont ZemFont_make(ZemText fontName, double pointSize, ZemBoolean underline, ZemColor color,
                     ZemHorizontalAlignment alignment, double characterSpacing, double lineSpacing)
{
    // The initialiser is positional, so its order must match the field order of the struct.
    return ZemFont{fontName, pointSize, underline, color, alignment, characterSpacing, lineSpacing};
}

ZemFont ZemFont_makeDefault(void)
{
    // White, centred 18 point text with no font name and both spacings at 1.
    return ZemFont_make(nullptr, 18, 0, ZemColor{1, 1, 1, 1}, ZemHorizontalAlignment_Center, 1, 1);
}

ZemFont ZemFont_makeFromJson(json_object *js)
{
    // Missing members do not give the default font: an empty object yields 0 points and left
    // alignment, where ZemFont_makeDefault has 18 and centre. Colour and spacings agree in both.
    return ZemFont_make(
        read<ZemText>(js, "fontName", nullptr, ZemText_makeFromJson),
        read<double>(js, "pointSize", 0, ZemReal_makeFromJson),
        read<ZemBoolean>(js, "underline", 0, ZemBoolean_makeFromJson),
        read<ZemColor>(js, "color", ZemColor{1, 1, 1, 1}, ZemColor_makeFromJson),
        read<ZemHorizontalAlignment>(js, "alignment", ZemHorizontalAlignment_Left, ZemHorizontalAlignment_makeFromJson),
        read<double>(js, "characterSpacing", 1, ZemReal_makeFromJson),
        read<double>(js, "lineSpacing", 1, ZemReal_makeFromJson));
}

json_object *ZemFont_getJson(ZemFont font)
{
    json_object *js = json_object_new_object();
    // Every member is written, including a null font name, and the outer object takes ownership of
    // each new value.
    json_object_object_add(js, "fontName", ZemText_getJson(font.fontName));
    json_object_object_add(js, "pointSize", ZemReal_getJson(font.pointSize));
    json_object_object_add(js, "underline", ZemBoolean_getJson(font.underline));
    json_object_object_add(js, "color", ZemColor_getJson(font.color));
    json_object_object_add(js, "alignment", ZemHorizontalAlignment_getJson(font.alignment));
    json_object_object_add(js, "characterSpacing", ZemReal_getJson(font.characterSpacing));
    json_object_object_add(js, "lineSpacing", ZemReal_getJson(font.lineSpacing));
    return js;
}

char *ZemFont_getSummary(ZemFont font)
{
    char *color = ZemColor_getShortSummary(font.color);
    char *alignment = ZemHorizontalAlignment_getSummary(font.alignment);
    // Underline contributes a whole list item or nothing. %g drops trailing zeros, so a size of 18
    // prints as "18pt" and 10.5 as "10.5pt".
    char *summary = ZemText_format(
        "%s %gpt<ul><li>color %s</li>%s<li>%s-aligned</li><li>character spacing: %g</li><li>line spacing: %g</li></ul>",
        font.fontName ? font.fontName : "No font", font.pointSize, color, font.underline ? "<li>underlined</li>" : "",
        alignment, font.characterSpacing, font.lineSpacing);
    // Both texts were allocated for this call and can go only after the formatting has copied
    // them.
    free(color);
    free(alignment);
    return summary;
}

ZemFont ZemFont_makeFromString(const char *text)
{
    return makeFromJsonText<ZemFont>(text, ZemFont_makeFromJson);
}

char *ZemFont_getString(ZemFont font)
{
    return jsonText(font, ZemFont_getJson);
}

void ZemFont_retain(ZemFont font)
{
    ZemRetain(font.fontName);
}

void ZemFont_release(ZemFont font)
{
    ZemRelease(font.fontName);
}

bool ZemFont_areEqual(ZemFont a, ZemFont b)
{
    // Underline is compared as a truth value, so 1 and 2 count as equal.
    return ZemText_areEqual(a.fontName, b.fontName) && ZemReal_areEqual(a.pointSize, b.pointSize) &&
           (a.underline != 0) == (b.underline != 0) && ZemColor_areEqual(a.color, b.color) &&
           a.alignment == b.alignment && ZemReal_areEqual(a.characterSpacing, b.characterSpacing) &&
           ZemReal_areEqual(a.lineSpacing, b.lineSpacing);
}

bool ZemFont_isLessThan(ZemFont a, ZemFont b)
{
    // The array order is the sort priority, from font name down to line spacing. All seven results
    // are computed before any is looked at.
    const int orders[] = {
        order(a.fontName, b.fontName, ZemText_isLessThan),
        order(a.pointSize, b.pointSize, ZemReal_isLessThan),
        order(a.underline, b.underline, ZemBoolean_isLessThan),
        order(a.color, b.color, ZemColor_isLessThan),
        order(a.alignment, b.alignment, ZemHorizontalAlignment_isLessThan),
        order(a.characterSpacing, b.characterSpacing, ZemReal_isLessThan),
        order(a.lineSpacing, b.lineSpacing, ZemReal_isLessThan),
    };
    // The first field that differs decides. With equal names and sizes 12 and 18, the results
    // start 0, -1, so the answer is true whatever the later fields hold.
    for (int o : orders)
        if (o != 0)
            return o < 0;
    // A full tie must answer false, since a strict order never puts a font before its equal.
    return false;
}
}
