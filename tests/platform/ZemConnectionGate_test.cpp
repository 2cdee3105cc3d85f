// The gate in front of the control socket, against a plain socket of the test's own behind it:
// bytes pass both ways whole, connections over the bound are refused and the bound frees up
// as connections end, and a stopping gate still passes on what the inner side sent last.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZemConnectionGate_internal.h"

namespace {

using namespace std::chrono_literals;
using zem::internal::ConnectionGate;

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    return a;
}

int connectTo(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = addressOf(path);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes (false at an earlier end or after 20 s).
bool readAll(int fd, std::string &out, size_t size)
{
    out.clear();
    char buffer[65536];
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 100) < 0)
            return false;
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Whether the gate closed this peer: it reads the end of the stream within `wait`.
bool wasRefused(int fd, std::chrono::milliseconds wait)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return false;
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The inner side: a listener whose connections are served by `serve`, one thread each.
class Inner {
public:
    template <typename Serve>
    Inner(const std::string &path, Serve serve) : path(path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = addressOf(path);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0) << strerror(errno);
        EXPECT_EQ(listen(fd, 128), 0);
        acceptor = std::thread([this, serve] {
            for (;;) {
                int c = accept(fd, nullptr, nullptr);
                if (c < 0)
                    return;
                ++accepted;
                servers.emplace_back([c, serve] {
                    serve(c);
                    close(c);
                });
            }
        });
    }
    ~Inner()
    {
        shutdown(fd, SHUT_RDWR);
        acceptor.join();
        for (std::thread &t : servers)
            t.join();
        close(fd);
        unlink(path.c_str());
    }
    std::atomic<int> accepted{0};

private:
    std::string path;
    int fd = -1;
    std::thread acceptor;
    std::vector<std::thread> servers;
};

// Echoes what it reads until the end of the stream.
void echo(int fd)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !writeAll(fd, buffer, static_cast<size_t>(n)))
            return;
    }
}

class ConnectionGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zem-gate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        publicPath = folder + "/control";
        innerPath = folder + "/control.zmq";
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder, publicPath, innerPath;
};

TEST_F(ConnectionGateTest, PassesBytesBothWaysWhole)
{
    Inner inner(innerPath, echo);
    ConnectionGate gate(publicPath, innerPath, 4, "control");
    struct stat info {};
    ASSERT_EQ(stat(publicPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket file is the owner's only";

    // Sizes around the relay's chunk, and one far past it that neither side reads at once.
    for (size_t size : {size_t(1), size_t(65535), size_t(65537), size_t(6) << 20}) {
        int fd = connectTo(publicPath);
        ASSERT_GE(fd, 0);
        std::string sent(size, '\0');
        for (size_t i = 0; i < size; ++i)
            sent[i] = static_cast<char>((i * 7919) >> 3);
        std::thread writer([&] { EXPECT_TRUE(writeAll(fd, sent.data(), sent.size())); });
        std::string got;
        EXPECT_TRUE(readAll(fd, got, size)) << size;
        writer.join();
        EXPECT_TRUE(got == sent) << size << " bytes came back changed";
        close(fd);
    }
}

TEST_F(ConnectionGateTest, RefusesConnectionsOverTheBoundUntilOneEnds)
{
    Inner inner(innerPath, echo);
    constexpr size_t limit = 3;
    ConnectionGate gate(publicPath, innerPath, limit, "control");
    std::vector<int> taken;
    for (size_t i = 0; i < limit; ++i) {
        int fd = connectTo(publicPath);
        ASSERT_GE(fd, 0);
        std::string got;
        ASSERT_TRUE(writeAll(fd, "hi", 2));
        ASSERT_TRUE(readAll(fd, got, 2)) << "connection " << i << " was not passed on";
        taken.push_back(fd);
    }
    EXPECT_EQ(gate.connectionCount(), limit);

    // Over the bound: accepted and closed at once, never passed on.
    const int innerBefore = inner.accepted;
    for (int i = 0; i < 20; ++i) {
        int fd = connectTo(publicPath);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(wasRefused(fd, 10s)) << "connection " << limit + i << " was kept";
        close(fd);
    }
    EXPECT_EQ(inner.accepted.load(), innerBefore);
    EXPECT_EQ(gate.connectionCount(), limit);
    for (int fd : taken) {
        std::string got;
        EXPECT_TRUE(writeAll(fd, "ok", 2) && readAll(fd, got, 2)) << "a taken connection stopped working";
    }

    // One ends: the next is taken again.
    close(taken.back());
    taken.pop_back();
    // Tried again until the gate has seen the end (a loaded machine may run the attempts
    // before the gate's thread runs at all).
    bool again = false;
    for (const auto until = std::chrono::steady_clock::now() + 20s; !again && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
        int fd = connectTo(publicPath);
        ASSERT_GE(fd, 0);
        std::string got;
        again = !wasRefused(fd, 100ms) && writeAll(fd, "yo", 2) && readAll(fd, got, 2) && got == "yo";
        if (again)
            taken.push_back(fd);
        else
            close(fd);
    }
    EXPECT_TRUE(again) << "the bound did not free up when a connection ended";
    for (int fd : taken)
        close(fd);
}

TEST_F(ConnectionGateTest, AStoppingGatePassesOnWhatTheInnerSideSentLast)
{
    // The inner side answers a request with a large reply and closes at once, as the
    // transport does when the composition ends right after its last reply.
    const std::string reply(3 << 20, 'r');
    std::atomic<bool> replied{false};
    auto gate = std::make_unique<ConnectionGate>(publicPath, innerPath, 4, "control");
    {
        Inner inner(innerPath, [&](int fd) {
            char byte;
            if (recv(fd, &byte, 1, 0) == 1 && writeAll(fd, reply.data(), reply.size()))
                replied = true;
        });
        int fd = connectTo(publicPath);
        ASSERT_GE(fd, 0);
        std::string got;
        std::thread reader([&] { EXPECT_TRUE(readAll(fd, got, reply.size())) << got.size() << " bytes arrived"; });
        ASSERT_TRUE(writeAll(fd, "?", 1));
        for (int i = 0; i < 4000 && !replied; ++i)
            std::this_thread::sleep_for(5ms);
        // The inner side has written its reply and closed; part of it is still on its way.
        gate.reset();
        reader.join();
        EXPECT_TRUE(replied);
        EXPECT_TRUE(got == reply);
        EXPECT_TRUE(wasRefused(fd, 10s)) << "the connection was not closed after the reply";
        close(fd);
    }
    EXPECT_FALSE(std::filesystem::exists(publicPath)) << "the socket file was left behind";
}

}  // namespace
