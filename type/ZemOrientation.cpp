/*
 * Ties the two orientation values to their keywords and labels in one table, on which the exported
 * protocol functions rest.
 */
#include "type/ZemOrientation.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemOrientation.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "horizontal", "Horizontal"},
    {1, "vertical", "Vertical"},
};
// The order of the rows matters: an outside value such as 2 is written as whichever row stands
// first.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemOrientation__moduleDetails =
    "{\"title\":\"Orientation\",\"description\":\"Horizontal or vertical alignment.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemOrientation\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemOrientation, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemOrientation, table)
ZEM_ENUMERATION_COMPARISON(ZemOrientation)
}
