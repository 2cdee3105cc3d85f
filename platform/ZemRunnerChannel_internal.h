// The composition side of the runner channel: a ZeroMQ ROUTER socket for control (answered
// as a REP socket answers: each reply goes back in its request's envelope) and an XPUB socket
// for telemetry, bound at local ipc addresses. Each listens at its path with the transport's
// own socket beside it (the path with `innerSocketSuffix` added), behind a gate that bounds
// the connections the path takes (platform/ZemConnectionGate_internal.h). The transport's own
// sockets take connections from this process (the gates) and from the runner only; the
// runner connects to them directly. Used by the runtime state only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace zem::internal {

class ConnectionGate;

/// The most connections the control socket and the telemetry socket each take at once; more
/// are refused (closed as soon as they are accepted) until fewer remain. A low descriptor
/// limit lowers it (`connectionLimit`).
constexpr size_t controlConnectionLimit = 64;
constexpr size_t telemetryConnectionLimit = 64;
/// The transport's own socket behind a path is the path with this added (the gate listens at
/// the path itself).
constexpr const char innerSocketSuffix[] = ".zmq";
/// A channel claims each of its paths for the life of the process with a lock on the file
/// named by the path with this added, before it checks or binds the path.
constexpr const char lockSuffix[] = ".lock";

/// The most connections each of the two gates relays at once under the descriptor limit
/// `descriptorLimit`: every relayed connection holds three descriptors (the peer's, the gate's
/// own to the transport and the transport's), and the two gates together hold at most half
/// the limit, leaving the rest to the composition.
size_t connectionLimit(size_t most, unsigned long long descriptorLimit);

/// Checks that `address` is "ipc://" followed by a usable socket path and gives the path.
/// On failure answers false and says why in `error`.
bool parseIpcAddress(const char *address, std::string &path, std::string &error);

/// Whether a socket file at `path` answers a connection (someone is bound there).
bool ipcPathAnswers(const std::string &path);

class RunnerChannel {
public:
    /// Binds the sockets whose addresses are given (either may be null or empty: that side
    /// is then absent). Claims each path first (its lock file; another composition that holds
    /// it is refused at once and its files are left alone), then refuses anything but ipc
    /// addresses, a path that exists and is not a socket, and a socket path that answers
    /// (another process is bound there); makes each socket file owner-only. The transport's
    /// own sockets take connections from this process and from `runnerPid` (when above 0)
    /// only. Throws ZemException with a message that names the address.
    RunnerChannel(const char *controlAddress, const char *telemetryAddress, pid_t runnerPid = 0);
    /// Closes the channel (see `close`).
    ~RunnerChannel();
    RunnerChannel(const RunnerChannel &) = delete;
    RunnerChannel &operator=(const RunnerChannel &) = delete;

    /// Whether each side was bound (fixed at construction; still answered after `close`).
    bool hasControl() const { return hasControl_; }
    bool hasTelemetry() const { return hasTelemetry_; }

    /// Ends the subscription watcher and closes both sockets (their files are removed; what
    /// was sent is still written out for a moment). Later `publish` calls do nothing.
    /// Idempotent; not concurrent with the control functions.
    void close();

    /// The control socket, for zmq_poll. From construction on it belongs to the one thread
    /// that calls the three control functions below.
    void *controlSocket() const { return control_; }
    /// Reads one whole request (all its frames after its envelope). Answers false when
    /// nothing could be read. `frames` tells how many frames the request had; `text` holds
    /// the first. A message with no envelope (no empty frame after its peer's frames) is
    /// dropped and the next one read: it cannot be answered, and it leaves nothing behind
    /// that another peer's reply could trip on.
    bool receiveRequest(std::string &text, int &frames);
    /// Sends the reply to the request last received, in its envelope, to its peer only.
    void sendReply(const std::string &text);

    /// Sends one telemetry message, on the caller's thread (the socket is shared under a
    /// lock; a send never blocks). Any thread; nothing once the channel is stopping.
    void publish(std::string kind, std::string body);
    /// As `publish`, and returns with the subscriptions that had arrived by the send taken
    /// in. A ping's pong goes this way: a subscriber that has seen its pong is then known to
    /// `wants` before the ping's reply leaves.
    void publishAndWait(std::string kind, std::string body);
    /// Whether a subscriber's subscription covers telemetry of this kind (a subscription
    /// covers the kinds it is a prefix of; "" covers every kind). Messages nobody wants need
    /// not be built. Any thread; cheap.
    bool wants(const char *kind) const;
    /// Stops sending and ends the subscription watcher thread. Idempotent.
    void stopPublisher();

private:
    /// Sends one message and takes in the subscription notices the socket holds; false when
    /// there is no telemetry or the channel is stopping.
    bool send(const std::string &kind, const std::string &body);
    /// Takes in the subscriptions as they arrive while nobody sends, and logs the peers the
    /// transport's own sockets refuse (watcher thread).
    void watch();
    // Closes the sockets that report the transport's refusals.
    void closeMonitors();
    // Takes in the subscription notices waiting on the telemetry socket. With `mutex_` held.
    void readSubscriptions();
    // Removes the lock files of the paths this channel claimed and gives up their locks.
    void releaseClaims();

    void *context_ = nullptr;
    void *control_ = nullptr;
    void *telemetry_ = nullptr;
    bool hasControl_ = false, hasTelemetry_ = false;
    std::string controlPath_, telemetryPath_;  // the transport's socket files, removed at the end
    std::unique_ptr<ConnectionGate> controlGate_, telemetryGate_;  // listen at the two addresses
    std::vector<std::pair<int, std::string>> claims_;  // the held lock files, removed at the end
    std::vector<std::string> envelope_;                // the last request's, its peer's id first

    std::mutex mutex_;  // the telemetry socket, `topics_` and `stopping_`
    bool stopping_ = false;
    int wakeFd_ = -1;  // an eventfd the watcher thread polls beside the sockets it watches
    // The telemetry socket's readiness descriptor, read before the watcher starts (the socket
    // is then used by no other thread).
    int telemetryFd_ = -1;
    std::thread watcher_;
    // What the watcher learns of the peers the transport's own control and telemetry sockets
    // closed as soon as they were accepted (their monitors are the watcher's own).
    struct Refusals {
        void *monitor = nullptr;
        size_t count = 0;  // in the flood under way
        std::chrono::steady_clock::time_point last;
    };
    Refusals refusals_[2];

    std::set<std::string> topics_;          // the subscribed prefixes
    std::atomic<uint32_t> wantedKinds_{0};  // one bit per known kind, from `topics_`
    std::atomic<bool> anyTopic_{false};     // some subscription exists (for unknown kinds)
};

}  // namespace zem::internal
