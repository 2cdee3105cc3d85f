/**
 * Which modifier key must be held for a mouse listener to take an event: 0xFFFF any,
 * 16 command, 8 option, 4 control, 2 shift, 0 none (the values are not consecutive); JSON
 * keywords "any", "command", "option", "control", "shift", "none". An unknown keyword (or a
 * JSON value that is not a string) reads as any; only "none" reads as 0. A value outside
 * the table writes "" and summarises as "". See type/ZemEnumeration.h for the shared contract.
 *
 * Event flags are the bits of the original platform's event modifier flags, which the
 * window layer makes from the X modifier state (`ZemModifierKey_getEventFlagsFromXState`):
 *
 *     bit 16 (0x10000)  caps lock         X LockMask
 *     bit 17 (0x20000)  shift             X ShiftMask
 *     bit 18 (0x40000)  control           X ControlMask
 *     bit 19 (0x80000)  option            X Mod1Mask (Alt)
 *     bit 20 (0x100000) command           X Mod4Mask (Super)
 */
#pragma once

#include "type/ZemEnumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZemModifierKey;
enum {
    ZemModifierKey_Any = 0xFFFF,
    ZemModifierKey_Command = 16,
    ZemModifierKey_Option = 8,
    ZemModifierKey_Control = 4,
    ZemModifierKey_Shift = 2,
    ZemModifierKey_None = 0,
};

enum {
    ZemEventFlag_CapsLock = 0x10000,
    ZemEventFlag_Shift = 0x20000,
    ZemEventFlag_Control = 0x40000,
    ZemEventFlag_Option = 0x80000,
    ZemEventFlag_Command = 0x100000,
};

extern const char *ZemModifierKey__moduleDetails;

ZEM_ENUMERATION_DECLARE_PROTOCOL(ZemModifierKey)
ZEM_ENUMERATION_DECLARE_ALLOWED_VALUES(ZemModifierKey)

/// Whether the event flags satisfy the modifier key: any always; shift, control, option and
/// command when that key's bit is set (other bits are not looked at); none when bits 17 to
/// 20 are all clear (caps lock and the rest are not looked at); any other value never.
bool ZemModifierKey_doMacEventFlagsMatch(uint64_t flags, ZemModifierKey modifierKey);

/// The event flags of an X modifier state (the `state` field of X key and button events):
/// Shift, Control, Mod1 (Alt, as option), Mod4 (Super, as command) and Lock (caps lock).
/// Other X bits (buttons, Mod2 number lock, Mod3, Mod5) give no flag.
uint64_t ZemModifierKey_getEventFlagsFromXState(unsigned int state);

#ifdef __cplusplus
}
#endif
