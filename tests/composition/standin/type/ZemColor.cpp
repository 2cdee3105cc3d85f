/*
 * Converts a colour between its four floats, JSON and text. The string forms go through the JSON
 * forms, so both share the same defaults for absent members.
 */
#include "type/ZemColor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ZemColor ZemColor_makeFromJson(json_object *js)
{
    // Opaque black is the answer for null or non-object JSON, and fills in absent members:
    // {"r":0.5} gives 0.5, 0, 0, 1.
    ZemColor color{0, 0, 0, 1};
    if (!js || !json_object_is_type(js, json_type_object))
        return color;
    float *members[] = {&color.r, &color.g, &color.b, &color.a};
    const char *keys[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        json_object *member = nullptr;
        if (json_object_object_get_ex(js, keys[i], &member))
            *members[i] = (float)json_object_get_double(member);
    }
    return color;
}

json_object *ZemColor_getJson(ZemColor color)
{
    json_object *js = json_object_new_object();
    json_object_object_add(js, "r", json_object_new_double(color.r));
    json_object_object_add(js, "g", json_object_new_double(color.g));
    json_object_object_add(js, "b", json_object_new_double(color.b));
    json_object_object_add(js, "a", json_object_new_double(color.a));
    return js;
}

ZemColor ZemColor_makeFromString(const char *text)
{
    // Null or unparsable text gives a null object, which makeFromJson turns into the default
    // colour.
    json_object *js = json_tokener_parse(text ? text : "");
    ZemColor color = ZemColor_makeFromJson(js);
    json_object_put(js);
    return color;
}

char *ZemColor_getString(ZemColor color)
{
    json_object *js = ZemColor_getJson(color);
    // The serialised text belongs to js and goes with it, so the caller gets a copy to free.
    char *text = strdup(json_object_to_json_string_ext(js, 0));
    json_object_put(js);
    return text;
}

char *ZemColor_getSummary(ZemColor color)
{
    char *text = nullptr;
    if (asprintf(&text, "%g %g %g %g", color.r, color.g, color.b, color.a) < 0)
        return nullptr;
    return text;
}

// A colour is a plain value that owns no memory, so there is nothing to count.
void ZemColor_retain(ZemColor) {}
void ZemColor_release(ZemColor) {}
