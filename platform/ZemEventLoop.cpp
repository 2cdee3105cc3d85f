#include "platform/ZemEventLoop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/ZemHeap.h"
#include "platform/ZemToolkit.h"

namespace {

// The self-pipe of the stop signals: the handler writes a byte, the runtime's control
// thread reads it and stops the composition.
int signalPipe[2] = {-1, -1};
std::atomic<bool> stopSignalled{false};
std::once_flag installOnce;

void onStopSignal(int)
{
    int savedErrno = errno;
    stopSignalled.store(true);
    if (signalPipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(signalPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

void nothing(void *) {}

}  // namespace

extern "C" {

void ZemEventLoop_processEvent(int flags)
{
    (void)flags;
    if (!ZemToolkit_isStarted() || !ZemDispatch_isMainThread()) {
        ZemDispatch_drainMainQueue(0.05);
        return;
    }
    // With the toolkit running, its main context does the waiting: a main-queue enqueue
    // wakes it (ZemDispatch_setMainQueueWakeFunction), as do window events and timers.
    if (ZemDispatch_drainMainQueue(0) == 0)
        ZemToolkit_iterate(0.05);
    else
        ZemToolkit_iterate(0);
    ZemDispatch_drainMainQueue(0);
}

void ZemEventLoop_wake(void)
{
    ZemDispatch_async(ZemDispatchQueue_getMain(), nullptr, nothing);
}

void ZemEventLoop_installSignalHandlers(void)
{
    std::call_once(installOnce, [] {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            ZemUserLog("The stop-signal pipe could not be made; stop signals end the process at once.");
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signalNumber, &action, nullptr);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    });
}

bool ZemEventLoop_wasStopSignalled(void)
{
    return stopSignalled.load();
}

int ZemEventLoop_getStopSignalFd(void)
{
    return signalPipe[0];
}

void ZemEventLoop_disableAppNap(void) {}

ZemDispatchQueueAttribute ZemEventLoop_getDispatchInteractiveAttribute(void)
{
    return ZemDispatchQueueAttribute_Interactive;
}

}  // extern "C"
