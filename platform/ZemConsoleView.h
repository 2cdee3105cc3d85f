/**
 * The console's window in the window toolkit (GTK 3 on X11): a top-level window with an
 * Edit menu (Copy, Select All, Clear on Ctrl+C, Ctrl+A, Ctrl+K) over a scrolled,
 * editable text view in a monospace font, whose vertical scroll bar is always shown.
 *
 * Typing may only add text at the end: an insertion anywhere else and every deletion by the
 * user are refused, so the text that is there never changes by typing (input-method
 * composition stays in the input method until it commits). Each accepted insertion is
 * reported to the typed function before the text changes. Text changes made through this
 * interface (`appendText`, `clear`) are never refused nor reported.
 *
 * The window offers no close button and ignores the window manager's close request; it is
 * made hidden, and `ZemConsoleView_hide` takes it off the screen without freeing it.
 *
 * Thread safety: main thread only, with the toolkit started (platform/ZemToolkit.h); every
 * function answers null, zero or nothing otherwise.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemConsoleViewImpl ZemConsoleView;
typedef void (*ZemConsoleViewFunction)(void *context);

/// Makes a hidden console window of `width` × `height` points titled `title` (null counts
/// as ""). Null (logged) when the toolkit does not run.
/// Ownership: a new view the caller owns; `ZemConsoleView_destroy` frees it. The title is copied.
ZemConsoleView *ZemConsoleView_create(const char *title, int width, int height);
/// Takes the window off the screen and frees it (null-tolerant). Runs a pending fade's
/// completion first.
void ZemConsoleView_destroy(ZemConsoleView *view);

/// `typed(context, text, length)` is called with each accepted insertion by the user
/// (UTF-8, `length` bytes), while the view still holds the text before it; null removes it.
/// The function and `context` are kept, not owned, until replaced or the view is destroyed; the
/// text is lent for the call.
void ZemConsoleView_setTypedFunction(ZemConsoleView *view,
                                     void (*typed)(void *context, const char *text, size_t length), void *context);
/// `changed(context, focused)` is called when the window gains or loses the keyboard focus.
/// The function and `context` are kept, not owned, until replaced or the view is destroyed.
void ZemConsoleView_setFocusFunction(ZemConsoleView *view, void (*changed)(void *context, bool focused), void *context);

/// Appends `utf8` (valid UTF-8, checked by the caller) at the end. When the view showed the
/// end before, it shows the end afterwards; otherwise it stays where it was.
void ZemConsoleView_appendText(ZemConsoleView *view, const char *utf8);
/// Deletes all text.
void ZemConsoleView_clear(ZemConsoleView *view);
/// The whole text as a new malloc'd UTF-8 text ("" for null); the caller frees it.
char *ZemConsoleView_copyText(ZemConsoleView *view);
/// Whether text is selected.
bool ZemConsoleView_hasSelection(ZemConsoleView *view);
/// Copies the selection to the clipboard when it is not empty.
void ZemConsoleView_copySelection(ZemConsoleView *view);
/// Selects all text.
void ZemConsoleView_selectAll(ZemConsoleView *view);
/// Whether the view shows the end of the text (its bottom is less than a point above it).
bool ZemConsoleView_isScrolledToEnd(ZemConsoleView *view);
/// The vertical scroll position in points from the top.
double ZemConsoleView_getScrollPosition(ZemConsoleView *view);
/// Whether the Edit menu's Copy item is enabled (only while text is selected).
bool ZemConsoleView_isCopyEnabled(ZemConsoleView *view);

/// Maps the window.
void ZemConsoleView_show(ZemConsoleView *view);
/// Unmaps the window; it can be shown again.
void ZemConsoleView_hide(ZemConsoleView *view);
/// Raises the window above every other.
void ZemConsoleView_orderFront(ZemConsoleView *view);
/// Restacks the (shown) window directly below the top-level X window `siblingXid`.
void ZemConsoleView_orderBelowXid(ZemConsoleView *view, unsigned long siblingXid);
/// Gives the window the keyboard focus (once it is viewable).
void ZemConsoleView_makeKey(ZemConsoleView *view);
/// Whether the window is full screen.
bool ZemConsoleView_isFullScreen(ZemConsoleView *view);

/// The window's opacity, 0 to 1 (_NET_WM_WINDOW_OPACITY).
void ZemConsoleView_setOpacity(ZemConsoleView *view, double opacity);
double ZemConsoleView_getOpacity(ZemConsoleView *view);
/// Changes the opacity to `target` over `seconds` (at once for 0 or less), then calls
/// `done(context)` when it is not null. A new fade replaces a running one, whose completion
/// then runs at once.
/// `context` is not owned; it must stay valid until `done` has run.
void ZemConsoleView_fade(ZemConsoleView *view, double target, double seconds, ZemConsoleViewFunction done,
                         void *context);

/// The top-level X window (0 for null).
unsigned long ZemConsoleView_getXid(ZemConsoleView *view);
/// The toolkit's text view (a GtkTextView *), for inspection.
/// Borrowed: the view's own, valid until it is destroyed.
void *ZemConsoleView_getTextWidget(ZemConsoleView *view);
/// The labels of the text view's last context menu, mnemonics removed, separated by "\n"
/// (a new malloc'd text; "" before the first).
char *ZemConsoleView_copyLastContextMenuLabels(ZemConsoleView *view);

#ifdef __cplusplus
}
#endif
