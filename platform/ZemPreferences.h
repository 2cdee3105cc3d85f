/**
 * Preferences: integer settings a user may give the program, in place of the per-application
 * preference store of other systems.
 *
 * A preference `key` is looked up, in this order, in the environment variable
 * "QUELLORA_<key>" (for "force2DDepth": QUELLORA_force2DDepth) and in the file
 * "quellora/preferences" of the user's configuration folder ($XDG_CONFIG_HOME, or
 * ~/.config when that is unset or empty), one "key = value" per line, '#' starting a
 * comment. A value that is not a whole decimal integer is logged and counts as absent.
 *
 * Each key is read once per process; later calls answer the first answer, so a preference
 * cannot change while the program runs.
 *
 * Threads: any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The integer preference `key`, or `defaultValue` when it is not set anywhere. `*exists`
/// (may be null) tells whether it was set. A null or empty key gives the default.
int64_t ZemPreferences_getInteger(const char *key, int64_t defaultValue, bool *exists);

/// Forgets every answer read so far, so that the next call reads again (tests only).
void ZemPreferences_forgetForTesting(void);

#ifdef __cplusplus
}
#endif
