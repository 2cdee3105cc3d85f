/**
 * Moving files into place: a move that never replaces what is there (answering "exists"
 * instead), and a replace; both also work across file systems (a copy, then the source is
 * unlinked). Paths are plain POSIX paths.
 *
 * Thread safety: any thread.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZemFileMove_moved = 0,   ///< `from` is now at `to`
    ZemFileMove_exists = 1,  ///< something is at `to` already; nothing changed
    ZemFileMove_failed = 2,  ///< nothing changed (the reason is in `*error`)
} ZemFileMoveResult;

/// Moves the file `from` to `to`, refusing to replace an existing `to`. On failure,
/// `*error` (when given) gets a new malloc'd text naming the reason, which the caller frees.
ZemFileMoveResult ZemFileMove_move(const char *from, const char *to, char **error);

/// Puts the file `from` in the place of `to` (which may exist) and removes `from`. False,
/// with the reason in `*error` when given, when nothing was replaced.
bool ZemFileMove_replace(const char *from, const char *to, char **error);

/// The directory for temporary files: $TMPDIR when set and not empty, else "/tmp".
/// A new malloc'd text the caller frees.
char *ZemFileMove_copyTemporaryDirectory(void);

#ifdef __cplusplus
}
#endif
