/*
 * Converts wrap modes to and from JSON keywords, summaries and GL wrap constants. One table of
 * rows feeds the protocol macro and the list of allowed values, while a separate array, indexed by
 * the mode's number, serves both GL conversions.
 */
#include "type/ZemImageWrapMode.h"

#include "type/ZemEnumeration_internal.h"
#include "type/ZemImage_internal.h"
#include "type/list/ZemList_ZemImageWrapMode.h"

#include <GL/gl.h>
#include <GL/glext.h>

using namespace zem::internal;

namespace {

const EnumerationRow rows[] = {
    {ZemImageWrapMode_None, "none", "None"},
    {ZemImageWrapMode_ClampEdge, "clamp", "Clamp Edge"},
    {ZemImageWrapMode_Repeat, "repeat", "Repeat"},
    {ZemImageWrapMode_MirroredRepeat, "mirror", "Mirror Repeat"},
};
const EnumerationTable table = {rows, rowCount(rows), ZemImageWrapMode_None, EnumerationFallback::Empty};
// Indexed by the enumeration's value, so the order must follow its numbers 0 to 3.
constexpr GLenum glWraps[] = {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};

}  // namespace

extern "C" {

const char *ZemImageWrapMode__moduleDetails =
    "{\"title\":\"Image Wrap Mode\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemImageWrapMode\"]}";

ZemList_ZemImageWrapMode ZemImageWrapMode_getAllowedValues(void)
{
    return allowedValuesOf(rows, ZemListCreate_ZemImageWrapMode, ZemListAppendValue_ZemImageWrapMode);
}

ZEM_ENUMERATION_PROTOCOL(ZemImageWrapMode, table)

unsigned int ZemImageWrapMode_getGlWrap(ZemImageWrapMode value)
{
    return value >= 0 && value <= 3 ? glWraps[value] : GL_CLAMP_TO_BORDER;
}

ZemImageWrapMode ZemImageWrapMode_makeFromGlWrap(unsigned int glWrap)
{
    // Starts at 1 because a match in slot 0 would give none anyway, as does no match.
    for (int i = 1; i < 4; ++i)
        if (glWraps[i] == glWrap)
            return static_cast<ZemImageWrapMode>(i);
    return ZemImageWrapMode_None;
}

}  // extern "C"
