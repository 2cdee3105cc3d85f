/*
 * Ties the four mouse button values to their keywords and labels in one table, from which the
 * closing macros build the exported functions.
 */
#include "type/ZemMouseButton.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemMouseButton.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "left", "Left"},
    {1, "middle", "Middle"},
    {2, "right", "Right"},
    {3, "any", "Any"},
};
// Zero is the value an unknown keyword reads as.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::Empty};
}  // namespace

extern "C" {

const char *ZemMouseButton__moduleDetails =
    "{\"title\":\"Mouse Button\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemMouseButton\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemMouseButton, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemMouseButton, table)
}
