/**
 * Display maker names: the company behind the manufacturer id of a display's
 * identification data (EDID), from the Plug and Play vendor id registry compiled in as
 * constant data (library/ZemPnpId_table.inc, made by scripts/gen_pnp_ids.py).
 *
 * An id is 16 bits: bit 15 is ignored; bits 14-10, 9-5 and 4-0 are three 5-bit letters,
 * 1 for "A" to 26 for "Z" ("AAA" is 0x0421). Screens pass EDID byte 8 as the high byte and
 * byte 9 as the low byte. Pure; any thread.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern const char *ZemPnpId__moduleDetails;

/// The registry's name for the code of the id's low 15 bits, as new heap text that the
/// caller frees. An id in no row gives its three letters, each 5-bit value plus 0x40 (so
/// 0 gives "@" and 27 to 31 give "[", "\", "]", "^", "_").
char *ZemPnpId_getString(unsigned short id);

#ifdef __cplusplus
}
#endif
