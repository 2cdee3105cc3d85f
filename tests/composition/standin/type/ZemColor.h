/**
 * Test stand-in for the colour type, used only while the real module is not part of the
 * build: four floats, JSON {"r","g","b","a"}.
 */
#pragma once

#include <json-c/json.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    float r, g, b, a;
} ZemColor;

ZemColor ZemColor_makeFromJson(json_object *js);
json_object *ZemColor_getJson(ZemColor color);
ZemColor ZemColor_makeFromString(const char *text);
char *ZemColor_getString(ZemColor color);
char *ZemColor_getSummary(ZemColor color);
void ZemColor_retain(ZemColor color);
void ZemColor_release(ZemColor color);

#ifdef __cplusplus
}
#endif
