/*
 * Defines the coordinate units as a three-row table, from which the shared macros produce reading,
 * writing, listing and comparison.
 */
#include "type/ZemCoordinateUnit.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemCoordinateUnit.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "points", "Points"},
    {1, "pixels", "Pixels"},
    {2, "zem", "Zem Coordinates"},
};
// FirstRow makes a number without a row, such as 3, write "points"; there are no alternative
// spellings.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemCoordinateUnit__moduleDetails =
    "{\"title\":\"Coordinate Unit\",\"description\":\"The unit a coordinate uses.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemCoordinateUnit\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemCoordinateUnit, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemCoordinateUnit, table)
ZEM_ENUMERATION_COMPARISON(ZemCoordinateUnit)
}
