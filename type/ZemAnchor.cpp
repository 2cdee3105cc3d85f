/*
 * Converts an anchor between its packed integer, JSON, summary and string forms, and compares,
 * lists and measures anchors. Reading splits the input into a horizontal and a vertical part, lets
 * each alignment type parse its own, and packs both with ZemAnchor_make. Writing goes the other
 * way, unpacking the two parts and joining the texts their types return. No state is kept between
 * calls; the JSON objects and heap texts made on the way are released before each function
 * returns.
 */
#include "type/ZemAnchor.h"

#include <cstdio>
#include <string>

#include "type/ZemEnumeration_internal.h"
#include "type/ZemValueForms_internal.h"
#include "type/list/ZemList_ZemAnchor.h"

using namespace zem::internal;

namespace {

ZemAnchor readString(const char *text)
{
    // Words the pattern does not reach stay empty, and the alignments read an empty word as
    // their default (left, top).
    char horizontal[7] = "";
    // Six letters plus the terminator fit the longest keywords, "center" and "bottom"; the width 6
    // in the pattern must stay one below these array sizes.
    char vertical[7] = "";
    sscanf(text, "%6[a-z]-%6[a-z]", horizontal, vertical);
    json_object *h = json_object_new_string(horizontal);
    json_object *v = json_object_new_string(vertical);
    ZemAnchor anchor = ZemAnchor_make(ZemHorizontalAlignment_makeFromJson(h), ZemVerticalAlignment_makeFromJson(v));
    json_object_put(h);
    json_object_put(v);
    return anchor;
}

/// The text of a JSON value that an alignment writes (its keyword or summary), consumed.
std::string takeText(char *text)
{
    std::string s = text;
    free(text);
    return s;
}

}  // namespace

extern "C" {

const char *ZemAnchor__moduleDetails =
    "{\"title\":\"Anchor\",\"description\":\"Horizontal + Vertical alignment.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemList_ZemAnchor\",\"ZemHorizontalAlignment\",\"ZemText\",\"ZemVerticalAlignment\"]}";

ZemAnchor ZemAnchor_makeFromJson(json_object *js)
{
    // The two forms fill gaps differently: the string "right" gives right and top (2), while an
    // object holding only a right horizontalAlignment gives right and center (2 + 4 = 6).
    if (json_object_is_type(js, json_type_string))
        return readString(json_object_get_string(js));

    ZemHorizontalAlignment horizontal = ZemHorizontalAlignment_Center;
    ZemVerticalAlignment vertical = ZemVerticalAlignment_Center;
    if (hasMember(js, "horizontalAlignment"))
        horizontal = ZemHorizontalAlignment_makeFromJson(member(js, "horizontalAlignment"));
    if (hasMember(js, "verticalAlignment"))
        vertical = ZemVerticalAlignment_makeFromJson(member(js, "verticalAlignment"));
    return ZemAnchor_make(horizontal, vertical);
}

json_object *ZemAnchor_getJson(ZemAnchor anchor)
{
    json_object *h = ZemHorizontalAlignment_getJson(ZemAnchor_getHorizontal(anchor));
    json_object *v = ZemVerticalAlignment_getJson(ZemAnchor_getVertical(anchor));
    // The returned pointers belong to h and v, so the text is joined into its own string before
    // both are put.
    std::string text = std::string(json_object_get_string(h)) + "-" + json_object_get_string(v);
    json_object_put(h);
    json_object_put(v);
    return json_object_new_string(text.c_str());
}

char *ZemAnchor_getSummary(ZemAnchor anchor)
{
    // Without this case the centered anchor would name both of its parts. Other summaries put the
    // vertical part first, the reverse of the JSON order.
    if (anchor == ZemAnchor_makeCentered())
        return strdup("Center");
    std::string text = takeText(ZemVerticalAlignment_getSummary(ZemAnchor_getVertical(anchor))) + " " +
                       takeText(ZemHorizontalAlignment_getSummary(ZemAnchor_getHorizontal(anchor)));
    return strdup(text.c_str());
}

ZemAnchor ZemAnchor_makeFromString(const char *text)
{
    return makeFromJsonText<ZemAnchor>(text, ZemAnchor_makeFromJson);
}

char *ZemAnchor_getString(ZemAnchor anchor)
{
    return jsonText(anchor, ZemAnchor_getJson);
}

ZemList_ZemAnchor ZemAnchor_getAllowedValues(void)
{
    ZemList_ZemAnchor list = ZemListCreate_ZemAnchor();
    for (ZemVerticalAlignment v = ZemVerticalAlignment_Top; v <= ZemVerticalAlignment_Bottom; ++v)
        for (ZemHorizontalAlignment h = ZemHorizontalAlignment_Left; h <= ZemHorizontalAlignment_Right; ++h)
            ZemListAppendValue_ZemAnchor(list, ZemAnchor_make(h, v));
    return list;
}

void ZemAnchor_retain(ZemAnchor anchor) {}
void ZemAnchor_release(ZemAnchor anchor) {}

bool ZemAnchor_areEqual(ZemAnchor a, ZemAnchor b)
{
    // The mask 15 covers both two-bit parts, so 21 (16 + 5) equals 5.
    return (a & 15) == (b & 15);
}

bool ZemAnchor_isLessThan(ZemAnchor a, ZemAnchor b)
{
    // Anchors 1 (center, top) and 4 (left, center) are each not less than the other, yet they are
    // not equal.
    return ZemHorizontalAlignment_isLessThan(ZemAnchor_getHorizontal(a), ZemAnchor_getHorizontal(b)) &&
           ZemVerticalAlignment_isLessThan(ZemAnchor_getVertical(a), ZemAnchor_getVertical(b));
}

ZemPoint2d ZemAnchor_getOffset(ZemAnchor anchor)
{
    // Four entries cover every result of the two-bit getters; index 3 names no alignment and gives
    // 0. Anchor 8 (left, bottom) gives (0.5, 0.5).
    static const float horizontalOffset[4] = {0.5f, 0.f, -0.5f, 0.f};
    static const float verticalOffset[4] = {-0.5f, 0.f, 0.5f, 0.f};
    return ZemPoint2d_make(horizontalOffset[ZemAnchor_getHorizontal(anchor)],
                           verticalOffset[ZemAnchor_getVertical(anchor)]);
}
}
