/**
 * Readable texts for the 32-bit status codes that system services report.
 *
 * The device layers put these texts into their log lines. A code the table knows gives
 * its message; any other code gives its four characters between apostrophes when all four
 * bytes are printable, else its signed decimal form.
 *
 * Thread safety: a pure function; any thread may call it.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Module description (JSON text).
extern const char *ZemOsStatus__moduleDetails;

/// Returns a new text allocated with `malloc`, never null; the caller frees it with `free`.
char *ZemOsStatus_getText(int32_t status);

#ifdef __cplusplus
}
#endif
