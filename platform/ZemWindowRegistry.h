/**
 * The live graphics windows of this process. A window object registers itself once it is
 * made (and registered with the heap) and unregisters before it is freed; window
 * references read from outside (JSON from a runner, a composition file) are honoured only
 * when they name a registered window, so that a number from outside is never used as an
 * address.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/// What the registry may ask of a window. Every member may be null.
typedef struct {
    /// The window's title as new plain heap text (UTF-8, the caller frees it), or null.
    /// Called on the main thread, with a reference to the window held.
    char *(*copyTitle)(void *window);
} ZemWindowRegistryFunctions;

/// Registers `window` (a heap value) with its functions (copied). Registering again
/// replaces the functions. Null is ignored.
/// The window is not retained: the registry holds it only until `ZemWindowRegistry_remove`.
void ZemWindowRegistry_add(void *window, const ZemWindowRegistryFunctions *functions);
/// Unregisters `window`; call it before the window is freed. Unknown or null: nothing.
void ZemWindowRegistry_remove(void *window);
/// Whether `window` is a registered live window.
bool ZemWindowRegistry_isLive(const void *window);
/// Retains `window` when it is registered and still alive on the heap, and answers whether
/// it did; the caller releases it with `ZemRelease`.
bool ZemWindowRegistry_tryRetain(const void *window);
/// The window's `copyTitle` (on the calling thread), or null when it is not registered or
/// has none.
/// Ownership: new plain heap text the caller frees.
char *ZemWindowRegistry_copyTitle(void *window);

#ifdef __cplusplus
}
#endif
