/*
 * Reads, writes and summarises cursor values from one constant table, which the macros expand into
 * the protocol functions and the list of allowed values.
 */
#include "type/ZemCursor.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemCursor.h"

using namespace zem::internal;

namespace {
// The first row doubles as the fallback for values outside the table, so none must stay first.
const EnumerationRow rows[] = {
    {0, "none", "No cursor"},        {1, "pointer", "Pointer"},           {2, "crosshair", "Crosshair"},
    {3, "hand-open", "Hand (open)"}, {4, "hand-closed", "Hand (closed)"}, {5, "i-beam", "I-beam"},
    {6, "circle", "Circle"},
};
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemCursor__moduleDetails = "{\"title\":\"Cursor\",\"description\":\"A mouse cursor.\",\"keywords\":[],"
                                       "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemCursor\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemCursor, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemCursor, table)

bool ZemCursor_isPopulated(ZemCursor value)
{
    return value != ZemCursor_None;
}
}
