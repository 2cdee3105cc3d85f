// A toy composition for the runtime's tests: three nodes (PublishedInputs, Add,
// PublishedOutputs), published inputs "a" and "b" (reals) and the published output "sum".
// Each event on the published inputs adds a and b and publishes the sum. It exports the
// same entry points and published-port interface as a real composition. When the
// environment variable ZEM_TOY_TRACE names a file, each lifecycle step appends its name.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ZemDispatch.h"
#include "platform/ZemRuntimeState.h"
#include "runtime/ZemRuntime.h"

namespace {

// Serial, so sets and events run one at a time in the order they were submitted. Null before
// zemSetup and after zemCleanup; setting and firing do nothing then.
ZemDispatchQueue queue = nullptr;  // the published-input trigger's queue
// Guards a, b and sum. The queue alone is not enough, because the value getters read on their
// caller's thread.
std::mutex valuesMutex;
double a = 0, b = 0, sum = 0;
// Atomic, so that events fired from several threads get different numbers.
std::atomic<uint64_t> nextEventId{1};

// Opens and closes the file for each step, so the line is there for a process polling the file as
// soon as this returns. An unset or empty variable, or a file that cannot be opened, means no
// trace.
void trace(const char *step)
{
    const char *path = getenv("ZEM_TOY_TRACE");
    if (!path || !*path)
        return;
    if (FILE *file = fopen(path, "a")) {
        fprintf(file, "%s\n", step);
        fclose(file);
    }
}

// 17 significant digits are enough to read back the same double: 3 gives "3" and 0.1 gives
// "0.10000000000000001". The string comes from strdup and has to be freed with free.
char *format(double value)
{
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.17g", value);
    return strdup(buffer);
}

// Knows the inputs only. "sum" gives null, so it can be neither set nor read through the input
// functions.
double *slot(const char *name)
{
    if (strcmp(name, "a") == 0)
        return &a;
    if (strcmp(name, "b") == 0)
        return &b;
    return nullptr;
}

// Lives on the stack of setPublished and borrows its strings, which works only because the
// dispatch is synchronous.
struct SetContext {
    double *slot;
    const char *name;
    const char *value;
    bool running;
};

void setWorker(void *context)
{
    auto *set = static_cast<SetContext *>(context);
    // Text that does not start with a number counts as 0.
    double value = strtod(set->value, nullptr);
    {
        std::lock_guard<std::mutex> lock(valuesMutex);
        *set->slot = value;
    }
    // Start-up values are stored silently; later sets also report the new value. The lock is
    // already released here, so sending does not hold up the getters.
    if (set->running) {
        std::string port = std::string("PublishedInputs:") + set->name;
        char *summary = format(value);
        zemSendInputPortsUpdated(nullptr, port.c_str(), false, true, summary);
        free(summary);
    }
}

void setPublished(const char *name, const char *value, bool running)
{
    double *target = name ? slot(name) : nullptr;
    if (!target || !value || !queue)
        return;
    SetContext context{target, name, value, running};
    // Returns once the value is stored, so an event fired afterwards adds the new value, while
    // events already queued still add the old one.
    ZemDispatch_sync(queue, &context, setWorker);
}

void eventWorker(void *context)
{
    // The number travels in the pointer itself, so nothing is allocated or freed per event.
    uint64_t eventId = reinterpret_cast<uintptr_t>(context);
    // A paused event leaves sum as it was but is still reported as finished, so nobody waits for
    // it in vain.
    if (zemIsPaused(nullptr)) {
        zemSendEventFinished(nullptr, eventId);
        return;
    }
    zemSendNodeExecutionStarted(nullptr, "Add");
    double result;
    {
        // The copy in result keeps the later messages on this event's sum without holding the lock
        // while they are sent.
        std::lock_guard<std::mutex> lock(valuesMutex);
        sum = a + b;
        result = sum;
    }
    // The text is made only when one of the two ports is listened to; otherwise summary is null,
    // which free accepts.
    bool listened = zemShouldSendPortDataTelemetry(nullptr, "Add:sum") ||
                    zemShouldSendPortDataTelemetry(nullptr, "PublishedOutputs:sum");
    char *summary = listened ? format(result) : nullptr;
    zemSendOutputPortsUpdated(nullptr, "Add:sum", true, listened, summary);
    zemSendInputPortsUpdated(nullptr, "PublishedOutputs:sum", true,
                             zemShouldSendPortDataTelemetry(nullptr, "PublishedOutputs:sum"), summary);
    free(summary);
    zemSendNodeExecutionFinished(nullptr, "Add");
    zemSendPublishedOutputPortsUpdated(nullptr, "sum", true, format(result));
    // Sent last, so the published sum has gone out before the event is reported as finished.
    zemSendEventFinished(nullptr, eventId);
}

void nothing(void *) {}

// The arrays are parallel: one index describes the same port in each. Their lengths must match the
// port counts returned below, and the defaults must match the values set in zemSetup.
const char *const inputNames[] = {"a", "b"};
const char *const inputTypes[] = {"ZemReal", "ZemReal"};
const char *const inputDetails[] = {"{\"default\":1}", "{\"default\":2}"};
const char *const outputNames[] = {"sum"};
const char *const outputTypes[] = {"ZemReal"};
const char *const outputDetails[] = {"{}"};

}  // namespace

extern "C" {

// The queue has to exist before the two defaults are set, because setPublished ignores calls
// without one. No event is fired here, so sum stays 0 until the first one, which gives 3 with the
// defaults 1 and 2. The visibility attribute keeps the entry points exported even in a build that
// hides symbols by default.
__attribute__((visibility("default"))) void zemSetup(void)
{
    trace("setup");
    queue =
        ZemDispatchQueue_create("org.zem.composition.PublishedInputsTrigger:spunOff", ZemDispatchQueueAttribute_Serial);
    setPublished("a", "1", false);
    setPublished("b", "2", false);
}

__attribute__((visibility("default"))) void zemInstanceInit(void)
{
    trace("instanceInit");
}
__attribute__((visibility("default"))) void zemInstanceTriggerStart(void)
{
    trace("triggerStart");
}

__attribute__((visibility("default"))) void zemInstanceTriggerStop(void)
{
    trace("triggerStop");
    ZemDispatch_sync(queue, nullptr, nothing);  // every event already fired has finished
}

__attribute__((visibility("default"))) void zemInstanceFini(void)
{
    trace("instanceFini");
}

__attribute__((visibility("default"))) void zemCleanup(void)
{
    trace("cleanup");
    ZemDispatchQueue_release(queue);
    // Cleared so that a later set or fire returns early instead of using the released queue.
    queue = nullptr;
}

__attribute__((visibility("default"))) bool zemShouldShowSplashWindow(void)
{
    return false;
}

__attribute__((visibility("default"))) int getPublishedInputPortCount(void)
{
    return 2;
}
__attribute__((visibility("default"))) int getPublishedOutputPortCount(void)
{
    return 1;
}
__attribute__((visibility("default"))) const char *const *getPublishedInputPortNames(void)
{
    return inputNames;
}
__attribute__((visibility("default"))) const char *const *getPublishedOutputPortNames(void)
{
    return outputNames;
}
__attribute__((visibility("default"))) const char *const *getPublishedInputPortTypes(void)
{
    return inputTypes;
}
__attribute__((visibility("default"))) const char *const *getPublishedOutputPortTypes(void)
{
    return outputTypes;
}
__attribute__((visibility("default"))) const char *const *getPublishedInputPortDetails(void)
{
    return inputDetails;
}
__attribute__((visibility("default"))) const char *const *getPublishedOutputPortDetails(void)
{
    return outputDetails;
}

__attribute__((visibility("default"))) char *getPublishedInputPortValue(const char *name, int serialization)
{
    double *value = name ? slot(name) : nullptr;
    if (!value)
        return nullptr;
    // Held while formatting, so a set running on the queue cannot change the value during the
    // read. The serialization argument has no effect.
    std::lock_guard<std::mutex> lock(valuesMutex);
    return format(*value);
}

__attribute__((visibility("default"))) char *getPublishedOutputPortValue(const char *name, int serialization)
{
    if (!name || strcmp(name, "sum") != 0)
        return nullptr;
    // Gives the sum of the last event that ran; setting an input alone does not change it.
    std::lock_guard<std::mutex> lock(valuesMutex);
    return format(sum);
}

__attribute__((visibility("default"))) void setPublishedInputPortValue(const char *name, const char *value)
{
    setPublished(name, value, true);
}

__attribute__((visibility("default"))) void firePublishedInputPortEvent(const char *const *names, unsigned int count)
{
    if (!queue)
        return;
    // One call makes one event, whatever names and count say. It returns before the event has run,
    // so the new sum may not be readable yet.
    uint64_t eventId = nextEventId++;
    ZemDispatch_async(queue, reinterpret_cast<void *>(static_cast<uintptr_t>(eventId)), eventWorker);
}

}  // extern "C"
