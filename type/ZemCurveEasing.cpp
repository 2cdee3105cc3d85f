/*
 * Builds the keyword forms and the value list of the easing from one constant table; the curve
 * functions consume the value.
 */
#include "type/ZemCurveEasing.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemCurveEasing.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0, "in", "In"},
    {1, "out", "Out"},
    {2, "in+out", "In + Out"},
    {3, "middle", "Middle"},
};
// Falling back to the first row agrees with ZemReal_curve, which also treats an unknown easing as
// in.
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
}  // namespace

extern "C" {

const char *ZemCurveEasing__moduleDetails =
    "{\"title\":\"Curve Easing\",\"description\":\"Specifies which part of a curve is eased.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemCurveEasing\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemCurveEasing, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemCurveEasing, table)
}
