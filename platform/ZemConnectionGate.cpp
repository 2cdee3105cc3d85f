#include "platform/ZemConnectionGate_internal.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeState_internal.h"

namespace zem::internal {

namespace {

constexpr size_t chunkBytes = 64 * 1024;

struct Pair;

// What an epoll event of a relayed connection points at: one side of one pair.
struct End {
    Pair *pair;
    int side;
};

// One relayed connection: side 0 is the peer, side 1 the transport's inner socket.
struct Pair {
    int fd[2] = {-1, -1};
    std::vector<char> pending[2];  // read from side i and not yet written to the other side
    size_t written[2] = {0, 0};
    End ends[2];
    uint32_t interest[2] = {0, 0};
    bool ended[2] = {false, false};  // side i's stream has ended (or failed): it is no longer watched
};

// How long a stopping gate goes on passing on what its connections still carry (the
// transport's last replies) before it closes them.
constexpr auto drainTime = std::chrono::milliseconds(500);

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(address.sun_path)));
    address.sun_path[sizeof(address.sun_path) - 1] = 0;
    return address;
}

// Writes what side `from` sent to the other side; false when that side has failed.
bool flush(Pair *p, int from)
{
    std::vector<char> &b = p->pending[from];
    while (p->written[from] < b.size()) {
        ssize_t n = send(p->fd[1 - from], b.data() + p->written[from], b.size() - p->written[from], MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        p->written[from] += static_cast<size_t>(n);
    }
    b.clear();
    p->written[from] = 0;
    return true;
}

// Reads what side `side` sent and passes it on: one chunk of a live side (whose earlier bytes
// are all written), or, once it has hung up (`whole`), everything left in it, after what is
// still pending. The side is marked ended at the end of its stream or on a failure. False
// when the other side cannot be written.
bool pump(Pair *p, int side, bool whole)
{
    std::vector<char> &b = p->pending[side];
    for (;;) {
        const size_t had = b.size();
        b.resize(had + chunkBytes);
        ssize_t n;
        do
            n = read(p->fd[side], b.data() + had, chunkBytes);
        while (n < 0 && errno == EINTR);
        b.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;  // all read for now
        if (n <= 0) {
            p->ended[side] = true;
            break;
        }
        if (!whole)
            break;  // a live side is read one chunk at a time, as the other side takes it
    }
    return flush(p, side);
}

// Whether a pair has nothing left to do: a side has ended and what it sent is passed on
// (or cannot be, because the other side has ended too).
bool isFinished(const Pair *p)
{
    for (int side = 0; side < 2; ++side)
        if (p->ended[side] && (p->pending[side].empty() || p->ended[1 - side]))
            return true;
    return false;
}

}  // namespace

ConnectionGate::ConnectionGate(const std::string &publicPath, const std::string &innerPath, size_t limit,
                               const char *role)
    : publicPath_(publicPath), innerPath_(innerPath), role_(role ? role : ""), limit_(limit)
{
    auto fail = [&](const char *what) {
        std::string text =
            "the " + role_ + " socket '" + publicPath_ + "' could not be " + what + ": " + strerror(errno);
        for (int *fd : {&listenFd_, &stopFd_, &epollFd_})
            if (*fd >= 0)
                ::close(*fd), *fd = -1;
        throw ZemException(text);
    };
    if (publicPath.size() >= sizeof(sockaddr_un::sun_path)) {
        errno = ENAMETOOLONG;
        fail("made");
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        fail("made");
    sockaddr_un address = addressOf(publicPath);
    unlink(publicPath.c_str());  // absent, or a socket file nobody answers at (checked by the caller)
    // Owner-only from the start, and made so again in case the file system ignored the mask.
    mode_t previousMask = umask(S_IRWXG | S_IRWXO);
    int bound = bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    umask(previousMask);
    if (bound != 0)
        fail("bound");
    if (chmod(publicPath.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listenFd_, SOMAXCONN) != 0) {
        int saved = errno;
        unlink(publicPath.c_str());
        errno = saved;
        fail("opened");
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listening{EPOLLIN, {.ptr = &listenFd_}}, stopping{EPOLLIN, {.ptr = &stopFd_}};
    if (stopFd_ < 0 || epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listening) != 0 ||
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, stopFd_, &stopping) != 0) {
        int saved = errno;
        unlink(publicPath.c_str());
        errno = saved;
        fail("watched");
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        unlink(publicPath.c_str());
        errno = e.code().value();
        fail("served");
    }
}

ConnectionGate::~ConnectionGate()
{
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof(one)) < 0)
        ZemUserLog("The %s socket's relay could not be told to stop: %s", role_.c_str(), strerror(errno));
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listenFd_, stopFd_, epollFd_})
        ::close(fd);
    unlink(publicPath_.c_str());
}

void ConnectionGate::run()
{
    std::unordered_set<Pair *> pairs;
    // A descriptor kept in reserve: when the process runs out, it is given up for a moment to
    // take the waiting connection off the listener and close it, so the listener does not stay
    // readable for ever.
    int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool refusing = false, passOnFailureLogged = false;
    size_t refused = 0;
    const sockaddr_un inner = addressOf(innerPath_);

    auto watch = [&](Pair *p) {
        for (int side = 0; side < 2; ++side) {
            if (p->ended[side]) {
                // An ended side would report its hang-up for ever: it is no longer watched.
                if (p->interest[side] != 0)
                    epoll_ctl(epollFd_, EPOLL_CTL_DEL, p->fd[side], nullptr);
                p->interest[side] = 0;
                continue;
            }
            // Read more from a side only once what it sent has been written on.
            uint32_t want = (p->pending[side].empty() ? EPOLLIN : 0u) | (p->pending[1 - side].empty() ? 0u : EPOLLOUT);
            if (want == p->interest[side])
                continue;
            epoll_event e{want, {.ptr = &p->ends[side]}};
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, p->fd[side], &e);
            p->interest[side] = want;
        }
    };
    auto closePair = [&](Pair *p) {
        for (int side = 0; side < 2; ++side) {
            if (p->interest[side] != 0)
                epoll_ctl(epollFd_, EPOLL_CTL_DEL, p->fd[side], nullptr);
            ::close(p->fd[side]);
        }
        pairs.erase(p);
        delete p;
        count_--;
        if (refusing && count_.load() < limit_) {
            refusing = false;
            ZemUserLog("The %s socket takes new connections again (%zu were refused).", role_.c_str(), refused);
            refused = 0;
        }
    };
    auto acceptAll = [&] {
        for (;;) {
            int c = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if ((errno == EMFILE || errno == ENFILE) && spare >= 0) {
                    ::close(spare);
                    int dropped = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (dropped >= 0)
                        ::close(dropped), ++refused;
                    spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
                    continue;
                }
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no spare: no busy loop
                return;
            }
            if (count_.load() >= limit_) {
                ::close(c);
                ++refused;
                if (!refusing) {
                    refusing = true;
                    ZemUserLog("The %s socket refuses new connections: it has %zu, the most it takes.", role_.c_str(),
                               limit_);
                }
                continue;
            }
            int z = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (z < 0 || connect(z, reinterpret_cast<const sockaddr *>(&inner), sizeof(inner)) != 0) {
                if (!passOnFailureLogged)
                    ZemUserLog("The %s socket could not pass a connection on: %s", role_.c_str(), strerror(errno));
                passOnFailureLogged = true;
                if (z >= 0)
                    ::close(z);
                ::close(c);
                continue;
            }
            passOnFailureLogged = false;
            auto *p = new Pair;
            p->fd[0] = c;
            p->fd[1] = z;
            for (int side = 0; side < 2; ++side) {
                p->ends[side] = End{p, side};
                p->interest[side] = EPOLLIN;
                epoll_event e{EPOLLIN, {.ptr = &p->ends[side]}};
                epoll_ctl(epollFd_, EPOLL_CTL_ADD, p->fd[side], &e);
            }
            pairs.insert(p);
            count_++;
        }
    };

    epoll_event events[64];
    bool stopping = false;
    std::chrono::steady_clock::time_point stopBy;
    for (;;) {
        int timeout = -1;
        if (stopping) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(stopBy - std::chrono::steady_clock::now());
            if (pairs.empty() || left.count() <= 0)
                break;
            timeout = static_cast<int>(left.count()) + 1;
        }
        int n = epoll_wait(epollFd_, events, 64, timeout);
        if (n < 0) {
            if (errno != EINTR) {
                ZemUserLog("The %s socket's relay cannot wait: %s", role_.c_str(), strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::unordered_set<Pair *> finished;
        for (int i = 0; i < n; ++i) {
            void *what = events[i].data.ptr;
            if (what == &stopFd_) {
                // No new connection is taken; what the others still carry is passed on for a
                // moment (the transport, closed first, has sent its last replies).
                if (!stopping) {
                    stopping = true;
                    stopBy = std::chrono::steady_clock::now() + drainTime;
                    epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                    epoll_ctl(epollFd_, EPOLL_CTL_DEL, stopFd_, nullptr);
                }
                continue;
            }
            if (what == &listenFd_) {
                if (!stopping)
                    acceptAll();
                continue;
            }
            End *end = static_cast<End *>(what);
            Pair *p = end->pair;
            if (finished.count(p))
                continue;
            const uint32_t got = events[i].events;
            bool ok = true;
            if (got & EPOLLOUT)
                ok = flush(p, 1 - end->side);
            if (ok && (got & (EPOLLHUP | EPOLLERR)))
                ok = pump(p, end->side, true);  // it sends no more: what it sent is read whole
            else if (ok && (got & EPOLLIN) && p->pending[end->side].empty())
                ok = pump(p, end->side, false);
            if (!ok || isFinished(p))
                finished.insert(p);
            else
                watch(p);
        }
        for (Pair *p : finished)
            closePair(p);
    }
    while (!pairs.empty())
        closePair(*pairs.begin());
    if (spare >= 0)
        ::close(spare);
}

}  // namespace zem::internal
