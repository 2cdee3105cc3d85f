/*
 * Ties the loop-type numbers to their JSON keywords and summary words in one table, and hands that
 * table to two macros that supply the type's protocol and allowed-values functions; row numbers
 * must match the enum.
 */
#include "type/ZemLoopType.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemLoopType.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "loop", "Loop"},
    {1, "mirror", "Mirror"},
    {2, "none", "None"},
};
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::Empty};
}  // namespace

extern "C" {

const char *ZemLoopType__moduleDetails = "{\"title\":\"Loop Type\",\"description\":\"Loop Enum.\",\"keywords\":[],"
                                         "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemLoopType\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemLoopType, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemLoopType, table)
}
