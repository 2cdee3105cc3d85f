/**
 * The reference-counting heap and the log.
 *
 * A heap value is registered once with the function that frees it and starts with no
 * references. Every retain adds one; the release that brings the count back to zero
 * removes the value from the registry and then runs its destructor, exactly once and
 * outside every lock of the heap. Null is accepted and ignored everywhere; a pointer that
 * was never registered (or was already freed) is logged and ignored.
 *
 * Thread safety: every function may be called from any thread.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZemDeallocateFunction)(void *);

// ---- registration ----

/// Registers `pointer` with no reference and the function that frees it.
/// The last four arguments say who registered it (they appear in log lines). Null-tolerant.
/// Ownership: the heap takes charge of freeing `pointer` (at its last release); the naming texts
/// are read during the call only.
void ZemRegisterF(const void *pointer, ZemDeallocateFunction destructor, const char *file, unsigned int line,
                  const char *function, const char *variable);

/// Registers a value that is never freed, whatever retains and releases it gets.
void ZemRegisterSingletonF(const void *pointer, const char *file, unsigned int line, const char *function,
                           const char *variable);

#define ZemRegister(pointer, destructor) ZemRegisterF((pointer), (destructor), __FILE__, __LINE__, __func__, #pointer)
#define ZemRegisterSingleton(pointer) ZemRegisterSingletonF((pointer), __FILE__, __LINE__, __func__, #pointer)

// ---- references ----

/// Adds one reference. Null-tolerant; an unknown pointer is logged and ignored.
void ZemRetain(const void *pointer);

/// Takes one reference; the release that leaves none runs the destructor (after the value
/// has left the registry, outside the heap's locks). Null-tolerant; releasing a value that
/// has no reference is logged and changes nothing.
void ZemRelease(const void *pointer);

/// Retains `pointer` only if it is registered and not being destroyed; answers whether it
/// did. For pools and caches that look up a value by key without owning a reference.
/// Never logs.
bool ZemTryRetain(const void *pointer);

/// Whether `pointer` is a live registered value. Never logs.
bool ZemHeap_isRegistered(const void *pointer);

/// The value's reference count, or -1 if it is not registered.
int ZemHeap_getReferenceCount(const void *pointer);

/// How many values are registered right now (singletons included). For leak checks.
size_t ZemHeap_getLiveCount(void);

// ---- log ----

/// Writes one line to standard error: source file, line, function and the printf-style text.
void ZemLog(const char *file, unsigned int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

/// Logs with the caller's own source file, line and function.
#define ZemUserLog(...) ZemLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

/// Writes the current call stack to the log.
void ZemLog_backtrace(void);

/// A log handler receives each line instead of standard error (tests capture the log this
/// way). Pass null to go back to standard error. The handler may be called from any thread.
typedef void (*ZemLogHandler)(const char *file, unsigned int line, const char *function, const char *message,
                              void *context);
/// The message is lent to each call; `context` is not owned and must stay valid until another
/// handler is set.
void ZemLog_setHandler(ZemLogHandler handler, void *context);

/// Wall-clock time in seconds (any epoch; callers use differences).
double ZemLogGetTime(void);
/// Monotonic seconds since the process started.
double ZemLogGetElapsedTime(void);

/// True when extra diagnostics are wanted: the environment variable ZEM_DEBUG is set to a
/// value other than "" or "0". Read once.
bool ZemIsDebugEnabled(void);

#ifdef __cplusplus
}
#endif
