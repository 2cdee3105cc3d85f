/*
 * Ties the sample counts to their keywords and labels in one table that the closing macros share.
 */
#include "type/ZemMultisample.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemMultisample.h"

using namespace zem::internal;

namespace {
// Values are the counts themselves, not row positions: 8 stands at index 3.
const EnumerationRow rows[] = {
    {0, "off", "Off"},
    {2, "2", "2x"},
    {4, "4", "4x"},
    {8, "8", "8x"},
};
// With FirstRow, an outside value such as 3 writes "off", so that row must stay first.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemMultisample__moduleDetails =
    "{\"title\":\"Multisampling\",\"description\":\"Number of samples per pixel.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemMultisample\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemMultisample, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemMultisample, table)
ZEM_ENUMERATION_COMPARISON(ZemMultisample)
}
