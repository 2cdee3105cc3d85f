#include "platform/ZemRunnerChannel.h"
#include "platform/ZemConnectionGate_internal.h"
#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemRuntimeState_internal.h"

#include <cerrno>
#include <cstring>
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
            telemetry_ = zmq_socket(context_, ZMQ_PUB);
            setIntOption(telemetry_, ZMQ_SNDHWM, 100000);
            setIntOption(telemetry_, ZMQ_LINGER, 500);
            telemetryPath_ = bindPrivately(telemetry_, "telemetry", telemetryAddress);
        }
    } catch (...) {
        gate_.reset();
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
        publisher_ = std::thread([this] { publisherLoop(); });
}

RunnerChannel::~RunnerChannel()
{
    close();
}

void RunnerChannel::close()
{
    stopPublisher();
    gate_.reset();  // no connection is passed on from here
    if (control_)
        zmq_close(control_);
    if (telemetry_)
        zmq_close(telemetry_);
    if (context_)
        zmq_ctx_term(context_);
    control_ = telemetry_ = context_ = nullptr;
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

void RunnerChannel::publish(std::string kind, std::string body)
{
    if (!hasTelemetry_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        queue_.emplace_back(std::move(kind), std::move(body));
    }
    wake_.notify_one();
}

void RunnerChannel::stopPublisher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (publisher_.joinable())
        publisher_.join();
}

void RunnerChannel::publisherLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // stopping, and everything queued has been sent
        auto message = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        zmq_send(telemetry_, message.first.data(), message.first.size(), ZMQ_SNDMORE);
        zmq_send(telemetry_, message.second.data(), message.second.size(), 0);
        lock.lock();
    }
}

}  // namespace zem::internal
