// A listener in front of the control socket that bounds how many connections it takes.
//
// The message transport takes every connection its listener is offered and has no per-socket
// bound, so a flood of local connections would use up the composition's descriptors. The
// gate listens at the public socket path itself, and relays each connection it takes, byte
// for byte, to the transport's own socket at an inner path. While `limit` connections are
// relayed, a new one is closed as soon as it is accepted (refused: its peer reads the end of
// the stream), and the refusals are logged once per flood. One thread relays every
// connection (epoll); nothing is parsed.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace zem::internal {

class ConnectionGate {
public:
    /// Listens at `publicPath` (which must be free: absent, or a socket nobody answers at;
    /// the caller checks) with an owner-only socket file, relaying to `innerPath`. Throws
    /// ZemException naming `role` when it cannot listen.
    ConnectionGate(const std::string &publicPath, const std::string &innerPath, size_t limit, const char *role);
    /// Takes no new connection, passes on for at most half a second what the connections
    /// still carry (close the transport first: its last replies then arrive), closes them,
    /// ends the relay thread and removes the public socket file.
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate &) = delete;
    ConnectionGate &operator=(const ConnectionGate &) = delete;

    /// How many connections are being relayed now.
    size_t connectionCount() const { return count_.load(); }

private:
    void run();

    std::string publicPath_, innerPath_, role_;
    size_t limit_;
    int listenFd_ = -1, stopFd_ = -1, epollFd_ = -1;
    std::atomic<size_t> count_{0};
    std::thread thread_;
};

}  // namespace zem::internal
