// The runtime state behind platform/ZemRuntimeState.h and runtime/ZemRuntime.h.
//
// A runtime state is made, initialised with the command-line settings (`init`), started
// (`startComposition`), stopped (`stopCompositionAsOrderedByComposition`, any thread) and
// finalised (`fini`). All calls into the composition (its lifecycle entry points and its
// published ports) run on one control thread that the runtime state owns, in the order they
// were asked for; that thread also answers the runner and watches for the runner's death
// and for stop signals.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/ZemRuntimeState.h"

struct json_object;

/// The one exception type of the runtime's start-up; `what` is a message for the log.
class ZemException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What outlives a reload of the composition: the working directory, the finalisation
/// callbacks and whether a stop was asked for.
class ZemRuntimePersistentState {
public:
    explicit ZemRuntimePersistentState(std::string workingDirectory = "");
    /// A heap copy of the working directory given at start-up, or of the process's current
    /// directory when none was given; the caller frees it.
    char *getWorkingDirectory() const;
    /// A heap copy of the process's current directory (null if it cannot be read).
    static char *getCurrentWorkingDirectory();
    void setWorkingDirectory(const char *workingDirectory);
    /// Null is ignored. Callbacks run once each, in registration order, after the clean-up.
    void addFiniCallback(void (*callback)(void));
    bool isStopRequested() const { return stopRequested_.load(); }
    void setStopRequested() { stopRequested_ = true; }
    std::vector<void (*)(void)> takeFiniCallbacks();

private:
    mutable std::mutex mutex_;
    std::string workingDirectory_;
    std::vector<void (*)(void)> finiCallbacks_;
    std::atomic<bool> stopRequested_{false};
};

struct ZemRuntimeState {
public:
    ZemRuntimeState();
    /// Finalises the state first if `fini` has not run.
    ~ZemRuntimeState();
    ZemRuntimeState(const ZemRuntimeState &) = delete;
    ZemRuntimeState &operator=(const ZemRuntimeState &) = delete;

    /// Binds the runner channel, checks the runner pipe and pid and resolves the
    /// composition's entry points in `executableHandle` (a `dlopen` handle that must stay
    /// open while the state lives; the process's own handle always does). `runnerPid` 0 or
    /// less means no runner process; `runnerPipe` -1 means no pipe. Throws ZemException
    /// with a clear message on a bad address, a bad pipe or a missing entry point.
    void init(void *transportContext, const char *controlAddress, const char *telemetryAddress, bool paused,
              pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
              void *executableHandle);
    /// Starts the control thread and runs the composition's set-up, instance init and
    /// trigger start there; returns when they have run. On the main thread, main-queue work
    /// keeps running while it waits.
    void startComposition();
    /// Asks for the composition to be stopped (trigger stop, instance fini, clean-up, the
    /// finalisation callbacks); returns at once. Any thread, any number of times.
    void stopCompositionAsOrderedByComposition();
    /// Whether the composition has stopped (or can no longer run).
    bool isStopped() const;
    /// Stops the composition if it still runs, ends the control thread and closes the
    /// runner channel. Idempotent.
    void fini();

    /// The reply the control thread gives to one request text (as one frame), with
    /// `*stopAfterReply` telling whether the request asks the composition to stop (not acted
    /// on here). For the request fuzzer, on a started state with no control address; not
    /// concurrent with the control thread's own requests.
    std::string answerRequest(const std::string &text, bool *stopAfterReply);

    pid_t getRunnerPid() const;
    void disableTermination();
    void enableTermination();
    int getTerminationDisableCount() const;
    ZemRuntimePersistentState *getPersistentState();

    bool isPaused() const;
    void setPaused(bool paused);

    /// Whether telemetry goes anywhere (a telemetry address was given): when not, the
    /// telemetry calls skip making their messages.
    bool isTelemetryWanted(const char *kind) const;
    /// Publishes one telemetry message; takes ownership of `body`. Any thread.
    void sendTelemetry(const char *kind, json_object *body);
    bool shouldSendPortDataTelemetry(const char *portIdentifier) const;

    /// The runtime state of a composition state (its first field), else the process's.
    static ZemRuntimeState *fromCompositionState(const void *compositionState);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
