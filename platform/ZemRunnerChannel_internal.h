// The composition side of the runner channel: a ZeroMQ REP socket for control (behind a gate
// that bounds its connections, platform/ZemConnectionGate_internal.h) and an XPUB
// socket for telemetry, bound at local ipc addresses. Used by the runtime state only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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

    /// Sends what is queued, ends the publisher thread and closes both sockets (their files
    /// are removed). Later `publish` calls do nothing. Idempotent; not concurrent with the
    /// control functions.
    void close();

    /// The control socket, for zmq_poll. From construction on it belongs to the one thread
    /// that calls the three control functions below.
    void *controlSocket() const { return control_; }
    /// Reads one whole request (all its frames). Answers false when nothing could be read.
    /// `frames` tells how many frames the request had; `text` holds the first.
    bool receiveRequest(std::string &text, int &frames);
    /// Sends the reply to the request last received.
    void sendReply(const std::string &text);

    /// Queues one telemetry message; the publisher thread sends it. Any thread.
    void publish(std::string kind, std::string body);
    /// As `publish`, and returns once the publisher thread has sent the message and taken in
    /// the subscriptions that had arrived by then (or after a few seconds, or at once when
    /// the channel is stopping). A ping's pong goes this way: a subscriber that has seen its
    /// pong is then known to `wants` before the ping's reply leaves.
    void publishAndWait(std::string kind, std::string body);
    /// Whether a subscriber's subscription covers telemetry of this kind (a subscription
    /// covers the kinds it is a prefix of; "" covers every kind). Messages nobody wants need
    /// not be built. Any thread; cheap.
    bool wants(const char *kind) const;
    /// Sends what is queued and ends the publisher thread. Idempotent.
    void stopPublisher();

private:
    /// Queues one message and wakes the publisher when the queue was empty. Answers the
    /// message's number in the queue, or 0 when nothing was queued (no telemetry, stopping).
    uint64_t enqueue(std::string kind, std::string body);
    void publisherLoop();
    // Takes in the subscription notices waiting on the telemetry socket. Publisher thread.
    void readSubscriptions();

    void *context_ = nullptr;
    void *control_ = nullptr;
    void *telemetry_ = nullptr;
    bool hasControl_ = false, hasTelemetry_ = false;
    std::string controlPath_, telemetryPath_;  // socket files to remove at the end
    std::unique_ptr<ConnectionGate> gate_;     // listens at the control address

    std::mutex mutex_;
    std::condition_variable sent_;
    std::deque<std::pair<std::string, std::string>> queue_;
    uint64_t queuedCount_ = 0;  // messages ever queued
    uint64_t sentCount_ = 0;    // of those, sent (and the subscriptions read after them)
    bool stopping_ = false;
    int wakeFd_ = -1;  // an eventfd the publisher thread polls beside the telemetry socket
    std::thread publisher_;

    std::set<std::string> topics_;          // the subscribed prefixes; publisher thread only
    std::atomic<uint32_t> wantedKinds_{0};  // one bit per known kind, from `topics_`
    std::atomic<bool> anyTopic_{false};     // some subscription exists (for unknown kinds)
};

}  // namespace zem::internal
