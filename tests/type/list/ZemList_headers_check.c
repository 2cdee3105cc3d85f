// Compiled as C11 (see ZemList_headers.cmake): the list headers must stay plain C.
#include "type/list/ZemList_ZemBoolean.h"
#include "type/list/ZemList_ZemCursor.h"
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_ZemInteractionType.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemModifierKey.h"
#include "type/list/ZemList_ZemMouseButton.h"
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_ZemScreen.h"
#include "type/list/ZemList_ZemText.h"
#include "type/list/ZemList_ZemTextCase.h"
#include "type/list/ZemList_ZemTime.h"
#include "type/list/ZemList_ZemTimeUnit.h"
#include "type/list/ZemList_ZemUrl.h"
#include "type/list/ZemList_ZemUuid.h"
#include "type/list/ZemList_ZemWindowProperty.h"

// Has the exact signature the foreach call takes, so the callback type is checked by a C compiler
// too.
static bool keepGoing(ZemReal item, void *context)
{
    (void)context;
    return item < 3;
}

// Not static, so it needs no caller in this file to compile without an unused-function warning.
// The calls make the compiler check use of the functions, beyond their declarations.
uint64_t zemListHeadersCheck(void)
{
    ZemList_ZemReal l = ZemListCreate_ZemReal();
    ZemList_ZemReal_retain(l);
    ZemListAppendValue_ZemReal(l, 1.5);
    ZemListForeach_ZemReal(l, keepGoing, NULL);
    ZemListSort_ZemReal(l);
    // The real list holds one item. With null lists counting zero, as the tests expect for reals,
    // the sum is 1.
    const uint64_t count = ZemListGetCount_ZemReal(l) + ZemListGetCount_ZemText(NULL) + ZemListGetCount_ZemUrl(NULL) +
                           ZemListGetCount_ZemUuid(NULL) + ZemListGetCount_ZemTime(NULL) +
                           ZemListGetCount_ZemTimeUnit(NULL);
    ZemList_ZemReal_release(l);
    return count;
}
