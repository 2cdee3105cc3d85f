/**
 * The runner's side of the traffic with a composition process: start a composition
 * executable with private control and telemetry addresses (ipc sockets in a new folder only
 * the user can enter), a pipe whose closing tells it the runner has gone, and the runner's
 * pid; then pause, unpause and stop it, set and fire its published inputs, read its
 * published ports and receive its telemetry. The message set is platform/ZemRunnerChannel.h.
 *
 * A ZemRunner is used by one thread at a time. Texts returned are new heap texts that the
 * caller frees with `free`.
 */
#pragma once

#include <stdbool.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemRunner ZemRunner;

typedef struct {
    bool paused;                        ///< start paused ("--zem-pause")
    bool continueIfRunnerDies;          ///< the composition keeps running when the runner ends
    double timeoutSeconds;              ///< for start-up and each request; 0 or less: 30 seconds
    const char *const *extraArguments;  ///< more arguments for the composition (borrowed), or null
    int extraArgumentCount;
    /// The telemetry kinds to receive (borrowed; each a kind or a prefix of kinds, as
    /// "event" for "eventFinished" and "eventDropped"), or null for every kind. The
    /// composition builds no message of a kind nobody receives.
    const char *const *telemetryKinds;
    int telemetryKindCount;
} ZemRunnerOptions;

/// Starts `executable` and waits until it answers on both channels. Returns null, having
/// logged why, when it cannot be started or does not answer in time (the process is then
/// killed). `options` may be null (defaults).
ZemRunner *ZemRunner_start(const char *executable, const ZemRunnerOptions *options);

/// Stops the composition if it still runs (killing it when it does not end in time), then
/// closes the channels and removes the private folder. Null-tolerant.
void ZemRunner_free(ZemRunner *runner);

/// The composition's process id.
pid_t ZemRunner_getPid(ZemRunner *runner);

/// Sends one raw request (a JSON text) and answers the reply text, or null on time-out.
char *ZemRunner_request(ZemRunner *runner, const char *requestText);

// ---- control ----

/// Each answers whether the composition replied {"ok":true}.
bool ZemRunner_pause(ZemRunner *runner);
bool ZemRunner_unpause(ZemRunner *runner);
bool ZemRunner_setPublishedInputPortValue(ZemRunner *runner, const char *name, const char *value);
bool ZemRunner_firePublishedInputPortEvent(ZemRunner *runner, const char *const *names, unsigned int count);
/// Sets the published input `name` to `value` and fires the published inputs `names`, sending
/// both requests before awaiting either reply (one round trip instead of two). The fire is
/// sent whatever the set's reply: answers whether both replied {"ok":true}.
bool ZemRunner_setPublishedInputPortValueAndFire(ZemRunner *runner, const char *name, const char *value,
                                                 const char *const *names, unsigned int count);
/// Reads the published output `outputName` (as `ZemRunner_getPublishedOutputPortValue`) and
/// sets and fires the published inputs (as `ZemRunner_setPublishedInputPortValueAndFire`),
/// sending the three requests together. The composition answers them in order, so the value
/// read is the output as it stood before this set and fire: a player reads the frame of the
/// event it fired before while the composition renders the next one, one round trip for both.
/// Answers the value, a new heap text the caller frees with `free`, or null for an unknown
/// name, a null value or no answer. `fired` (may be null) gets whether the set and the fire
/// both replied {"ok":true}.
char *ZemRunner_getPublishedOutputPortValueThenSetAndFire(ZemRunner *runner, const char *outputName, int serialization,
                                                          const char *name, const char *value, const char *const *names,
                                                          unsigned int count, bool *fired);
bool ZemRunner_setInputPortValue(ZemRunner *runner, const char *portIdentifier, const char *value);
/// Asks for port summaries in telemetry ("*" for every port), or stops asking.
bool ZemRunner_subscribePortData(ZemRunner *runner, const char *portIdentifier, bool subscribe);
/// Whether the composition reports itself paused; false also when it does not answer.
bool ZemRunner_isPaused(ZemRunner *runner);

/// A published port's value (serialization 0 summary, 1 text, 2 interprocess), or null for
/// an unknown name, a null value or no answer.
char *ZemRunner_getPublishedInputPortValue(ZemRunner *runner, const char *name, int serialization);
char *ZemRunner_getPublishedOutputPortValue(ZemRunner *runner, const char *name, int serialization);
/// The published ports as JSON {"inputs":[{"name","type","details"}...],"outputs":[...]}.
char *ZemRunner_getPublishedPorts(ZemRunner *runner);

/// Asks the composition to stop and waits for its process to end. Answers true when it
/// ended by itself in time; `exitStatus` (may be null) then gets its exit status (128 plus
/// the signal number when a signal ended it). A composition that does not end in time is
/// killed and false is answered.
bool ZemRunner_stop(ZemRunner *runner, int *exitStatus);

/// Waits up to `timeoutSeconds` for the process to end by itself; as `ZemRunner_stop`.
bool ZemRunner_waitForExit(ZemRunner *runner, double timeoutSeconds, int *exitStatus);

// ---- telemetry ----

/// Receives the next telemetry message, waiting up to `timeoutSeconds`. On success gives its
/// kind and JSON body (new heap texts) and answers true.
bool ZemRunner_receiveTelemetry(ZemRunner *runner, double timeoutSeconds, char **kind, char **body);
/// Stops receiving telemetry of `kind` (as given in `ZemRunnerOptions.telemetryKinds`): the
/// composition builds no more of it once it has heard, and messages already on their way
/// may still arrive.
void ZemRunner_stopReceivingTelemetry(ZemRunner *runner, const char *kind);
/// Receives messages until one of `kind` arrives (the others are dropped); gives its body
/// (may be null) and answers true, or false after `timeoutSeconds`.
bool ZemRunner_waitForTelemetry(ZemRunner *runner, const char *kind, double timeoutSeconds, char **body);

#ifdef __cplusplus
}
#endif
