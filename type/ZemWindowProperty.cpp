/*
 * Converts a window setting between its record, JSON and summary text, and picks the settings of
 * one kind out of a list. The record is a tagged union: reading JSON sets the tag from the key it
 * finds, and writing or summarising switches on that tag to decide which union member may be read.
 * Code that fills a record by hand must therefore set the tag and the matching member together. A
 * new kind needs a branch in the reader, the writer and the summary alike.
 */
#include "type/ZemWindowProperty.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

#include "type/ZemTypeProtocol_internal.h"
#include "type/list/ZemList_ZemWindowProperty.h"

namespace {

// The result is borrowed from `js`. It is null both for a missing key and for a key whose value is
// JSON null, so callers test presence with `has` first.
json_object *member(json_object *js, const char *key)
{
    json_object *o = nullptr;
    return json_object_object_get_ex(js, key, &o) ? o : nullptr;
}

// True also for a key that holds JSON null. A null `js`, or one that is not an object, has no
// keys, which is how such input ends up as kind Unknown.
bool has(json_object *js, const char *key)
{
    return json_object_object_get_ex(js, key, nullptr);
}

/// Frees a part's summary after it has been formatted into the whole.
struct Owned {
    char *text;
    ~Owned() { free(text); }
    // Gives empty text for a null summary, since the result goes straight to a %s.
    const char *get() const { return text ? text : ""; }
};

}  // namespace

extern "C" {

const char *ZemWindowProperty__moduleDetails =
    "{\"title\":\"Window Property\",\"description\":\"A window setting, such as its title, or whether it is "
    "full-screen.\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZemBoolean\",\"ZemCoordinateUnit\","
    "\"ZemCursor\",\"ZemInteger\",\"ZemReal\",\"ZemScreen\",\"ZemText\",\"ZemInteraction\","
    "\"ZemList_ZemWindowProperty\"]}";

ZemWindowProperty ZemWindowProperty_makeFromJson(json_object *js)
{
    ZemWindowProperty p;
    // Clears the whole union, not just the member set later, so a full-screen property without
    // "screen" carries a zeroed screen.
    memset(&p, 0, sizeof p);
    p.unit = has(js, "unit") ? ZemCoordinateUnit_makeFromJson(member(js, "unit")) : ZemCoordinateUnit_Points;
    // The order of these tests settles mixed input: {"title":"A","width":300} becomes a Title and
    // the width is dropped. A companion key alone decides nothing, so {"top":5} ends as Unknown.
    if (has(js, "title")) {
        p.type = ZemWindowProperty_Title;
        p.title = ZemText_makeFromJson(member(js, "title"));
    } else if (has(js, "fullScreen")) {
        p.type = ZemWindowProperty_FullScreen;
        p.fullScreen = ZemBoolean_makeFromJson(member(js, "fullScreen"));
        if (has(js, "screen"))
            p.screen = ZemScreen_makeFromJson(member(js, "screen"));
    } else if (has(js, "left")) {
        p.type = ZemWindowProperty_Position;
        p.left = ZemInteger_makeFromJson(member(js, "left"));
        p.top = has(js, "top") ? ZemInteger_makeFromJson(member(js, "top")) : 0;
    } else if (has(js, "width")) {
        p.type = ZemWindowProperty_Size;
        p.width = ZemInteger_makeFromJson(member(js, "width"));
        p.height = has(js, "height") ? ZemInteger_makeFromJson(member(js, "height")) : 0;
    } else if (has(js, "aspectRatio")) {
        p.type = ZemWindowProperty_AspectRatio;
        p.aspectRatio = ZemReal_makeFromJson(member(js, "aspectRatio"));
    } else if (has(js, "aspectRatioReset")) {
        p.type = ZemWindowProperty_AspectRatioReset;
    } else if (has(js, "resizable")) {
        p.type = ZemWindowProperty_Resizable;
        p.resizable = ZemBoolean_makeFromJson(member(js, "resizable"));
    } else if (has(js, "cursor")) {
        p.type = ZemWindowProperty_Cursor;
        p.cursor = ZemCursor_makeFromJson(member(js, "cursor"));
    } else if (has(js, "interaction")) {
        p.type = ZemWindowProperty_Interaction;
        p.interaction = ZemInteraction_makeFromJson(member(js, "interaction"));
    } else if (has(js, "level")) {
        p.type = ZemWindowProperty_Level;
        // Going through the unsigned types keeps the low 32 bits: 4294967298 (2^32 + 2) becomes 2,
        // Floating. The result is not checked against the named levels, so 7 stays 7.
        p.level = (ZemWindowLevel)(uint32_t)(uint64_t)ZemInteger_makeFromJson(member(js, "level"));
    } else {
        // Must be set explicitly, because the cleared record has type 0, which is Title.
        p.type = ZemWindowProperty_Unknown;
    }
    return p;
}

json_object *ZemWindowProperty_getJson(ZemWindowProperty value)
{
    // Each add hands its new value over to `js`, so one put of `js` by the caller frees the whole
    // tree.
    json_object *js = json_object_new_object();
    switch (value.type) {
    case ZemWindowProperty_Title: json_object_object_add(js, "title", ZemText_getJson(value.title)); break;
    case ZemWindowProperty_FullScreen:
        json_object_object_add(js, "fullScreen", ZemBoolean_getJson(value.fullScreen));
        // Written for every full-screen property, even when the JSON it was read from named no
        // screen.
        json_object_object_add(js, "screen", ZemScreen_getJson(value.screen));
        break;
    case ZemWindowProperty_Position:
        json_object_object_add(js, "left", ZemInteger_getJson(value.left));
        json_object_object_add(js, "top", ZemInteger_getJson(value.top));
        json_object_object_add(js, "unit", ZemCoordinateUnit_getJson(value.unit));
        break;
    case ZemWindowProperty_Size:
        json_object_object_add(js, "width", ZemInteger_getJson(value.width));
        json_object_object_add(js, "height", ZemInteger_getJson(value.height));
        json_object_object_add(js, "unit", ZemCoordinateUnit_getJson(value.unit));
        break;
    case ZemWindowProperty_AspectRatio:
        json_object_object_add(js, "aspectRatio", ZemReal_getJson(value.aspectRatio));
        break;
    case ZemWindowProperty_AspectRatioReset:
        // This kind has no union member to write. The reader looks only for the key, so the value
        // merely fills the place.
        json_object_object_add(js, "aspectRatioReset", json_object_new_boolean(true));
        break;
    case ZemWindowProperty_Resizable:
        json_object_object_add(js, "resizable", ZemBoolean_getJson(value.resizable));
        break;
    case ZemWindowProperty_Cursor: json_object_object_add(js, "cursor", ZemCursor_getJson(value.cursor)); break;
    case ZemWindowProperty_Interaction:
        json_object_object_add(js, "interaction", ZemInteraction_getJson(value.interaction));
        break;
    case ZemWindowProperty_Level: json_object_object_add(js, "level", json_object_new_int(value.level)); break;
    // Unknown adds no key, and the resulting {} reads back as Unknown.
    default: break;
    }
    return js;
}

char *ZemWindowProperty_getSummary(ZemWindowProperty value)
{
    switch (value.type) {
    case ZemWindowProperty_Title: return ZemText_format("Change Window Title: \"%s\"", value.title ? value.title : "");
    case ZemWindowProperty_FullScreen: {
        // The destructor runs after the return value has been built, so the screen's text is still
        // valid while it is being formatted.
        Owned screen{ZemScreen_getSummary(value.screen)};
        return ZemText_format("<div>Change to %s</div><div>%s</div>", value.fullScreen ? "Fullscreen" : "Windowed",
                              screen.get());
    }
    case ZemWindowProperty_Position: {
        Owned unit{ZemCoordinateUnit_getSummary(value.unit)};
        return ZemText_format("Change Window Position: (%lld, %lld) %s", (long long)value.left, (long long)value.top,
                              unit.get());
    }
    case ZemWindowProperty_Size: {
        Owned unit{ZemCoordinateUnit_getSummary(value.unit)};
        return ZemText_format("Change Window Size: %lldx%lld %s", (long long)value.width, (long long)value.height,
                              unit.get());
    }
    case ZemWindowProperty_AspectRatio: return ZemText_format("Change Window Aspect Ratio: %g", value.aspectRatio);
    // Copied to the heap because the caller frees every summary, which a literal would not
    // survive.
    case ZemWindowProperty_AspectRatioReset: return strdup("Reset Window Aspect Ratio");
    case ZemWindowProperty_Resizable:
        return strdup(value.resizable ? "Enable Window Resizing" : "Disable Window Resizing");
    case ZemWindowProperty_Cursor: {
        Owned cursor{ZemCursor_getSummary(value.cursor)};
        return ZemText_format("Change mouse cursor to %s", cursor.get());
    }
    // The interaction's own summary is passed on as it is, and with it the duty to free it.
    case ZemWindowProperty_Interaction: return ZemInteraction_getSummary(value.interaction);
    case ZemWindowProperty_Level:
        // The label is a constant, so unlike the other parts it must not be wrapped in `Owned`.
        return ZemText_format("Change Window Level: %s", ZemWindowLevel_getLabel(value.level));
    default: return strdup("Unknown window property");
    }
}

ZemWindowProperty ZemWindowProperty_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemWindowProperty>(text, ZemWindowProperty_makeFromJson);
}

char *ZemWindowProperty_getString(ZemWindowProperty value)
{
    return zem::internal::jsonText(value, ZemWindowProperty_getJson);
}

void ZemWindowProperty_retain(ZemWindowProperty) {}
void ZemWindowProperty_release(ZemWindowProperty) {}

ZemList_ZemWindowProperty ZemWindowProperty_getPropertiesWithType(ZemList_ZemWindowProperty list,
                                                                  ZemWindowPropertyType type)
{
    // Stays an empty list, not the null list, when nothing matches. It is returned unretained, so
    // whoever keeps it retains it.
    ZemList_ZemWindowProperty matching = ZemListCreate_ZemWindowProperty();
    const uint64_t count = ZemListGetCount_ZemWindowProperty(list);
    // List positions start at 1. Counting from 0 would read the first item twice, since position 0
    // is clamped to it, and would miss the last one.
    for (uint64_t i = 1; i <= count; ++i) {
        ZemWindowProperty p = ZemListGetValue_ZemWindowProperty(list, i);
        if (p.type == type)
            ZemListAppendValue_ZemWindowProperty(matching, p);
    }
    return matching;
}

const char *ZemWindowLevel_getLabel(ZemWindowLevel level)
{
    switch (level) {
    case ZemWindowLevel_Background: return "Background";
    case ZemWindowLevel_Normal: return "Normal";
    case ZemWindowLevel_Floating: return "Floating";
    default: return "Unknown";
    }
}
}
