// The process entry of a composition executable.
#include "platform/ZemEventLoop.h"
#include "runtime/ZemRuntime.h"

#if defined(__SANITIZE_THREAD__)
// libzmq is not built with ThreadSanitizer: its internal copies between its own I/O threads
// and the runtime's socket threads look like races to the sanitizer, but are ordered by
// atomics it cannot see.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libzmq.so.5\nrace:libzmq.so.5\n";
}
#endif

int main(int argc, char **argv)
{
    zemInit(argc, argv);
    while (!zemIsCurrentCompositionStopped())
        ZemEventLoop_processEvent(0);
    zemFini();
    return 0;
}
