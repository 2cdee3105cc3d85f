// The composition side of the runner channel: a ZeroMQ REP socket for control (behind a gate
// that bounds its connections, platform/ZemConnectionGate_internal.h; the runner itself
// connects to the transport's socket beside it) and an XPUB socket for telemetry, bound at
// local ipc addresses. Used by the runtime state only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace zem::internal {

class ConnectionGate;

/// The most connections the control socket takes at once; more are refused (closed as soon
/// as they are accepted) until fewer remain.
constexpr size_t controlConnectionLimit = 64;
/// The transport's own control socket is the control path with this added (the gate listens
/// at the control path itself).
constexpr const char controlInnerSuffix[] = ".zmq";

/// Checks that `address` is "ipc://" followed by a usable socket path and gives the path.
/// On failure answers false and says why in `error`.
bool parseIpcAddress(const char *address, std::string &path, std::string &error);

/// Whether a socket file at `path` answers a connection (someone is bound there).
bool ipcPathAnswers(const std::string &path);

class RunnerChannel {
public:
    /// Binds the sockets whose addresses are given (either may be null or empty: that side
    /// is then absent). Refuses anything but ipc addresses, a path that exists and is not a
    /// socket, and a socket path that answers (another process is bound there); makes each
    /// socket file owner-only. Throws ZemException with a message that names the address.
    RunnerChannel(const char *controlAddress, const char *telemetryAddress);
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
    /// Reads one whole request (all its frames). Answers false when nothing could be read.
    /// `frames` tells how many frames the request had; `text` holds the first.
    bool receiveRequest(std::string &text, int &frames);
    /// Sends the reply to the request last received.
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
    /// Takes in the subscriptions as they arrive while nobody sends (watcher thread).
    void watchSubscriptions();
    // Takes in the subscription notices waiting on the telemetry socket. With `mutex_` held.
    void readSubscriptions();

    void *context_ = nullptr;
    void *control_ = nullptr;
    void *telemetry_ = nullptr;
    bool hasControl_ = false, hasTelemetry_ = false;
    std::string controlPath_, telemetryPath_;  // socket files to remove at the end
    std::unique_ptr<ConnectionGate> gate_;     // listens at the control address

    std::mutex mutex_;  // the telemetry socket, `topics_` and `stopping_`
    bool stopping_ = false;
    int wakeFd_ = -1;  // an eventfd the watcher thread polls beside the telemetry socket
    std::thread watcher_;

    std::set<std::string> topics_;          // the subscribed prefixes
    std::atomic<uint32_t> wantedKinds_{0};  // one bit per known kind, from `topics_`
    std::atomic<bool> anyTopic_{false};     // some subscription exists (for unknown kinds)
};

}  // namespace zem::internal
