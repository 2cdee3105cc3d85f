/**
 * Dispatch queues, groups, semaphores, timers and once-only initialisation.
 *
 * Serial queues run their work items one at a time, in the order they were queued, on a
 * worker thread of their own choosing. The global concurrent queue runs items in parallel
 * and grows when its workers block (work items wait on node locks and on the GL context,
 * so a fixed-size pool could deadlock). The main queue runs its items only when the main
 * thread drains it (`ZemDispatch_drainMainQueue`, called by the event loop).
 *
 * Where a work item is passed, it is a function and a context pointer; the context is
 * owned by the caller and passed back untouched.
 *
 * Handles are reference counted with their own retain and release (not the heap's).
 * A queue whose last reference is released still runs the items already queued.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZemDispatchFunction)(void *context);

// ---- time ----

/// A point in time on the monotonic clock, in nanoseconds. Every deadline from INT64_MAX on
/// (292 years of uptime, past what the clock can represent) means forever, as
/// ZEM_DISPATCH_TIME_FOREVER does: a wait for it never times out, an item or timer due then
/// never fires.
typedef uint64_t ZemDispatchTime;
#define ZEM_DISPATCH_TIME_NOW ((ZemDispatchTime)0)
#define ZEM_DISPATCH_TIME_FOREVER (~(ZemDispatchTime)0)
/// The time `seconds` from now (negative or NaN counts as now; a time past the clock's
/// range, infinity included, is ZEM_DISPATCH_TIME_FOREVER).
ZemDispatchTime ZemDispatchTime_fromNow(double seconds);

// ---- queues ----

typedef struct ZemDispatchQueueImpl *ZemDispatchQueue;

/// Queue attributes: the interactive attribute is accepted and has no effect here.
typedef enum {
    ZemDispatchQueueAttribute_Serial = 0,
    ZemDispatchQueueAttribute_Interactive = 1
} ZemDispatchQueueAttribute;

/// Makes a serial queue. Returns a new reference. The label is copied; it may be null.
ZemDispatchQueue ZemDispatchQueue_create(const char *label, ZemDispatchQueueAttribute attribute);
/// The elastic global concurrent queue (immortal; retain and release do nothing).
ZemDispatchQueue ZemDispatchQueue_getGlobal(void);
/// The main queue (immortal), drained on the main thread by `ZemDispatch_drainMainQueue`.
ZemDispatchQueue ZemDispatchQueue_getMain(void);
/// Add or take one reference on the queue; null-tolerant.
void ZemDispatchQueue_retain(ZemDispatchQueue queue);
void ZemDispatchQueue_release(ZemDispatchQueue queue);
/// Borrowed, valid while the queue lives. Never null ("" for an unlabelled queue).
const char *ZemDispatchQueue_getLabel(ZemDispatchQueue queue);
/// Whether the calling thread is running a work item of `queue` right now (for a serial
/// queue, including work items it runs synchronously for `ZemDispatch_sync`).
bool ZemDispatchQueue_isCurrent(ZemDispatchQueue queue);

/// Queues a work item and returns at once.
/// `context` is not owned; it must stay valid until the item has run.
void ZemDispatch_async(ZemDispatchQueue queue, void *context, ZemDispatchFunction work);
/// As ZemDispatch_async, for a work item that continues what the calling work item is
/// finishing: called from a work item the pool runs (a global-queue item, or an item of a
/// serial queue) as its last step, a global-queue item runs on the calling thread as soon
/// as the caller's item returns, instead of waking another thread; one item per caller's
/// item, and only when nothing else waits for that thread (its serial queue is empty).
/// Anywhere else, and for a serial queue, it is ZemDispatch_async. The caller must not wait
/// for the item after this call.
/// `context` as for `ZemDispatch_async`.
void ZemDispatch_asyncContinuation(ZemDispatchQueue queue, void *context, ZemDispatchFunction work);
/// Runs a work item on the queue and returns after it has run. Called from a work item of
/// the same serial queue (which would deadlock), the item runs at once on the calling
/// thread. Called on the main thread for the main queue, likewise.
/// `context` is borrowed for the call.
void ZemDispatch_sync(ZemDispatchQueue queue, void *context, ZemDispatchFunction work);
/// Queues a work item to run at `when` or soon after. Items due at the same time run in
/// the order they were scheduled.
/// `context` is not owned; it must stay valid until the item has run.
void ZemDispatch_after(ZemDispatchTime when, ZemDispatchQueue queue, void *context, ZemDispatchFunction work);

/// Runs main-queue items on the calling (main) thread: those already queued, waiting up to
/// `timeoutSeconds` for the first when there is none (0: do not wait). Answers how many ran.
int ZemDispatch_drainMainQueue(double timeoutSeconds);
/// Sets the function called (with a null context, on the enqueuing thread, outside every
/// queue lock) after each item is queued on the main queue; null removes it. The window
/// toolkit's main loop uses it to wake up for main-queue work.
void ZemDispatch_setMainQueueWakeFunction(ZemDispatchFunction wake);
/// Whether the calling thread is the process's main thread.
bool ZemDispatch_isMainThread(void);

// ---- groups ----

typedef struct ZemDispatchGroupImpl *ZemDispatchGroup;

/// Returns a new reference.
ZemDispatchGroup ZemDispatchGroup_create(void);
/// Add or take one reference on the group; null-tolerant.
void ZemDispatchGroup_retain(ZemDispatchGroup group);
void ZemDispatchGroup_release(ZemDispatchGroup group);
void ZemDispatchGroup_enter(ZemDispatchGroup group);
void ZemDispatchGroup_leave(ZemDispatchGroup group);
/// Queues a work item as a member of the group (enter before, leave after it has run).
/// `context` as for `ZemDispatch_async`.
void ZemDispatchGroup_async(ZemDispatchGroup group, ZemDispatchQueue queue, void *context, ZemDispatchFunction work);
/// Waits until the group is empty or the deadline passes: 0 when empty, non-zero on time-out.
long ZemDispatchGroup_wait(ZemDispatchGroup group, ZemDispatchTime deadline);
/// Queues `work` on `queue` once the group is empty (at once if it is empty now).
/// `context` is not owned; it must stay valid until `work` has run.
void ZemDispatchGroup_notify(ZemDispatchGroup group, ZemDispatchQueue queue, void *context, ZemDispatchFunction work);

// ---- semaphores ----

typedef struct ZemDispatchSemaphoreImpl *ZemDispatchSemaphore;

/// A counting semaphore starting at `value` (>= 0). Returns a new reference.
ZemDispatchSemaphore ZemDispatchSemaphore_create(long value);
/// Add or take one reference on the semaphore; null-tolerant.
void ZemDispatchSemaphore_retain(ZemDispatchSemaphore semaphore);
void ZemDispatchSemaphore_release(ZemDispatchSemaphore semaphore);
/// Takes one unit, waiting until the deadline: 0 when taken, non-zero on time-out.
/// A deadline of `ZEM_DISPATCH_TIME_NOW` is a try.
long ZemDispatchSemaphore_wait(ZemDispatchSemaphore semaphore, ZemDispatchTime deadline);
/// Gives one unit back; answers non-zero when it woke a waiter.
long ZemDispatchSemaphore_signal(ZemDispatchSemaphore semaphore);

// ---- timers ----

typedef struct ZemDispatchTimerImpl *ZemDispatchTimer;

/// A timer whose handler runs on `queue`. It starts suspended: set it, then resume it.
/// Returns a new reference.
/// The timer retains `queue` until it is freed; `context` is not owned and must stay valid until
/// the timer is cancelled.
ZemDispatchTimer ZemDispatchTimer_create(ZemDispatchQueue queue, void *context, ZemDispatchFunction handler);
/// First firing at `start`, then every `intervalSeconds` (0 or less: fires once; an interval
/// that reaches past the clock's range is clamped to it, so the timer fires once).
void ZemDispatchTimer_set(ZemDispatchTimer timer, ZemDispatchTime start, double intervalSeconds, double leewaySeconds);
void ZemDispatchTimer_resume(ZemDispatchTimer timer);
/// Stops the timer. Once this returns, the handler is not running and never runs again
/// (called from within its own handler, it returns at once and the handler never runs again).
void ZemDispatchTimer_cancel(ZemDispatchTimer timer);
/// Add or take one reference on the timer; null-tolerant.
void ZemDispatchTimer_retain(ZemDispatchTimer timer);
void ZemDispatchTimer_release(ZemDispatchTimer timer);

// ---- once ----

typedef struct {
    int64_t state;
} ZemDispatchOnce;
#define ZEM_DISPATCH_ONCE_INIT                                                                                         \
    {                                                                                                                  \
        0                                                                                                              \
    }
/// Runs `work` exactly once per predicate; concurrent callers wait until it has run.
void ZemDispatch_once(ZemDispatchOnce *predicate, void *context, ZemDispatchFunction work);

#ifdef __cplusplus
}
#endif
