// The list of ZemImage items (see type/list/ZemList.h).
#pragma once

#include "type/ZemImage.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemImage)
ZEM_LIST_DECLARE_ORDER(ZemImage)

ZEM_LIST_C_BEGIN
/// A new JSON array of the items' interprocess forms (null for an item that has none); an
/// empty array for the null list. A new reference.
json_object *ZemList_ZemImage_getInterprocessJson(ZemList_ZemImage list);
/// New text the caller frees: that array printed plainly.
char *ZemList_ZemImage_getInterprocessString(ZemList_ZemImage list);
ZEM_LIST_C_END
