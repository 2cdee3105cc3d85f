/*
 * Converts interaction types between numbers, JSON keys and display text through one set of rows.
 * Reading, writing and the allowed values go through one table and summaries through another,
 * which differ only in their fallback for unknown values.
 */
#include "type/ZemInteractionType.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemInteractionType.h"

using namespace zem::internal;

namespace {
// The numbers must match the enumerators in the header, and the lower-case keys are what stored
// JSON contains, so renaming one makes older data read as none. "none" must stay first, because
// the first row is the fallback.
const EnumerationRow rows[] = {
    {0, "none", "None"},         {1, "move", "Move"},           {2, "press", "Press"}, {3, "release", "Release"},
    {4, "click", "Click"},       {5, "dragStart", "DragStart"}, {6, "drag", "Drag"},   {7, "dragFinish", "DragFinish"},
    {8, "canceled", "Canceled"},
};
// Values outside the table write "none" (the first row) but summarise as "".
const EnumerationTable table = {rows, rowCount(rows), 0, EnumerationFallback::FirstRow};
// Shares the rows, so a new type is added in one place.
const EnumerationTable summaries = {rows, rowCount(rows), 0, EnumerationFallback::Empty};
}  // namespace

extern "C" {

const char *ZemInteractionType__moduleDetails =
    "{\"title\":\"Interaction Type\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemInteractionType\"]}";

ZemInteractionType ZemInteractionType_makeFromJson(json_object *js)
{
    return (ZemInteractionType)table.read(js);
}

json_object *ZemInteractionType_getJson(ZemInteractionType value)
{
    return table.writeJson(value);
}

char *ZemInteractionType_getSummary(ZemInteractionType value)
{
    return summaries.summary(value);
}

ZemInteractionType ZemInteractionType_makeFromString(const char *text)
{
    return makeFromJsonText<ZemInteractionType>(text, ZemInteractionType_makeFromJson);
}

char *ZemInteractionType_getString(ZemInteractionType value)
{
    return jsonText(value, ZemInteractionType_getJson);
}

void ZemInteractionType_retain(ZemInteractionType) {}
void ZemInteractionType_release(ZemInteractionType) {}

ZEM_ENUMERATION_ALLOWED_VALUES(ZemInteractionType, table)

bool ZemInteractionType_areEqual(ZemInteractionType a, ZemInteractionType b)
{
    return a == b;
}
}
