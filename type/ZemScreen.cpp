/*
 * Converts screen descriptions to and from JSON, words them as HTML or plain summaries, and
 * compares them. Parsing fills a plain struct from whichever keys exist, and writing emits only
 * the fields that the type makes meaningful, so a round trip keeps the choice of screen but drops
 * realised details. The string functions wrap the JSON pair through shared protocol templates.
 * Nothing here looks up a display.
 */
#include "type/ZemScreen.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

#include "platform/ZemHeap.h"
#include "type/ZemTypeProtocol_internal.h"

namespace {

// The order must match the ZemScreenType values, because parsing returns the index and writing
// uses the type as the index: "match-id" sits at 3, as does ZemScreenType_MatchId.
const char *const keywords[] = {"active", "primary", "secondary", "match-id", "match-name"};

ZemScreenType typeFromJson(json_object *js)
{
    // Also catches a JSON null, which json-c hands over as a null pointer.
    if (!json_object_is_type(js, json_type_string))
        return ZemScreenType_Active;
    const char *text = json_object_get_string(js);
    for (int i = 0; i < 5; ++i)
        if (strcmp(text, keywords[i]) == 0)
            return i;
    return ZemScreenType_Active;
}

}  // namespace

extern "C" {

const char *ZemScreen__moduleDetails =
    "{\"title\":\"Screen\",\"description\":\"Information about a display screen.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemBoolean\",\"ZemInteger\",\"ZemPoint2d\",\"ZemScreenCommon\","
    "\"ZemText\"]}";

const char *ZemScreenType_getKeyword(ZemScreenType type)
{
    // The type is a signed integer that callers can set freely, so both ends are checked before
    // indexing.
    return type >= 0 && type < 5 ? keywords[type] : keywords[0];
}

ZemScreen ZemScreen_makeFromJson(json_object *js)
{
    ZemScreen screen = {};
    // Zero-initialisation would leave 0 here and in the id, which could pass for real values; -1
    // marks them as not set.
    screen.glDisplayMask = -1;
    screen.id = -1;
    json_object *o = nullptr;
    if (json_object_object_get_ex(js, "type", &o))
        screen.type = typeFromJson(o);
    if (json_object_object_get_ex(js, "id", &o))
        screen.id = ZemInteger_makeFromJson(o);
    if (json_object_object_get_ex(js, "name", &o))
        screen.name = ZemText_makeFromJson(o);
    else
        screen.name = ZemText_make("");
    return screen;
}

json_object *ZemScreen_getJson(ZemScreen value)
{
    json_object *js = json_object_new_object();
    json_object_object_add(js, "type", json_object_new_string(ZemScreenType_getKeyword(value.type)));
    // An id or name held under another type is left out: a primary screen with id 7 writes only
    // "type".
    if (value.type == ZemScreenType_MatchId)
        json_object_object_add(js, "id", ZemInteger_getJson(value.id));
    else if (value.type == ZemScreenType_MatchName)
        json_object_object_add(js, "name", value.name ? ZemText_getJson(value.name) : nullptr);
    return js;
}

char *ZemScreen_getSummary(ZemScreen value)
{
    // Tested before the type, since a realised screen is match-id and would otherwise be
    // summarised by its number alone.
    if (value.isRealized)
        return ZemText_format("<div>Screen \"%s\"</div><div>%lld x %lld points</div><div>%lld x %lld DPI</div>",
                              value.name ? value.name : "", (long long)value.width, (long long)value.height,
                              (long long)value.dpiHorizontal, (long long)value.dpiVertical);
    switch (value.type) {
    // Fixed texts are duplicated so that the caller can free the result whichever branch made it.
    case ZemScreenType_Active: return strdup("The screen with the active window.");
    case ZemScreenType_Primary: return strdup("The primary screen (with the menu bar).");
    case ZemScreenType_Secondary: return strdup("A secondary screen.");
    case ZemScreenType_MatchId: return ZemText_format("Screen #%lld", (long long)value.id);
    case ZemScreenType_MatchName:
        return ZemText_format("The first screen whose name contains \"%s\"", value.name ? value.name : "");
    default: return strdup("Unknown");
    }
}

ZemScreen ZemScreen_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemScreen>(text, ZemScreen_makeFromJson);
}

char *ZemScreen_getString(ZemScreen value)
{
    return zem::internal::jsonText(value, ZemScreen_getJson);
}

void ZemScreen_retain(ZemScreen value)
{
    ZemRetain(value.name);
}

void ZemScreen_release(ZemScreen value)
{
    ZemRelease(value.name);
}

bool ZemScreen_areEqual(ZemScreen a, ZemScreen b)
{
    return a.id == b.id && ZemText_areEqual(a.name, b.name) && a.isRealized == b.isRealized &&
           ZemPoint2d_areEqual(a.topLeft, b.topLeft) && a.width == b.width && a.height == b.height &&
           a.dpiHorizontal == b.dpiHorizontal && a.dpiVertical == b.dpiVertical;
}

bool ZemScreen_isLessThan(ZemScreen a, ZemScreen b)
{
    // Descriptions with no id hold -1, so none of them sorts before another, even when their names
    // differ.
    return a.id < b.id;
}
}
