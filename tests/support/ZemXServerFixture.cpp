/*
 * Starts Xvfb as a child process, learns its display number through a pipe, and runs programs
 * against it. `start` hands the pipe's write end to a `keeper` thread, which forks the server,
 * reports the pid and sleeps until `stop` wakes it to end the server. Meanwhile `start` reads the
 * number from the other end. `lock` guards the pid, display, error text and both flags, and
 * `changed` signals the flags in each direction. The environment class shares one such server with
 * a whole test program through an atomic pointer.
 */
#include "support/ZemXServerFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace {

bool onPath(const char *tool)
{
    // Searches the directories directly, without a shell. Empty PATH entries are skipped, and a
    // usual default stands in when PATH is unset.
    const char *path = getenv("PATH");
    std::string paths = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream s(paths);
    std::string dir;
    while (std::getline(s, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Reaps the child when it has ended. After false it is still there, and both callers follow with
// SIGKILL and a blocking waitpid so that no zombie stays.
bool waitForExit(pid_t pid, double seconds, int *status)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || r < 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string temporaryFile(const char *pattern)
{
    std::string path = (std::filesystem::temp_directory_path() / pattern).string();
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        return "";
    // Just the name is needed: the children reopen the file without O_CREAT, so it must already
    // exist.
    close(fd);
    return buffer.data();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bool ZemXServer::present()
{
    return onPath("Xvfb");
}

bool ZemXServer::inCI()
{
    const char *ci = getenv("CI");
    // An empty CI variable counts as not set.
    return ci && *ci;
}

bool ZemXServer::isRunning() const
{
    std::lock_guard<std::mutex> g(lock);
    // The display is stored last in `start`, so this stays false while the server is still coming
    // up. It reports the recorded state and does not probe the process.
    return serverPid > 0 && display >= 0;
}

std::string ZemXServer::displayName() const
{
    std::lock_guard<std::mutex> g(lock);
    return display >= 0 ? ":" + std::to_string(display) : "";
}

int ZemXServer::displayNumber() const
{
    std::lock_guard<std::mutex> g(lock);
    return display;
}

pid_t ZemXServer::pid() const
{
    std::lock_guard<std::mutex> g(lock);
    return serverPid;
}

std::string ZemXServer::error() const
{
    std::lock_guard<std::mutex> g(lock);
    return errorText;
}

void ZemXServer::useInThisProcess() const
{
    // `displayName` takes the lock itself, so it must not be held here. When no server is ready,
    // DISPLAY keeps its old value.
    std::string name = displayName();
    if (!name.empty())
        setenv("DISPLAY", name.c_str(), 1);
}

// Body of the keeper thread. It takes its strings by value because argv points into them, and it
// owns `writeFd`; `readFd` remains for `start` to close.
void ZemXServer::keeper(std::vector<std::string> arguments, std::string logPath, int readFd, int writeFd)
{
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here until the program runs. The server dies with this
        // thread, which lives until stop() (or with the process).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Catches a parent that died before prctl took effect, in which case no death signal would
        // arrive.
        if (getppid() != parent)
            _exit(127);
        int in = open("/dev/null", O_RDONLY);
        // Standard output and error share this one open file and its offset, so their messages do
        // not overwrite each other.
        int log = open(logPath.c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || log < 0 || dup2(in, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        // The display-number pipe is the one descriptor the server keeps across exec.
        if (fcntl(writeFd, F_SETFD, 0) < 0)
            _exit(127);
        close(readFd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent's copy must go, or `start` would never see end of file when the server dies.
    close(writeFd);
    {
        // `started` is set even when the fork failed; otherwise `start` would wait forever for a
        // report.
        std::lock_guard<std::mutex> g(lock);
        serverPid = pid;
        started = true;
        if (pid < 0)
            errorText = std::string("cannot fork: ") + strerror(errno);
    }
    changed.notify_all();
    if (pid < 0)
        return;

    std::unique_lock<std::mutex> g(lock);
    // The predicate covers both a stop requested before this wait began and a spurious wakeup.
    changed.wait(g, [&] { return stopRequested; });
    // Ending the server can take over 5 seconds, and holding the lock that long would block
    // getters such as `pid`.
    g.unlock();
    // This thread alone reaps the server, so the pid still belongs to it even if it crashed
    // earlier.
    kill(pid, SIGTERM);
    int status;
    if (!waitForExit(pid, 5, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

bool ZemXServer::start(const ZemXServerOptions &options)
{
    // Also joins the previous keeper thread: assigning to a std::thread that is still joinable
    // would terminate the program.
    stop();
    if (!present()) {
        std::lock_guard<std::mutex> g(lock);
        errorText = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of programs started by other threads. A stray copy of the
    // write end would hide the server's death.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::lock_guard<std::mutex> g(lock);
        errorText = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    std::string logPath = temporaryFile("zem-xvfb-log-XXXXXX");
    // The descriptor number can be passed as text because the forked child has the same numbers.
    // The default options give the screen "1024x768x24".
    std::vector<std::string> arguments = {"Xvfb",
                                          "-displayfd",
                                          std::to_string(fds[1]),
                                          "-screen",
                                          "0",
                                          std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                                              std::to_string(options.depth),
                                          "-nolisten",
                                          "tcp",
                                          "-noreset"};
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());

    {
        std::lock_guard<std::mutex> g(lock);
        // `stop` above left this true; without the reset the new keeper would end its server at
        // once.
        stopRequested = false;
        started = false;
        serverPid = -1;
        display = -1;
        errorText.clear();
    }
    keeperThread = std::thread(&ZemXServer::keeper, this, arguments, logPath, fds[0], fds[1]);
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return started; });
        if (serverPid < 0) {
            // `stop` takes the same lock, so it has to be released first. The keeper has already
            // closed the write end and set the error text.
            g.unlock();
            close(fds[0]);
            stop();
            return false;
        }
    }

    // The server writes its display number and a newline once it accepts connections;
    // end of file means it died.
    std::string number;
    bool complete = false, died = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.startTimeout);
    while (!complete && !died) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p = {fds[0], POLLIN, 0};
        // Waits at most one second at a time, then checks the deadline again: with 30 s left it
        // polls for 1000 ms, with 400 ms left for 400.
        int r = poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            // Zero bytes mean that every write end is closed, so the server is gone. An
            // interrupted read is just tried again.
            died = n == 0 || errno != EINTR;
            continue;
        }
        // The number may arrive in pieces: "9" and then "9\n" still give "99". A newline before
        // any digit does not finish it.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                complete = !number.empty();
            else if (buffer[i] >= '0' && buffer[i] <= '9')
                number += buffer[i];
        }
    }
    close(fds[0]);
    std::string log = readFile(logPath);
    // Removing the name does not disturb a running server, which keeps the file open.
    std::error_code ignored;
    std::filesystem::remove(logPath, ignored);
    if (!complete) {
        {
            std::lock_guard<std::mutex> g(lock);
            errorText = std::string(died ? "Xvfb exited before it was ready" : "Xvfb did not get ready in time") +
                        (log.empty() ? "" : ": " + log);
        }
        stop();
        return false;
    }
    std::lock_guard<std::mutex> g(lock);
    // Setting this makes `isRunning` and `displayName` report the server, so it waits until the
    // full number has been read.
    display = std::stoi(number);
    return true;
}

void ZemXServer::stop()
{
    {
        // Setting the flag under the lock keeps the keeper from missing it between testing the
        // flag and falling asleep. The lock is released before the join because the keeper needs
        // it to wake up.
        std::lock_guard<std::mutex> g(lock);
        stopRequested = true;
    }
    changed.notify_all();
    if (keeperThread.joinable())
        keeperThread.join();
    std::lock_guard<std::mutex> g(lock);
    // The error text is left alone, so `error` still explains a failed `start` that ended in this
    // call.
    serverPid = -1;
    display = -1;
}

int ZemXServer::run(const std::vector<std::string> &arguments, std::string *output, std::string *errors,
                    double seconds) const
{
    std::string name = displayName();
    if (arguments.empty() || name.empty())
        return -1;
    std::vector<std::string> env;
    // The inherited DISPLAY is dropped so that the program finds a single entry, the one for this
    // server.
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + name);
    std::vector<char *> argv, envp;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // Files rather than pipes take the output: a program writing a lot would block on a full pipe,
    // as nothing reads until it ends.
    std::string outPath = temporaryFile("zem-xrun-out-XXXXXX"), errPath = temporaryFile("zem-xrun-err-XXXXXX");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = -1;
    // Answers an error number directly instead of setting errno. The program is looked up in this
    // process's PATH.
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Stays -1 when the spawn fails, the time runs out or a signal ends the program.
    int result = -1;
    if (failed == 0) {
        int status = 0;
        if (!waitForExit(pid, seconds, &status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
    }
    // Read after a timeout too, so the caller gets whatever was written before the kill.
    if (output)
        *output = readFile(outPath);
    if (errors)
        *errors = readFile(errPath);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return result;
}

namespace {
// Owns the shared server. It is set once the server has started, so a non-null pointer means that
// `start` succeeded.
std::atomic<ZemXServer *> environmentServer{nullptr};
}

void ZemXServerEnvironment::SetUp()
{
    if (!ZemXServer::present()) {
        if (ZemXServer::inCI())
            FAIL() << "Xvfb is not installed (CI is set)";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    auto *server = new ZemXServer;
    if (!server->start(options)) {
        // Copied because the text must outlive the server deleted on the next line.
        std::string why = server->error();
        delete server;
        FAIL() << "cannot start Xvfb: " << why;
    }
    server->useInThisProcess();
    environmentServer = server;
}

void ZemXServerEnvironment::TearDown()
{
    // The pointer becomes null before the server is destroyed, so `server` stops handing it out
    // first. Deleting null is harmless when SetUp skipped or failed.
    delete environmentServer.exchange(nullptr);
}

ZemXServer *ZemXServerEnvironment::server()
{
    return environmentServer.load();
}

bool ZemXTest_runBodyOnWorker(const std::function<void()> &body, const std::function<void()> &pump, double seconds)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool inTime = true;
    // The body may need the pump to make progress, so the pump runs until the body is done
    // even past the deadline (the test's own timeout bounds a body that never returns).
    while (!done) {
        pump();
        // Lateness is recorded without leaving the loop: with a limit of 1 s and a body of 3 s,
        // pumping goes on for 3 s and the answer is false.
        if (inTime && std::chrono::steady_clock::now() > deadline)
            inTime = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The worker refers to `done` and `body` in this call, so it must have ended before returning.
    worker.join();
    return inTime;
}

bool ZemXTest_waitFor(const std::function<bool()> &done, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Testing before looking at the clock means `done` runs at least once, and a condition already
    // true answers without sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
