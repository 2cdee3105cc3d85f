/**
 * Composition states and the calling thread's current state.
 *
 * A composition state names one composition of the running process: the runtime state it
 * belongs to (opaque here; the runtime's entry module owns it) and the composition's
 * identifier ("Top" for the top-level composition). Whoever makes a state with
 * `zemCreateCompositionState` frees it, with `zemFreeCompositionState` or with the C
 * library's `free`: the record and its identifier text are one allocation, so trigger
 * functions may register a state with the heap using `free` as its destructor.
 *
 * Every state with the same identifier leads to the same composition context
 * (`zemGetCompositionContext`), which holds that composition's graph, node locks,
 * executing events and scheduled workers. A context lives as long as the process.
 *
 * The current state is a per-thread stack: `zemAddCompositionStateToThreadLocalStorage`
 * pushes a state (borrowed: it must outlive its time on the stack) and
 * `zemRemoveCompositionStateFromThreadLocalStorage` pops it again.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemCompositionContextImpl ZemCompositionContext;

/// The record {runtime state, composition identifier}. Read the fields; do not write them.
/// `compositionIdentifier` points into the same allocation as the record itself.
typedef struct ZemCompositionState {
    void *runtimeState;                 ///< opaque; may be null
    const char *compositionIdentifier;  ///< never null
    ZemCompositionContext *context;     ///< the composition's context (see zemGetCompositionContext)
} ZemCompositionState;

// ---- making and freeing ----

/// Makes a new state: one malloc block holding the record and a copy of the identifier
/// (null counts as ""). The caller owns it and frees it with `zemFreeCompositionState` or
/// `free`. Never returns null (allocation failure aborts, as any allocation does).
ZemCompositionState *zemCreateCompositionState(void *runtimeState, const char *compositionIdentifier);

/// Frees a state made by `zemCreateCompositionState` or
/// `zemCopyCompositionStateFromThreadLocalStorage`. Null-tolerant.
void zemFreeCompositionState(ZemCompositionState *state);

// ---- the calling thread's current state ----

/// Makes `state` the calling thread's current state until the matching
/// `zemRemoveCompositionStateFromThreadLocalStorage`. Borrowed: the caller keeps it alive
/// meanwhile. Pushes may nest; null is logged and ignored.
void zemAddCompositionStateToThreadLocalStorage(const ZemCompositionState *state);

/// Removes the state the calling thread pushed last; the one pushed before it (if any)
/// becomes current again. With nothing pushed it logs and does nothing.
void zemRemoveCompositionStateFromThreadLocalStorage(void);

/// The calling thread's current state, borrowed (valid until it is removed), or null.
const ZemCompositionState *zemGetCurrentCompositionState(void);

/// A new copy of the calling thread's current state, owned by the caller and freed with
/// `free` (or `zemFreeCompositionState`); null when the thread has no current state.
ZemCompositionState *zemCopyCompositionStateFromThreadLocalStorage(void);

// ---- identity ----

/// The 64-bit identifier of the state's composition: the same for every state with the same
/// composition identifier, different for different compositions, never 0. Null gives 0.
uint64_t zemGetCompositionUniqueIdentifier(const ZemCompositionState *state);

/// The composition context of the state's composition (borrowed, lives as long as the
/// process). Null gives null.
ZemCompositionContext *zemGetCompositionContext(const ZemCompositionState *state);

#ifdef __cplusplus
}
#endif
