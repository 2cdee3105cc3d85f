#include "type/ZemImageWrapMode.h"

#include "type/ZemImageEnum_internal.h"
#include "type/list/ZemList_ZemImageWrapMode.h"

#include <GL/gl.h>
#include <GL/glext.h>

using namespace zem::internal;

namespace {

constexpr EnumRow rows[] = {
    {ZemImageWrapMode_None, "none", "None"},
    {ZemImageWrapMode_ClampEdge, "clamp", "Clamp Edge"},
    {ZemImageWrapMode_Repeat, "repeat", "Repeat"},
    {ZemImageWrapMode_MirroredRepeat, "mirror", "Mirror Repeat"},
};
constexpr GLenum glWraps[] = {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};

} // namespace

extern "C" {

const char *ZemImageWrapMode__moduleDetails = "{\"title\":\"Image Wrap Mode\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemImageWrapMode\"]}";

ZemList_ZemImageWrapMode ZemImageWrapMode_getAllowedValues(void)
{
    ZemList_ZemImageWrapMode list = ZemListCreate_ZemImageWrapMode();
    for (const EnumRow &row : rows)
        ZemListAppendValue_ZemImageWrapMode(list, static_cast<ZemImageWrapMode>(row.value));
    return list;
}

ZemImageWrapMode ZemImageWrapMode_makeFromJson(json_object *js)
{
    return static_cast<ZemImageWrapMode>(enumFromJson(rows, js, ZemImageWrapMode_None));
}

json_object *ZemImageWrapMode_getJson(ZemImageWrapMode value)
{
    return enumToJson(rows, value);
}

char *ZemImageWrapMode_getSummary(ZemImageWrapMode value)
{
    const EnumRow *row = enumRow(rows, value);
    return strdup(row ? row->summary : "");
}

ZemImageWrapMode ZemImageWrapMode_makeFromString(const char *text)
{
    return enumFromString<ZemImageWrapMode>(text, ZemImageWrapMode_makeFromJson);
}

char *ZemImageWrapMode_getString(ZemImageWrapMode value)
{
    return enumToString([value] { return ZemImageWrapMode_getJson(value); });
}

void ZemImageWrapMode_retain(ZemImageWrapMode) {}
void ZemImageWrapMode_release(ZemImageWrapMode) {}

unsigned int ZemImageWrapMode_getGlWrap(ZemImageWrapMode value)
{
    return value >= 0 && value <= 3 ? glWraps[value] : GL_CLAMP_TO_BORDER;
}

ZemImageWrapMode ZemImageWrapMode_makeFromGlWrap(unsigned int glWrap)
{
    for (int i = 1; i < 4; ++i)
        if (glWraps[i] == glWrap)
            return static_cast<ZemImageWrapMode>(i);
    return ZemImageWrapMode_None;
}

} // extern "C"
