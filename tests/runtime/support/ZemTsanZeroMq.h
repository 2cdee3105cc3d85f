// Include in exactly one source of a test executable that talks ZeroMQ. libzmq is not built
// with ThreadSanitizer, so the sanitizer cannot see the atomics that order its lock-free
// pipes and reports its internal memcpy/malloc/free between its I/O threads and ours as
// races. These reports are false positives: ignore accesses made from inside libzmq.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libzmq.so.5\nrace:libzmq.so.5\n";
}
#endif
