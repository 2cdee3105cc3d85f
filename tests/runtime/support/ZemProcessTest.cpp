/*
 * Starts programs with posix_spawn and gives tests their exit status, output and a scratch folder.
 * Both ways of starting a process prepare file actions and pass them to one internal function,
 * which builds the argument and environment arrays. One way blocks until the child ends and reads
 * its output back from temporary files; the other returns the pid at once, and the caller then has
 * to wait for the child. Exit statuses are reported alike in both: the exit code, or 128 plus the
 * signal number.
 */
#include "runtime/support/ZemProcessTest.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zemtest {

TemporaryFolder::TemporaryFolder()
{
    // A writable array, because mkdtemp replaces the X characters in place. On failure path_ stays
    // empty, and the destructor then removes nothing.
    char name[] = "/tmp/zem-test-XXXXXX";
    if (mkdtemp(name))
        path_ = name;
}

TemporaryFolder::~TemporaryFolder()
{
    if (!path_.empty()) {
        std::string command = "rm -rf '" + path_ + "'";
        int ignored = system(command.c_str());
        (void)ignored;
    }
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    // For a file that could not be opened this inserts nothing, so the result is empty. Callers
    // that poll a file before it exists depend on that.
    text << file.rdbuf();
    return text.str();
}

namespace {

std::vector<std::string> environmentWith(const std::vector<std::string> &environment)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    for (const std::string &extra : environment) {
        // The name keeps its "=", so "A=1" replaces "A=0" but leaves "AB=0" alone. Each entry must
        // contain "=": without it the prefix is empty and matches the whole environment.
        std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(extra);
    }
    return env;
}

int spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
          posix_spawn_file_actions_t *actions)
{
    std::vector<std::string> env = environmentWith(environment), args = arguments;
    // These arrays only point into the strings of env and args, so neither may change before the
    // spawn call. Both end in a null pointer, as exec requires. The program is taken from argv[0]
    // without a PATH search, so arguments must not be empty.
    std::vector<char *> envp, argv;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

}  // namespace

int spawnProcess(const std::vector<std::string> &arguments, int keepOpen, const std::vector<std::string> &environment,
                 int standardOutput)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keepOpen >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepOpen, keepOpen);  // clears close-on-exec
    if (standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    int pid = spawn(arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitForChild(int pid, double seconds)
{
    // One check every 10 ms, with the first before any sleep: 0.3 seconds gives 31 checks. A
    // successful check reaps the child, so its status can be collected only once.
    for (long i = 0; i <= static_cast<long>(seconds * 100); ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    return -1;
}

ProcessResult runProcess(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    ProcessResult result;
    TemporaryFolder folder;
    // Files take output of any length with no reader, so the child cannot block on a full pipe
    // while this function waits for it. The folder is removed on return, after both files have
    // been read.
    std::string outPath = folder.path() + "/out", errPath = folder.path() + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawn(arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) {
        // The status keeps its initial -1, which no finished process can give.
        result.err = "the process could not be started";
        return result;
    }
    int status = 0;
    // Repeats a wait that a signal interrupted.
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace zemtest
