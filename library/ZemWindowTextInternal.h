/**
 * The console window: lines of text that a composition writes, and what the user types
 * reported to three triggers (each typed character, each word completed by white space,
 * each line completed by a newline). Node classes reach it through the console facades
 * (library/ZemWindowText.h).
 *
 * Typing may only add text at the end (platform/ZemConsoleView.h). With triggers enabled,
 * for each character c of an accepted insertion, in order, while the window still holds
 * the text before it:
 *   - `typedCharacter` gets c (one text per character, also outside the Basic Multilingual
 *     Plane);
 *   - when c is white space or a newline, `typedWord` gets the text after the last white
 *     space or newline of the window's text, unless that is empty;
 *   - when c is a newline, `typedLine` gets the text after the last newline, unless empty.
 * Typing "hello world" and Return thus reports every character, "hello" at the space, and
 * "world" and "hello world" at the newline. A paste of several words reports, at each
 * white space, the word that ended the text before the paste.
 *
 * Each trigger gets a new text, retained for the call and released after it; a trigger that
 * keeps the text retains it. Null triggers are skipped.
 *
 * While the window has the focus, its Edit menu (Copy, Select All, Clear) is the installed
 * menu (`ZemApp_setMenuItems`); losing the focus or closing restores the one before.
 *
 * Thread safety: main thread only.
 */
#pragma once

#include "type/ZemText.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemWindowTextInternalImpl ZemWindowTextInternal;

/// A trigger taking a typed text.
typedef void (*ZemWindowTextTypedTrigger)(ZemText text);

extern const char *ZemWindowTextInternal__moduleDetails;

/// Makes a hidden console window, 400 × 600 points, titled with the application's name,
/// triggers disabled. Null (logged) when the window toolkit does not run.
/// Ownership: a new window the caller owns; `ZemWindowTextInternal_free` frees it.
ZemWindowTextInternal *ZemWindowTextInternal_make(void);
/// Frees the window (null-tolerant), restoring the menu first if it was installed.
void ZemWindowTextInternal_free(ZemWindowTextInternal *window);

/// The triggers are kept until `ZemWindowTextInternal_disableTriggers`; the text each receives is
/// lent for the call.
void ZemWindowTextInternal_enableTriggers(ZemWindowTextInternal *window, ZemWindowTextTypedTrigger typedLine,
                                          ZemWindowTextTypedTrigger typedWord,
                                          ZemWindowTextTypedTrigger typedCharacter);
void ZemWindowTextInternal_disableTriggers(ZemWindowTextInternal *window);

/// Appends `utf8` and a newline. Text that is not valid UTF-8 is logged and nothing is
/// appended; null counts as "".
void ZemWindowTextInternal_appendLine(ZemWindowTextInternal *window, const char *utf8);
/// Deletes all text.
void ZemWindowTextInternal_clear(ZemWindowTextInternal *window);
/// Copies the selection to the clipboard when it is not empty.
void ZemWindowTextInternal_copyText(ZemWindowTextInternal *window);
/// Selects all text.
void ZemWindowTextInternal_selectAllText(ZemWindowTextInternal *window);
/// Takes the window off the screen (it is not freed) and restores the menu.
void ZemWindowTextInternal_close(ZemWindowTextInternal *window);

/// The window in the toolkit (platform/ZemConsoleView.h).
/// Borrowed: the window's own, valid until it is freed.
struct ZemConsoleViewImpl *ZemWindowTextInternal_getView(ZemWindowTextInternal *window);

#ifdef __cplusplus
}
#endif
