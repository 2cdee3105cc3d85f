/*
 * Gives modifier keys their text forms through a row table and tests them against event flags. X
 * modifier state is first translated into the same flag bits the matching function reads, so one
 * test serves both sources.
 */
#include "type/ZemModifierKey.h"

#include "type/ZemEnumeration_internal.h"
#include "type/list/ZemList_ZemModifierKey.h"

using namespace zem::internal;

namespace {
const EnumerationRow rows[] = {
    {0xFFFF, "any", "Any"},    {16, "command", "Command"}, {8, "option", "Option"},
    {4, "control", "Control"}, {2, "shift", "Shift"},      {0, "none", "None"},
};
const EnumerationTable table = {rows, rowCount(rows), 0xFFFF, EnumerationFallback::Empty};

// Caps Lock is left out on purpose of the None test: with only Caps Lock on, None still matches.
const uint64_t allFourKeys = ZemEventFlag_Shift | ZemEventFlag_Control | ZemEventFlag_Option | ZemEventFlag_Command;

// The X protocol's modifier masks (X.h), spelled out so that this value module needs no
// X headers.
struct XStateBit {
    unsigned int mask;
    uint64_t flag;
};
const XStateBit xStateBits[] = {
    {1u << 0, ZemEventFlag_Shift},     // ShiftMask
    {1u << 1, ZemEventFlag_CapsLock},  // LockMask
    {1u << 2, ZemEventFlag_Control},   // ControlMask
    {1u << 3, ZemEventFlag_Option},    // Mod1Mask
    {1u << 6, ZemEventFlag_Command},   // Mod4Mask
};
}  // namespace

extern "C" {

const char *ZemModifierKey__moduleDetails = "{\"title\":\"Modifier Key\",\"version\":\"1.0.0\","
                                            "\"dependencies\":[\"ZemList_ZemModifierKey\",\"Carbon.framework\"]}";

ZEM_ENUMERATION_PROTOCOL(ZemModifierKey, table)
ZEM_ENUMERATION_ALLOWED_VALUES(ZemModifierKey, table)

bool ZemModifierKey_doMacEventFlagsMatch(uint64_t flags, ZemModifierKey modifierKey)
{
    switch (modifierKey) {
    case ZemModifierKey_Any: return true;
    // Looks at one bit and ignores other held keys, so Shift+Command matches both Command and
    // Shift.
    case ZemModifierKey_Command: return flags & ZemEventFlag_Command;
    case ZemModifierKey_Option: return flags & ZemEventFlag_Option;
    case ZemModifierKey_Control: return flags & ZemEventFlag_Control;
    case ZemModifierKey_Shift: return flags & ZemEventFlag_Shift;
    case ZemModifierKey_None: return (flags & allFourKeys) == 0;
    // A value outside the cases matches nothing, whatever the flags.
    default: return false;
    }
}

uint64_t ZemModifierKey_getEventFlagsFromXState(unsigned int state)
{
    uint64_t flags = 0;
    // State bits without a row, such as mouse buttons, are dropped. State 0x05 gives Shift |
    // Control; 0x10 gives 0, which None matches.
    for (const XStateBit &bit : xStateBits)
        if (state & bit.mask)
            flags |= bit.flag;
    return flags;
}
}
