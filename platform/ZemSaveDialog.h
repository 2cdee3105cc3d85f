/**
 * Modal dialogs of the window toolkit (GTK 3): a file chooser that asks where to save a
 * file, and an alert that shows a failure.
 *
 * Each runs until the user answers, over a window of ours (kept in front of it, and
 * refusing input meanwhile). While it runs, the main thread keeps running the event loop,
 * main-queue work included (platform/ZemEventLoop.h), so the other windows go on drawing.
 *
 * Thread safety: main thread only, with the toolkit started (platform/ZemToolkit.h);
 * elsewhere, or without the toolkit, nothing is shown (logged) and the answer is null.
 */
#pragma once

#include "platform/ZemNativeWindow.h"

#ifdef __cplusplus
extern "C" {
#endif

/// What the save dialog shows.
typedef struct {
    const char *title;          ///< the dialog's title
    const char *acceptLabel;    ///< the button that saves
    const char *proposedName;   ///< the file name offered at first
    const char *filterName;     ///< the name of the file filter shown (null: no filter)
    const char *filterPattern;  ///< its glob pattern, e.g. "*.mov"
} ZemSaveDialogOptions;

/// Asks where to save: a new malloc'd absolute path, or null when the user cancels or
/// closes the dialog. Choosing a file that exists is confirmed first. `parent` may be null.
char *ZemSaveDialog_askForPath(ZemNativeWindow *parent, const ZemSaveDialogOptions *options);

/// Shows `message` (UTF-8, borrowed) in an error alert with an OK button and returns once
/// it is dismissed. `parent` may be null.
void ZemSaveDialog_showAlert(ZemNativeWindow *parent, const char *message);

#ifdef __cplusplus
}
#endif
