// The process entry of a composition executable.
#include "platform/ZemEventLoop.h"
#include "runtime/ZemRuntime.h"

int main(int argc, char **argv)
{
    zemInit(argc, argv);
    while (!zemIsCurrentCompositionStopped())
        ZemEventLoop_processEvent(0);
    zemFini();
    return 0;
}
