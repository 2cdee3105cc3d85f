#include "platform/ZemRunnerChannel.h"
#include "platform/ZemConnectionGate_internal.h"
#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemRuntimeState_internal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/eventfd.h>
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

RunnerChannel::RunnerChannel(const char *controlAddress, const char *telemetryAddress)
{
    bool wantControl = controlAddress && *controlAddress;
    bool wantTelemetry = telemetryAddress && *telemetryAddress;
    if (!wantControl && !wantTelemetry)
        return;
    context_ = zmq_ctx_new();
    if (!context_)
        throw ZemException("the message transport could not be started: " + zmqError());
    try {
        if (wantControl) {
            control_ = zmq_socket(context_, ZMQ_REP);
            // A request over the cap is still taken in, so that it gets an error reply; the
            // transport drops only a peer whose message is far past it (memory, not protocol).
            int64_t maximum = 4 * int64_t(ZEM_RUNNER_MAX_MESSAGE_BYTES);
            zmq_setsockopt(control_, ZMQ_MAXMSGSIZE, &maximum, sizeof(maximum));
            setIntOption(control_, ZMQ_LINGER, 200);
            // The transport takes every connection it is offered: the gate listens at the
            // control address and passes at most `controlConnectionLimit` connections on to
            // the transport's socket beside it.
            std::string path = freeIpcPath("control", controlAddress), inner = path + controlInnerSuffix;
            if (inner.size() >= sizeof(sockaddr_un::sun_path))
                throw ZemException(std::string("bad control address '") + controlAddress +
                                   "': the ipc path is too long for the control socket (at most " +
                                   std::to_string(sizeof(sockaddr_un::sun_path) - sizeof(controlInnerSuffix)) +
                                   " bytes)");
            controlPath_ = bindPrivately(control_, "control", ("ipc://" + inner).c_str());
            gate_ = std::make_unique<ConnectionGate>(path, inner, controlConnectionLimit, "control");
        }
        if (wantTelemetry) {
            // XPUB: the subscriptions arrive as messages, so that telemetry nobody
            // subscribed to is never built.
            telemetry_ = zmq_socket(context_, ZMQ_XPUB);
            setIntOption(telemetry_, ZMQ_SNDHWM, 100000);
            setIntOption(telemetry_, ZMQ_LINGER, 500);
            telemetryPath_ = bindPrivately(telemetry_, "telemetry", telemetryAddress);
        }
        if (telemetry_) {
            wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd_ < 0)
                throw ZemException(std::string("the telemetry publisher could not be started: ") + strerror(errno));
        }
    } catch (...) {
        gate_.reset();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
        if (control_)
            zmq_close(control_);
        if (telemetry_)
            zmq_close(telemetry_);
        zmq_ctx_term(context_);
        if (!controlPath_.empty())
            unlink(controlPath_.c_str());
        throw;
    }
    hasControl_ = control_ != nullptr;
    hasTelemetry_ = telemetry_ != nullptr;
    if (telemetry_)
        watcher_ = std::thread([this] { watchSubscriptions(); });
}

RunnerChannel::~RunnerChannel()
{
    close();
}

void RunnerChannel::close()
{
    stopPublisher();
    if (control_)
        zmq_close(control_);
    if (telemetry_)
        zmq_close(telemetry_);
    if (context_)
        zmq_ctx_term(context_);  // the last replies are written out (or given up) by now
    gate_.reset();               // passes them on, then closes every connection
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
}

bool RunnerChannel::receiveRequest(std::string &text, int &frames)
{
    frames = 0;
    text.clear();
    for (;;) {
        zmq_msg_t message;
        zmq_msg_init(&message);
        if (zmq_msg_recv(&message, control_, ZMQ_DONTWAIT) < 0) {
            zmq_msg_close(&message);
            return frames > 0;
        }
        if (frames++ == 0)
            text.assign(static_cast<const char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
        bool more = zmq_msg_more(&message);
        zmq_msg_close(&message);
        if (!more)
            return true;
    }
}

void RunnerChannel::sendReply(const std::string &text)
{
    if (zmq_send(control_, text.data(), text.size(), 0) < 0)
        ZemUserLog("The reply to the runner could not be sent: %s", zmqError().c_str());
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

void RunnerChannel::watchSubscriptions()
{
    int socketFd = -1;
    size_t size = sizeof(socketFd);
    if (zmq_getsockopt(telemetry_, ZMQ_FD, &socketFd, &size) != 0) {
        ZemUserLog("The telemetry socket's subscriptions cannot be watched: %s", zmqError().c_str());
        return;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            readSubscriptions();
        }
        // The socket's descriptor becomes readable when the socket has new work (a notice);
        // the wake descriptor when the channel stops.
        pollfd items[2] = {{socketFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(items, 2, -1) < 0 && errno != EINTR) {
            ZemUserLog("The telemetry socket's watcher stops: %s", strerror(errno));
            return;
        }
    }
}

}  // namespace zem::internal
