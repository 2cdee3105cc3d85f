#include "type/ZemImageColorDepth.h"

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemImageEnum_internal.h"
#include "type/ZemText.h"
#include "type/list/ZemList_ZemImageColorDepth.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

using namespace zem::internal;

namespace {

constexpr EnumRow rows[] = {
    {ZemImageColorDepth_8bpc, "8bpc", nullptr},
    {ZemImageColorDepth_16bpc, "16bpc", nullptr},
    {ZemImageColorDepth_32bpc, "32bpc", nullptr},
};
constexpr int bitsPerChannel[] = {8, 16, 32};

// Internal formats by base format (rows) and depth (columns).
struct FormatRow {
    GLenum baseFormats[3];
    GLenum internalFormats[3];
};
constexpr FormatRow formatRows[] = {
    {{GL_RGB, GL_BGR, GL_YCBCR_422_APPLE}, {GL_RGB, GL_RGB16F_ARB, GL_RGB32F_ARB}},
    {{GL_RGBA, GL_BGRA, 0}, {GL_RGBA, GL_RGBA16F_ARB, GL_RGBA32F_ARB}},
    {{GL_LUMINANCE, 0, 0}, {GL_LUMINANCE8, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB}},
    {{GL_LUMINANCE_ALPHA, 0, 0}, {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB}},
};

} // namespace

extern "C" {

const char *ZemImageColorDepth__moduleDetails = "{\"title\":\"Image Color Depth\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemImageColorDepth\"]}";

ZemList_ZemImageColorDepth ZemImageColorDepth_getAllowedValues(void)
{
    ZemList_ZemImageColorDepth list = ZemListCreate_ZemImageColorDepth();
    for (const EnumRow &row : rows)
        ZemListAppendValue_ZemImageColorDepth(list, static_cast<ZemImageColorDepth>(row.value));
    return list;
}

ZemImageColorDepth ZemImageColorDepth_makeFromJson(json_object *js)
{
    return static_cast<ZemImageColorDepth>(enumFromJson(rows, js, ZemImageColorDepth_8bpc));
}

json_object *ZemImageColorDepth_getJson(ZemImageColorDepth value)
{
    return enumToJson(rows, value);
}

char *ZemImageColorDepth_getSummary(ZemImageColorDepth value)
{
    const int bits = value >= 0 && value <= 2 ? bitsPerChannel[value] : 0;
    return ZemText_format("%d bits per channel", bits);
}

ZemImageColorDepth ZemImageColorDepth_makeFromString(const char *text)
{
    return enumFromString<ZemImageColorDepth>(text, ZemImageColorDepth_makeFromJson);
}

char *ZemImageColorDepth_getString(ZemImageColorDepth value)
{
    return enumToString([value] { return ZemImageColorDepth_getJson(value); });
}

void ZemImageColorDepth_retain(ZemImageColorDepth) {}
void ZemImageColorDepth_release(ZemImageColorDepth) {}

unsigned int ZemImageColorDepth_getGlInternalFormat(unsigned int baseFormat, ZemImageColorDepth colorDepth)
{
    const int column = colorDepth >= 0 && colorDepth <= 2 ? colorDepth : 0;
    for (const FormatRow &row : formatRows)
        for (GLenum base : row.baseFormats)
            if (base && base == baseFormat)
                return row.internalFormats[column];
    char *name = ZemGl_stringForConstant(baseFormat);
    ZemUserLog("Error: Unknown baseFormat %x (%s)", baseFormat, name);
    free(name);
    return GL_RGB;
}

} // extern "C"
