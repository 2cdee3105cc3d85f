/**
 * Console window facades: free functions through which node classes, on any thread, make,
 * drive and close console windows (library/ZemWindowTextInternal.h).
 *
 * A `ZemWindowText` is the window itself as an untyped pointer, registered with the heap by
 * its maker (destructor `ZemWindowText_destroy`): the caller receives it with the heap's
 * initial count, and `ZemRetain`/`ZemRelease` count further users.
 *
 * New windows start transparent, are ordered directly below the splash window when one is
 * set (`ZemApp_splashWindow`), else to the front, become key and fade in over
 * `ZemApp_windowFadeSeconds`; closing fades them out over the same time (at once in full
 * screen), then takes them off the screen.
 *
 * Thread safety: every function may be called from any thread, the main thread included:
 * work that must run there runs in place when the caller already is on it. Lines appended
 * from one thread appear in the order of the calls.
 */
#pragma once

#include "library/ZemWindowTextInternal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *ZemWindowText;

/// Makes and shows a console window; waits for the main thread. Returns the registered
/// window (no reference held), or null when no window can be made (no display: logged).
ZemWindowText ZemWindowText_make(void);

/// Stores the three triggers and starts reporting typing (waits for the main thread).
/// Null triggers are skipped. Null-tolerant.
/// The triggers are kept until `ZemWindowText_disableTriggers` returns; the text each receives is
/// lent for the call (a trigger that keeps it retains it).
void ZemWindowText_enableTriggers(ZemWindowText window, ZemWindowTextTypedTrigger typedLine,
                                  ZemWindowTextTypedTrigger typedWord, ZemWindowTextTypedTrigger typedCharacter);
/// Stops reporting typing and forgets the triggers (waits for the main thread).
void ZemWindowText_disableTriggers(ZemWindowText window);

/// Appends `text` (null counts as "") and a newline; returns at once. The text is copied
/// before the call returns.
void ZemWindowText_appendLine(ZemWindowText window, ZemText text);

/// Deletes all text (waits for the main thread).
void ZemWindowText_clear(ZemWindowText window);

/// Fades the window out (at once in full screen), then takes it off the screen. Waits for
/// the fade to start. The window stays alive until the close has finished, so the caller
/// may release its handle at once. Null-tolerant.
void ZemWindowText_close(ZemWindowText window);

/// The heap destructor: frees the window on the main thread.
void ZemWindowText_destroy(ZemWindowText window);

#ifdef __cplusplus
}
#endif
