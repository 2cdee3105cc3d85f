/*
 * Describes the three vertical alignments as a table of number, key and title, from which the
 * shared enumeration macros build the type's functions.
 */
#include "type/ZemVerticalAlignment.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemVerticalAlignment.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "top", "Top"},
    {1, "center", "Center"},
    {2, "bottom", "Bottom"},
};
// The row count is taken from the array, so added rows are included. The fallback names the first
// row, so keep "top" first.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemVerticalAlignment__moduleDetails =
    "{\"title\":\"Vertical Alignment\",\"description\":\"Vertical alignment.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemVerticalAlignment\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemVerticalAlignment, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemVerticalAlignment, table)
ZEM_ENUMERATION_COMPARISON(ZemVerticalAlignment)
}
