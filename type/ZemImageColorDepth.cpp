/*
 * Maps between colour depths, their JSON keywords and summaries, and the GL internal formats of
 * textures made at each depth. Two constant tables hold the data: the keyword table serves the
 * protocol functions, and the format table answers the lookup by base format and depth. Nothing
 * here changes after start-up, and values are plain integers, so no ownership is involved.
 */
#include "type/ZemImageColorDepth.h"

#include "platform/ZemGlPool.h"
#include "platform/ZemHeap.h"
#include "type/ZemEnumeration_internal.h"
#include "type/ZemImage_internal.h"
#include "type/ZemText.h"
#include "type/list/ZemList_ZemImageColorDepth.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

using namespace zem::internal;

namespace {

const EnumerationRow rows[] = {
    {ZemImageColorDepth_8bpc, "8bpc", "8 bits per channel"},
    {ZemImageColorDepth_16bpc, "16bpc", "16 bits per channel"},
    {ZemImageColorDepth_32bpc, "32bpc", "32 bits per channel"},
};
const EnumerationTable table = {rows, rowCount(rows), ZemImageColorDepth_8bpc, EnumerationFallback::Empty};

// Internal formats by base format (rows) and depth (columns).
struct FormatRow {
    // Base formats that share one set of internal formats. Unused places hold 0, which the lookup
    // skips, so a base format of 0 matches no row.
    GLenum baseFormats[3];
    GLenum internalFormats[3];
};
// The columns of internalFormats follow the numeric values of ZemImageColorDepth. GL_BGRA at 16
// bits, for example, finds the second row and takes column 1, GL_RGBA16F_ARB.
constexpr FormatRow formatRows[] = {
    {{GL_RGB, GL_BGR, GL_YCBCR_422_APPLE}, {GL_RGB, GL_RGB16F_ARB, GL_RGB32F_ARB}},
    {{GL_RGBA, GL_BGRA, 0}, {GL_RGBA, GL_RGBA16F_ARB, GL_RGBA32F_ARB}},
    {{GL_LUMINANCE, 0, 0}, {GL_LUMINANCE8, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB}},
    {{GL_LUMINANCE_ALPHA, 0, 0}, {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB}},
};

}  // namespace

extern "C" {

const char *ZemImageColorDepth__moduleDetails =
    "{\"title\":\"Image Color Depth\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemImageColorDepth\"]}";

ZemList_ZemImageColorDepth ZemImageColorDepth_getAllowedValues(void)
{
    return allowedValuesOf(rows, ZemListCreate_ZemImageColorDepth, ZemListAppendValue_ZemImageColorDepth);
}

ZemImageColorDepth ZemImageColorDepth_makeFromJson(json_object *js)
{
    return static_cast<ZemImageColorDepth>(table.read(js));
}

json_object *ZemImageColorDepth_getJson(ZemImageColorDepth value)
{
    return table.writeJson(value);
}

char *ZemImageColorDepth_getSummary(ZemImageColorDepth value)
{
    // A value outside the table is summarised with 0 bits.
    const EnumerationRow *row = table.rowFor(value);
    // Both branches give heap text, so the caller frees the result the same way in either case.
    return row ? strdup(row->summary) : ZemText_format("%d bits per channel", 0);
}

ZemImageColorDepth ZemImageColorDepth_makeFromString(const char *text)
{
    return makeFromJsonText(text, ZemImageColorDepth_makeFromJson);
}

char *ZemImageColorDepth_getString(ZemImageColorDepth value)
{
    return takeJsonText(ZemImageColorDepth_getJson(value));
}

void ZemImageColorDepth_retain(ZemImageColorDepth) {}
void ZemImageColorDepth_release(ZemImageColorDepth) {}

unsigned int ZemImageColorDepth_getGlInternalFormat(unsigned int baseFormat, ZemImageColorDepth colorDepth)
{
    // The depth becomes an array index below, so a value outside 0 to 2 must be replaced before it
    // is used.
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

}  // extern "C"
