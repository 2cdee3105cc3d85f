#include "platform/ZemRunnerChannel.h"
#include "platform/ZemConnectionGate_internal.h"
#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemRuntimeState_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zmq.h>

#include "platform/ZemHeap.h"

namespace zem::internal {

namespace {

constexpr const char ipcScheme[] = "ipc://";

std::string zmqError()
{
    return zmq_strerror(zmq_errno());
}

// The telemetry kinds, one bit each in the wanted set.
constexpr const char *knownKinds[] = {
    ZEM_RUNNER_TELEMETRY_PONG,
    ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_STARTED,
    ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_FINISHED,
    ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED,
    ZEM_RUNNER_TELEMETRY_OUTPUT_PORTS_UPDATED,
    ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED,
    ZEM_RUNNER_TELEMETRY_EVENT_FINISHED,
    ZEM_RUNNER_TELEMETRY_EVENT_DROPPED,
};
static_assert(std::size(knownKinds) <= 32);

}  // namespace

bool parseIpcAddress(const char *address, std::string &path, std::string &error)
{
    if (!address || strncmp(address, ipcScheme, sizeof(ipcScheme) - 1) != 0) {
        error = "only local ipc:// addresses are accepted";
        return false;
    }
    path = address + sizeof(ipcScheme) - 1;
    if (path.empty() || path[0] != '/') {
        error = "the ipc path must be absolute";
        return false;
    }
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "the ipc path is too long for a socket (at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                " bytes)";
        return false;
    }
    return true;
}

bool ipcPathAnswers(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int result = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    // A full backlog (EAGAIN) also means someone listens there.
    bool answers = result == 0 || errno == EAGAIN;
    close(fd);
    return answers;
}

namespace {

// The path of an ipc address that is free to bind: absent, or a socket file nobody answers
// at (never another process's socket). Throws ZemException naming `role` and the address.
std::string freeIpcPath(const char *role, const char *address)
{
    std::string path, error;
    if (!parseIpcAddress(address, path, error))
        throw ZemException(std::string("bad ") + role + " address '" + address + "': " + error);
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw ZemException(std::string("bad ") + role + " address '" + address +
                               "': the path exists and is not a socket");
        if (ipcPathAnswers(path))
            throw ZemException(std::string("bad ") + role + " address '" + address +
                               "': another process is already bound there");
    }
    return path;
}

// Binds `socket` at `address` after the checks that keep it private and refuse to take over
// another process's socket. Throws ZemException naming `role` and the address.
std::string bindPrivately(void *socket, const char *role, const char *address)
{
    std::string path = freeIpcPath(role, address);
    // The socket file is made owner-only from the start (the bind happens on this thread),
    // and made so again below in case the file system ignored the mask.
    mode_t previousMask = umask(S_IRWXG | S_IRWXO);
    int bound = zmq_bind(socket, address);
    umask(previousMask);
    if (bound != 0)
        throw ZemException(std::string("the ") + role + " address '" + address + "' could not be bound: " + zmqError());
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)
        throw ZemException(std::string("the ") + role + " socket '" + path +
                           "' could not be made owner-only: " + strerror(errno));
    return path;
}

void setIntOption(void *socket, int option, int value)
{
    zmq_setsockopt(socket, option, &value, sizeof(value));
}

}  // namespace

size_t connectionLimit(size_t most, unsigned long long descriptorLimit)
{
    const unsigned long long each = descriptorLimit / 2 / 3 / 2;
    return static_cast<size_t>(std::max(1ull, std::min<unsigned long long>(most, each)));
}

namespace {

// Claims `path` for this process: an exclusive lock on the file beside it, held (by the
// descriptor answered) until the channel closes. The lock, not the check of the path, decides
// between compositions started on one path at once: only the holder checks, unlinks and binds
// there, so a composition that loses touches none of the winner's files. A lock file that its
// holder removed while this one waited for it is not the path's any more: it is tried again.
int claimPath(const char *role, const char *address, const std::string &path)
{
    const std::string lockPath = path + lockSuffix;
    for (;;) {
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw ZemException(std::string("the ") + role + " address '" + address + "' could not be claimed ('" +
                               lockPath + "'): " + strerror(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw ZemException(std::string("bad ") + role + " address '" + address +
                                   "': another composition already uses it");
            throw ZemException(std::string("the ") + role + " address '" + address + "' could not be claimed ('" +
                               lockPath + "'): " + strerror(error));
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

// Lets the transport's own socket take connections from this process (its gates) and from
// the runner only: any other peer is closed as soon as it is accepted, before it holds
// anything, so that no flood reaches past the gates.
void admitOnly(void *socket, pid_t runnerPid)
{
    for (pid_t pid : {getpid(), runnerPid})
        if (pid > 0 && zmq_setsockopt(socket, ZMQ_IPC_FILTER_PID, &pid, sizeof(pid)) != 0)
            throw ZemException("the transport cannot tell its peers apart: " + zmqError());
}

}  // namespace

RunnerChannel::RunnerChannel(const char *controlAddress, const char *telemetryAddress, pid_t runnerPid)
{
    bool wantControl = controlAddress && *controlAddress;
    bool wantTelemetry = telemetryAddress && *telemetryAddress;
    if (!wantControl && !wantTelemetry)
        return;
    rlimit descriptors{};
    const unsigned long long descriptorLimit =
        getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY ? descriptors.rlim_cur
                                                                                              : 1ull << 20;
    context_ = zmq_ctx_new();
    if (!context_)
        throw ZemException("the message transport could not be started: " + zmqError());
    // The path of `address` claimed and checked, and its inner socket's path, which must fit a
    // socket address too.
    auto claim = [&](const char *role, const char *address, std::string &inner) {
        std::string path, error;
        if (!parseIpcAddress(address, path, error))
            throw ZemException(std::string("bad ") + role + " address '" + address + "': " + error);
        inner = path + innerSocketSuffix;
        if (inner.size() >= sizeof(sockaddr_un::sun_path))
            throw ZemException(std::string("bad ") + role + " address '" + address + "': the ipc path is too long for the " +
                               role + " socket (at most " +
                               std::to_string(sizeof(sockaddr_un::sun_path) - sizeof(innerSocketSuffix)) + " bytes)");
        claims_.emplace_back(claimPath(role, address, path), path + lockSuffix);
        return freeIpcPath(role, address);
    };
    try {
        if (wantControl) {
            // A ROUTER socket, answered as REP answers (the reply in its request's envelope),
            // so that a peer's malformed message is dropped alone and leaves no state behind
            // that would send another peer's reply astray.
            control_ = zmq_socket(context_, ZMQ_ROUTER);
            // A request over the cap is still taken in, so that it gets an error reply; the
            // transport drops only a peer whose message is far past it (memory, not protocol).
            int64_t maximum = 4 * int64_t(ZEM_RUNNER_MAX_MESSAGE_BYTES);
            zmq_setsockopt(control_, ZMQ_MAXMSGSIZE, &maximum, sizeof(maximum));
            setIntOption(control_, ZMQ_LINGER, 200);
            admitOnly(control_, runnerPid);
            // The transport takes every connection it is offered: the gate listens at the
            // control address and passes a bounded number of connections on to the
            // transport's socket beside it.
            std::string inner, path = claim("control", controlAddress, inner);
            controlPath_ = bindPrivately(control_, "control", ("ipc://" + inner).c_str());
            controlGate_ = std::make_unique<ConnectionGate>(
                path, inner, connectionLimit(controlConnectionLimit, descriptorLimit), "control");
        }
        if (wantTelemetry) {
            // XPUB: the subscriptions arrive as messages, so that telemetry nobody
            // subscribed to is never built.
            telemetry_ = zmq_socket(context_, ZMQ_XPUB);
            setIntOption(telemetry_, ZMQ_SNDHWM, 100000);
            setIntOption(telemetry_, ZMQ_LINGER, 500);
            admitOnly(telemetry_, runnerPid);
            std::string inner, path = claim("telemetry", telemetryAddress, inner);
            telemetryPath_ = bindPrivately(telemetry_, "telemetry", ("ipc://" + inner).c_str());
            telemetryGate_ = std::make_unique<ConnectionGate>(
                path, inner, connectionLimit(telemetryConnectionLimit, descriptorLimit), "telemetry");
        }
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            throw ZemException(std::string("the channel's watcher could not be started: ") + strerror(errno));
        // The peers the transport's own sockets close at once are reported to the watcher.
        for (Refusals &refusals : refusals_) {
            void *socket = &refusals == &refusals_[0] ? control_ : telemetry_;
            if (!socket)
                continue;
            const std::string endpoint = "inproc://zem-refused-" + std::to_string(reinterpret_cast<uintptr_t>(socket));
            refusals.monitor = zmq_socket(context_, ZMQ_PAIR);
            if (!refusals.monitor || zmq_socket_monitor(socket, endpoint.c_str(), ZMQ_EVENT_ACCEPT_FAILED) != 0 ||
                zmq_connect(refusals.monitor, endpoint.c_str()) != 0)
                throw ZemException("the transport's refusals cannot be watched: " + zmqError());
        }
        if (telemetry_) {
            size_t size = sizeof(telemetryFd_);
            if (zmq_getsockopt(telemetry_, ZMQ_FD, &telemetryFd_, &size) != 0)
                throw ZemException("the telemetry socket's subscriptions cannot be watched: " + zmqError());
        }
    } catch (...) {
        controlGate_.reset();
        telemetryGate_.reset();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
        closeMonitors();
        if (control_)
            zmq_close(control_);
        if (telemetry_)
            zmq_close(telemetry_);
        control_ = telemetry_ = nullptr;
        zmq_ctx_term(context_);
        context_ = nullptr;
        for (std::string *path : {&controlPath_, &telemetryPath_})
            if (!path->empty())
                unlink(path->c_str());
        releaseClaims();
        throw;
    }
    hasControl_ = control_ != nullptr;
    hasTelemetry_ = telemetry_ != nullptr;
    watcher_ = std::thread([this] { watch(); });
}

RunnerChannel::~RunnerChannel()
{
    close();
}

void RunnerChannel::closeMonitors()
{
    for (Refusals &refusals : refusals_) {
        if (refusals.monitor)
            zmq_close(refusals.monitor);
        refusals.monitor = nullptr;
    }
}

void RunnerChannel::close()
{
    stopPublisher();
    closeMonitors();
    if (control_)
        zmq_close(control_);
    if (telemetry_)
        zmq_close(telemetry_);
    if (context_)
        zmq_ctx_term(context_);  // the last replies are written out (or given up) by now
    controlGate_.reset();        // passes them on, then closes every connection
    telemetryGate_.reset();
    control_ = telemetry_ = context_ = nullptr;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
    wantedKinds_ = 0;
    anyTopic_ = false;
    for (std::string *path : {&controlPath_, &telemetryPath_}) {
        if (!path->empty())
            unlink(path->c_str());
        path->clear();
    }
    releaseClaims();
}

void RunnerChannel::releaseClaims()
{
    // Removed while still locked: a composition waiting for the lock then finds that the file
    // it locked is no longer the path's and claims the path afresh.
    for (auto &[fd, lockPath] : claims_) {
        unlink(lockPath.c_str());
        ::close(fd);
    }
    claims_.clear();
}

bool RunnerChannel::receiveRequest(std::string &text, int &frames)
{
    for (;;) {
        frames = 0;
        text.clear();
        envelope_.clear();
        // The peer's id, the envelope up to its empty frame, then the request's frames.
        bool inEnvelope = true, read = false;
        for (bool more = true; more;) {
            zmq_msg_t message;
            zmq_msg_init(&message);
            if (zmq_msg_recv(&message, control_, read ? 0 : ZMQ_DONTWAIT) < 0) {
                zmq_msg_close(&message);
                if (!read)
                    return false;  // nothing waiting
                break;             // (the rest of a message is always there with its first frame)
            }
            read = true;
            const auto *data = static_cast<const char *>(zmq_msg_data(&message));
            const size_t size = zmq_msg_size(&message);
            more = zmq_msg_more(&message);
            if (inEnvelope) {
                envelope_.emplace_back(data, size);
                inEnvelope = envelope_.size() == 1 || size != 0;
            } else if (frames++ == 0) {
                text.assign(data, size);
            }
            zmq_msg_close(&message);
        }
        if (!inEnvelope && frames > 0)
            return true;
        // No envelope, or nothing after it: no request to answer; the next one is read.
    }
}

void RunnerChannel::sendReply(const std::string &text)
{
    bool sent = !envelope_.empty();
    for (const std::string &frame : envelope_)
        sent = sent && zmq_send(control_, frame.data(), frame.size(), ZMQ_SNDMORE) >= 0;
    // The last frame always goes, so that the next reply starts with its own peer's id.
    if (zmq_send(control_, text.data(), text.size(), 0) < 0 || !sent)
        ZemUserLog("The reply to the runner could not be sent: %s", zmqError().c_str());
    envelope_.clear();
}

bool RunnerChannel::send(const std::string &kind, const std::string &body)
{
    if (!hasTelemetry_)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return false;
    // Sent on the caller's thread: the transport's own thread takes it from here, with no
    // hand-over to another thread of ours first. The socket never blocks a send (a
    // subscriber that is far behind loses messages past its high-water mark).
    zmq_send(telemetry_, kind.data(), kind.size(), ZMQ_SNDMORE);
    zmq_send(telemetry_, body.data(), body.size(), 0);
    // The send may have taken in subscription notices (and used up the socket's readiness
    // signal the watcher waits on): they are read now.
    readSubscriptions();
    return true;
}

void RunnerChannel::publish(std::string kind, std::string body)
{
    send(kind, body);
}

void RunnerChannel::publishAndWait(std::string kind, std::string body)
{
    send(kind, body);
}

bool RunnerChannel::wants(const char *kind) const
{
    const uint32_t wanted = wantedKinds_.load(std::memory_order_acquire);
    if (wanted == 0 || !kind)
        return false;
    for (size_t i = 0; i < std::size(knownKinds); ++i)
        if (strcmp(kind, knownKinds[i]) == 0)
            return (wanted >> i) & 1;
    return anyTopic_.load(std::memory_order_acquire);
}

void RunnerChannel::stopPublisher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof(one));
    }
    if (watcher_.joinable())
        watcher_.join();
}

void RunnerChannel::readSubscriptions()
{
    bool changed = false;
    for (;;) {
        zmq_msg_t message;
        zmq_msg_init(&message);
        if (zmq_msg_recv(&message, telemetry_, ZMQ_DONTWAIT) < 0) {
            zmq_msg_close(&message);
            // The socket's pending work is done (the socket may put off some of it after a
            // receive) so that its readiness signal stands for new notices only.
            int events = 0;
            size_t size = sizeof(events);
            if (zmq_getsockopt(telemetry_, ZMQ_EVENTS, &events, &size) == 0 && (events & ZMQ_POLLIN))
                continue;
            break;
        }
        // A notice is one frame: 1 (subscribe) or 0 (the last subscriber of the prefix has
        // gone), then the prefix.
        const auto *data = static_cast<const char *>(zmq_msg_data(&message));
        const size_t size = zmq_msg_size(&message);
        if (size >= 1 && (data[0] == 0 || data[0] == 1) && !zmq_msg_more(&message)) {
            std::string topic(data + 1, size - 1);
            if (data[0] == 1)
                topics_.insert(std::move(topic));
            else
                topics_.erase(topic);
            changed = true;
        }
        zmq_msg_close(&message);
    }
    if (!changed)
        return;
    uint32_t wanted = 0;
    for (size_t i = 0; i < std::size(knownKinds); ++i)
        for (const std::string &topic : topics_)
            if (strlen(knownKinds[i]) >= topic.size() && memcmp(knownKinds[i], topic.data(), topic.size()) == 0) {
                wanted |= uint32_t(1) << i;
                break;
            }
    anyTopic_.store(!topics_.empty(), std::memory_order_release);
    wantedKinds_.store(wanted, std::memory_order_release);
}

void RunnerChannel::watch()
{
    using Clock = std::chrono::steady_clock;
    const char *const roles[] = {"control", "telemetry"};
    // The descriptor was read before this thread started: the telemetry socket itself is
    // touched only under the lock, which other threads hold while they send on it.
    const int socketFd = telemetryFd_;
    for (;;) {
        if (socketFd >= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            readSubscriptions();
        }
        // The telemetry socket's descriptor becomes readable when the socket has new work (a
        // notice), a monitor when the transport has closed a peer, the wake descriptor when
        // the channel stops. A flood of refusals is logged when it starts and when it ends
        // (a second without one).
        zmq_pollitem_t items[4];
        int count = 0, monitorItem[2] = {-1, -1};
        items[count++] = zmq_pollitem_t{nullptr, wakeFd_, ZMQ_POLLIN, 0};
        if (socketFd >= 0)
            items[count++] = zmq_pollitem_t{nullptr, socketFd, ZMQ_POLLIN, 0};
        long timeout = -1;
        for (int i = 0; i < 2; ++i) {
            if (!refusals_[i].monitor)
                continue;
            monitorItem[i] = count;
            items[count++] = zmq_pollitem_t{refusals_[i].monitor, 0, ZMQ_POLLIN, 0};
            if (refusals_[i].count > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(refusals_[i].last +
                                                                                  std::chrono::seconds(1) - Clock::now());
                timeout = std::max<long>(0, std::min<long>(timeout < 0 ? left.count() : timeout, left.count()));
            }
        }
        if (zmq_poll(items, count, timeout) < 0 && zmq_errno() != EINTR) {
            ZemUserLog("The runner channel's watcher stops: %s", zmqError().c_str());
            return;
        }
        if (items[0].revents & ZMQ_POLLIN) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        for (int i = 0; i < 2; ++i) {
            Refusals &refusals = refusals_[i];
            if (monitorItem[i] < 0)
                continue;
            // Each event is two frames: its number and value, then the endpoint.
            zmq_msg_t message;
            zmq_msg_init(&message);
            while (zmq_msg_recv(&message, refusals.monitor, ZMQ_DONTWAIT) >= 0) {
                if (!zmq_msg_more(&message)) {
                    if (refusals.count++ == 0)
                        ZemUserLog("The %s socket's transport refuses connections from processes other than the "
                                   "composition and its runner.",
                                   roles[i]);
                    refusals.last = Clock::now();
                }
            }
            zmq_msg_close(&message);
            if (refusals.count > 0 && Clock::now() - refusals.last >= std::chrono::seconds(1)) {
                ZemUserLog("The %s socket's transport refused %zu connections from other processes.", roles[i],
                           refusals.count);
                refusals.count = 0;
            }
        }
    }
}

}  // namespace zem::internal
