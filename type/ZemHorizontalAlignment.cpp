/*
 * Keeps value, keyword and title together in one table, from which the macros at the end get the
 * enumeration's C functions.
 */
#include "type/ZemHorizontalAlignment.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemHorizontalAlignment.h"

using namespace zem::internal;

namespace {
// Order matters: `FirstRow` falls back to whichever row stands first, so left must stay at the
// top.
const EnumerationRow rows[] = {
    {0, "left", "Left"},
    {1, "center", "Center"},
    {2, "right", "Right"},
};
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemHorizontalAlignment__moduleDetails =
    "{\"title\":\"Horizontal Alignment\",\"description\":\"Horizontal alignment.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemHorizontalAlignment\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemHorizontalAlignment, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemHorizontalAlignment, table)
ZEM_ENUMERATION_COMPARISON(ZemHorizontalAlignment)
}
