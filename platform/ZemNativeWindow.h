/**
 * Top-level windows of the window toolkit (GTK 3 on X11), each with one content area that
 * is a native X child window of its own, for a GL context of the caller's (see
 * platform/ZemWindowGlContext.h).
 *
 * Coordinates are the toolkit's: points (backing pixels divided by the scale factor), on
 * the X root window, y growing downwards from its top-left corner. Without a window manager
 * a window has no frame, and its content rectangle is the window's rectangle.
 *
 * A window is made hidden; `ZemNativeWindow_show` maps it. `ZemNativeWindow_destroy` takes
 * it off the screen and frees it; the content's X window is gone once it returns.
 *
 * Thread safety: main thread only, with the toolkit started (platform/ZemToolkit.h); every
 * function answers null, zero or nothing when the toolkit does not run.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemNativeWindowImpl ZemNativeWindow;
typedef void (*ZemNativeWindowFunction)(void *context);

// ---- making and unmaking ----

/// Makes a hidden window whose content area is `width` × `height` points at (`x`, `y`) on
/// the root window. Returns a new window owned by the caller, or null (logged) when the
/// toolkit does not run.
ZemNativeWindow *ZemNativeWindow_create(int x, int y, int width, int height);

/// Takes the window off the screen and frees it (null-tolerant). No function set on it runs
/// once this returns.
void ZemNativeWindow_destroy(ZemNativeWindow *window);

// ---- appearance ----

/// Sets the title (WM_NAME, _NET_WM_NAME); null counts as "".
/// The title is copied.
void ZemNativeWindow_setTitle(ZemNativeWindow *window, const char *title);
/// The window-manager hints: whether the window offers closing and resizing.
void ZemNativeWindow_setStyle(ZemNativeWindow *window, bool closable, bool resizable);
/// The smallest content size the window can be given, in points.
void ZemNativeWindow_setMinimumContentSize(ZemNativeWindow *window, int width, int height);
/// The window's opacity, 0 (transparent) to 1 (opaque), as _NET_WM_WINDOW_OPACITY.
void ZemNativeWindow_setOpacity(ZemNativeWindow *window, double opacity);
double ZemNativeWindow_getOpacity(ZemNativeWindow *window);

/// Changes the opacity to `target` in steps over `seconds` (at once for 0 or less), then
/// calls `done(context)` when it is not null. A new fade replaces a running one, whose
/// completion then runs at once. Destroying the window runs a pending completion first.
/// `context` is not owned; it must stay valid until `done` has run.
void ZemNativeWindow_fade(ZemNativeWindow *window, double target, double seconds, ZemNativeWindowFunction done,
                          void *context);

// ---- cursors over the content ----

/// A cursor from the cursor theme by name ("default", "crosshair", "grab", "grabbing",
/// "text"); false when the theme has no such cursor (the cursor is then left as it was).
bool ZemNativeWindow_setCursorNamed(ZemNativeWindow *window, const char *name);
/// A cursor from an image: `width` × `height` pixels, 8-bit premultiplied B, G, R, A in
/// memory, rows top first, with its hot spot at (`hotX`, `hotY`). False on failure.
/// The pixels are read during the call only.
bool ZemNativeWindow_setCursorImage(ZemNativeWindow *window, const uint8_t *pixels, int width, int height, int hotX,
                                    int hotY);

// ---- order and focus ----

/// Maps the window (it comes to the front of its stacking layer).
void ZemNativeWindow_show(ZemNativeWindow *window);
/// Raises the window above every other.
void ZemNativeWindow_orderFront(ZemNativeWindow *window);
/// Restacks the window directly below `sibling` (both shown).
void ZemNativeWindow_orderBelow(ZemNativeWindow *window, ZemNativeWindow *sibling);
/// Gives the window the keyboard focus.
void ZemNativeWindow_makeKey(ZemNativeWindow *window);

// ---- geometry ----

/// The content rectangle in points on the root window (zeros for null).
void ZemNativeWindow_getContentRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height);
/// The backing scale factor (backing pixels per point), 1 for null.
int ZemNativeWindow_getScaleFactor(ZemNativeWindow *window);
/// The RandR output of the monitor that shows most of the window (0 when unknown).
unsigned long ZemNativeWindow_getScreenOutput(ZemNativeWindow *window);
/// The height in points of the first screen (the toolkit's first monitor), 0 when unknown.
int ZemNativeWindow_getFirstScreenHeight(void);

/// Moves the window so that its content's top-left corner lies at (`x`, `y`) on the root
/// window, in points (the window manager's frame, if any, around it).
void ZemNativeWindow_moveContentTo(ZemNativeWindow *window, int x, int y);
/// Asks for a content size in points (the size hints may adjust it).
void ZemNativeWindow_resizeContent(ZemNativeWindow *window, int width, int height);
/// The window manager's frame around the content (_NET_FRAME_EXTENTS), in points; zeros
/// without a window manager or before it has told.
void ZemNativeWindow_getFrameExtents(ZemNativeWindow *window, int *left, int *right, int *top, int *bottom);
/// The content rectangle as the last configure event reported it (the live one during a
/// drag), in points on the root window; the current content rectangle before the first.
void ZemNativeWindow_getLastConfiguredContentRect(ZemNativeWindow *window, int *x, int *y, int *width, int *height);
/// Keeps the content's width over height at `ratio` while the user resizes it (geometry
/// hints); 0 removes the constraint. The minimum content size is kept.
void ZemNativeWindow_setAspectRatio(ZemNativeWindow *window, double ratio);
/// Stacking layer: below normal windows (-1), normal (0), above them (1), as the window
/// manager's keep-below and keep-above states.
void ZemNativeWindow_setLevel(ZemNativeWindow *window, int level);

/// Calls `changed(context)` on the main thread (once, after the toolkit's layout) whenever
/// the content area changes size or the backing scale factor changes; null removes it.
/// The function and `context` are kept, not owned, until replaced or the window is destroyed (as
/// for every function set below).
void ZemNativeWindow_setContentChangedFunction(ZemNativeWindow *window, ZemNativeWindowFunction changed, void *context);

// ---- keys and focus ----

/// Modifier bits of key events, in the system's own terms, as Linux habits map them: the
/// Control key stands for Command and Alt (Mod1) for Option.
enum {
    ZemNativeWindowModifierShift = 1 << 17,
    ZemNativeWindowModifierOption = 1 << 19,
    ZemNativeWindowModifierCommand = 1 << 20,
};

/// Key presses on the window go to `pressed(context, keyval, modifiers)` (keyval as the
/// toolkit names keys, lower case for letters; modifiers from the enumeration above); null
/// removes it. What the function answers does not matter: key presses go nowhere else.
void ZemNativeWindow_setKeyFunction(ZemNativeWindow *window,
                                    void (*pressed)(void *context, unsigned keyval, unsigned modifiers), void *context);
/// Calls `changed(context, focused)` when the window gains or loses the keyboard focus.
void ZemNativeWindow_setFocusFunction(ZemNativeWindow *window, void (*changed)(void *context, bool focused),
                                      void *context);
/// Whether the window has the keyboard focus.
bool ZemNativeWindow_hasFocus(ZemNativeWindow *window);
/// Asks the window manager to minimise the window, or to zoom it (maximise, or back).
void ZemNativeWindow_miniaturize(ZemNativeWindow *window);
void ZemNativeWindow_zoom(ZemNativeWindow *window);

/// Calls `exposed(context)` on the main thread (once, after the toolkit's paint cycle) when
/// parts of the content must be drawn again; null removes it.
void ZemNativeWindow_setExposedFunction(ZemNativeWindow *window, ZemNativeWindowFunction exposed, void *context);

/// Calls `moved(context)` on the main thread whenever the window's position on the root
/// window changes; null removes it.
void ZemNativeWindow_setMovedFunction(ZemNativeWindow *window, ZemNativeWindowFunction moved, void *context);

/// Calls `requested(context)` on the main thread when the window is asked to close (the
/// window manager's close, WM_DELETE_WINDOW); null removes it. The window stays open: its
/// owner closes it.
void ZemNativeWindow_setCloseRequestedFunction(ZemNativeWindow *window, ZemNativeWindowFunction requested,
                                               void *context);

// ---- X identities ----

/// The X window of the content area (a native child of the top-level window), 0 for null.
unsigned long ZemNativeWindow_getContentXid(ZemNativeWindow *window);
/// The X window of the top-level window, 0 for null.
unsigned long ZemNativeWindow_getXid(ZemNativeWindow *window);
/// The toolkit's widget of the content area (a GtkWidget), borrowed; null for null.
void *ZemNativeWindow_getContentWidget(ZemNativeWindow *window);

#ifdef __cplusplus
}
#endif
