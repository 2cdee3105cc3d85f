// The process entry as a real process: the toy composition shares the runtime's entry.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zmq.h>

#include "runtime/support/ZemProcessTest.h"

using zemtest::runProcess;
using zemtest::TemporaryFolder;
using zemtest::toyComposition;

namespace {

// Both option lines pad to the same column: "  --help" is 8 characters plus 35 spaces, "
// --zem-licenses" is 16 plus 27, so each description starts after 43 characters. The tests compare
// the whole text, so one space more or less fails them. `program` must be the name the process was
// started under, not merely its file name.
std::string usageFor(const std::string &program)
{
    return "Usage: " + program +
           " [options]\n"
           "Options:\n"
           "  --help" +
           std::string(35, ' ') +
           "Display this information.\n"
           "  --zem-licenses" +
           std::string(27, ' ') + "Display license information.\n";
}

// Expected in front of every licence listing, including the one that ends in `noLicences`. The
// empty line at its end is part of the exact comparison.
const std::string introduction = "This composition may include software licensed under the following terms:\n\n";
const std::string noLicences = "(No license information found.)\n";

// The ASSERT macros return from the function they stand in, so this must return void, and a
// failure ends this helper but not the test that called it.
void writeFile(const std::string &path, const std::string &contents)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, contents.data(), contents.size()), (ssize_t)contents.size());
    close(fd);
}

// Makes every missing folder along an absolute path, parents first. For "/a/b" the search starts
// at index 1 to pass over the leading slash, finds the slash at 2 and makes "/a"; the next search
// finds none and makes "/a/b".
void makeFolders(const std::string &path)
{
    std::string partial;
    size_t start = 1;
    for (;;) {
        size_t slash = path.find('/', start);
        // When no slash is left, `slash` is npos and substr gives the whole path, so the last
        // folder is made before the loop returns.
        partial = path.substr(0, slash);
        // The result is ignored on purpose of the loop: ancestors such as the temporary folder
        // exist already, and mkdir then fails without changing them. A folder that is really
        // missing shows up later, when `writeFile` cannot open a file in it.
        mkdir(partial.c_str(), 0700);
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
}

// The entries of a folder in the order the directory gives them, without dot entries.
std::vector<std::string> listed(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *directory = opendir(folder.c_str());
    // A folder that cannot be opened skips the loop and gives an empty list, since readdir must
    // not be called with a null directory.
    while (dirent *entry = directory ? readdir(directory) : nullptr)
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    if (directory)
        closedir(directory);
    return names;
}

}  // namespace

// Help has to win over the other options wherever it stands on the command line, and the output
// must hold nothing besides the usage text. The serial number case shows that such an argument is
// neither reported in the output nor taken for the program's name.
TEST(ZemRuntimeCommandLine, HelpPrintsTheUsageTextExactlyAndExitsZero)
{
    struct Case {
        const char *id;
        std::vector<std::string> options;
    } cases[] = {
        {"help", {"--help"}},
        {"help wins over licences", {"--help", "--zem-licenses"}},
        {"help wins, either order", {"--zem-licenses", "--help"}},
        {"with runner options", {"--zem-pause", "--zem-loader=x", "--help"}},
        {"process serial number dropped", {"-psn_0_12345", "--help"}},
    };
    for (const Case &c : cases) {
        // The program comes first, and the same path is what the usage text is expected to show
        // after "Usage: ".
        std::vector<std::string> arguments = {toyComposition()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        auto result = runProcess(arguments);
        EXPECT_EQ(result.status, 0) << c.id;
        EXPECT_EQ(result.out, usageFor(toyComposition())) << c.id;
    }
}

// A "-psn" argument is dropped only after the program's name. In the second case the name "-psn_1"
// must survive in the usage line while the later "-psn_0_2" disappears.
TEST(ZemRuntimeCommandLine, TheProgramsOwnNameStaysWhateverItBeginsWith)
{
    // The shell's `exec -a` gives the program a first argument of its choosing.
    struct Case {
        const char *id;
        std::string name, options, usage;
    } cases[] = {
        {"own name like a serial number", "-psn_1", "--help", usageFor("-psn_1")},
        {"own name and a later serial number", "-psn_1", "-psn_0_2 --help", usageFor("-psn_1")},
    };
    // After `bash -c` and its command, the next argument becomes $0 and the one after it $1, so
    // `c.name` is the name to show and the toy's path is the program to run. The options are
    // pasted in without quotes so that "-psn_0_2 --help" splits into two arguments. If the time
    // limit strikes, `timeout` exits with 124 and the status check fails.
    for (const Case &c : cases) {
        // Bounded: a composition started by mistake runs until it is stopped.
        auto result = runProcess({"/usr/bin/timeout", "120", "/bin/bash", "-c", "exec -a \"$0\" \"$1\" " + c.options,
                                  c.name, toyComposition()});
        EXPECT_EQ(result.status, 0) << c.id << ": " << result.err;
        EXPECT_EQ(result.out, c.usage) << c.id;
    }
}

// Two runs: the first looks only at the log, because its "--help" is used up as an option's value
// and no usage text can be expected. The second proves that an unknown option does not keep the
// options after it from working.
TEST(ZemRuntimeCommandLine, UnknownOptionsAreLoggedAndSkipped)
{
    auto result = runProcess({toyComposition(), "--bogus", "--zem-control", "--help"});
    // "--zem-control" takes "--help" as its address here, so only the unknown option is left.
    EXPECT_NE(result.err.find("'--bogus'"), std::string::npos) << result.err;

    result = runProcess({toyComposition(), "--no-such-option", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, usageFor(toyComposition()));
    EXPECT_NE(result.err.find("unknown option"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--no-such-option"), std::string::npos) << result.err;
}

// The expected text is put together from the folder itself, so the test holds on any file system,
// whatever order its directories list their entries in.
TEST(ZemRuntimeCommandLine, LicencesPrintEveryFileOfTheLicenceFolder)
{
    TemporaryFolder root;
    std::string folder = root.path() + "/fw/Zem.framework/Versions/2/Documentation/Licenses";
    makeFolders(folder);
    writeFile(folder + "/json-c", "json-c licence\nline two");
    writeFile(folder + "/zeromq", std::string(3000, 'z'));  // longer than one read
    writeFile(folder + "/.hidden", "must not appear");
    mkdir((folder + "/unreadable").c_str(), 0700);  // opens, but cannot be read: header only

    // The variable names the folder that contains Zem.framework, not the framework itself, hence
    // "/fw" and not the longer path made above.
    auto result = runProcess({toyComposition(), "--zem-licenses"}, {"ZEM_FRAMEWORK_PATH=" + root.path() + "/fw"});
    EXPECT_EQ(result.status, 0);
    std::string expected = introduction;
    // `listed` does not sort, and the output is expected in plain directory order too. Sorting on
    // one side alone would break the comparison. The "unreadable" entry is a directory, so it
    // contributes its header and the closing blank lines but no contents.
    for (const std::string &name : listed(folder))
        expected += "=== " + name + " =====================================================\n\n" +
                    (name == "unreadable" ? "" : zemtest::readFile(folder + "/" + name)) + "\n\n\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.out.find("must not appear"), std::string::npos);
}

// The first case leaves the main framework path empty and expects the licences of the runner
// framework. The others have no visible licence to print and must still exit with 0, showing the
// introduction followed by `noLicences`. A folder that holds nothing but dot files counts as
// having none.
TEST(ZemRuntimeCommandLine, LicencesFallBackToTheRunnerFrameworkAndSayWhenThereAreNone)
{
    TemporaryFolder root;
    std::string runnerFolder = root.path() + "/rfw/ZemRunner.framework/Versions/2/Documentation/Licenses";
    makeFolders(runnerFolder);
    writeFile(runnerFolder + "/only", "runner licence");
    std::string dotsFolder = root.path() + "/dots/Zem.framework/Versions/2/Documentation/Licenses";
    makeFolders(dotsFolder);
    writeFile(dotsFolder + "/.a", "x");
    writeFile(dotsFolder + "/.b", "y");

    // The long path is 1101 characters before the framework's own folders are appended; it must
    // end in the ordinary "none found" text, not in an error status.
    struct Case {
        const char *id;
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        {"runner framework",
         {"ZEM_FRAMEWORK_PATH=", "ZEM_RUNNER_FRAMEWORK_PATH=" + root.path() + "/rfw"},
         introduction + "=== only =====================================================\n\nrunner licence\n\n\n"},
        {"no framework at all", {"ZEM_FRAMEWORK_PATH=", "ZEM_RUNNER_FRAMEWORK_PATH="}, introduction + noLicences},
        {"missing folder", {"ZEM_FRAMEWORK_PATH=" + root.path() + "/nothing"}, introduction + noLicences},
        {"only dot files", {"ZEM_FRAMEWORK_PATH=" + root.path() + "/dots"}, introduction + noLicences},
        {"path too long for the folder buffer",
         {"ZEM_FRAMEWORK_PATH=/" + std::string(1100, 'x')},
         introduction + noLicences},
    };
    for (const Case &c : cases) {
        auto result = runProcess({toyComposition(), "--zem-licenses"}, c.environment);
        EXPECT_EQ(result.status, 0) << c.id;
        EXPECT_EQ(result.out, c.expected) << c.id;
    }
}

// Every bad value must end the process with status 1 and two pieces of text: the general "couldn't
// be started" and a message particular to the case. Checking both keeps a case from passing
// because start-up failed for some other reason.
TEST(ZemRuntimeCommandLine, FailedStartUpExitsNonZeroWithAMessage)
{
    TemporaryFolder folder;
    std::string regularFile = folder.path() + "/file";
    writeFile(regularFile, "not a socket");
    // A usable control address, so that the telemetry case can fail on its telemetry address
    // alone.
    std::string good = "ipc://" + folder.path() + "/good";

    // The pipe values "x1" and "3x" cover text before and after the digits: a number must fill the
    // whole value. 987 is a well-formed number that stands for no descriptor open in the new
    // process. The 200 letters exceed what a Unix socket address can hold, about 108 bytes on
    // Linux.
    struct Case {
        const char *id;
        std::vector<std::string> options;
        const char *message;
    } cases[] = {
        {"tcp control", {"--zem-control=tcp://127.0.0.1:5999"}, "only local ipc:// addresses"},
        {"relative ipc", {"--zem-control=ipc://relative/path"}, "must be absolute"},
        {"path too long", {"--zem-control=ipc:///" + std::string(200, 'p')}, "too long"},
        {"not a socket", {"--zem-control=ipc://" + regularFile}, "is not a socket"},
        {"tcp telemetry", {"--zem-control=" + good, "--zem-telemetry=tcp://*:5998"}, "bad telemetry address"},
        {"pipe not a number", {"--zem-runner-pipe=x1"}, "runner pipe 'x1'"},
        {"pipe with trailing text", {"--zem-runner-pipe=3x"}, "runner pipe '3x'"},
        {"pipe not open", {"--zem-runner-pipe=987"}, "not an open file descriptor"},
        {"pipe below -1", {"--zem-runner-pipe=-5"}, "runner pipe '-5'"},
        {"pid not a number", {"--zem-runner-pid=abc"}, "runner pid 'abc'"},
        {"pid empty", {"--zem-runner-pid="}, "runner pid ''"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {toyComposition()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        auto result = runProcess(arguments);
        EXPECT_EQ(result.status, 1) << c.id;
        EXPECT_NE(result.err.find("couldn't be started"), std::string::npos) << c.id << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.id << ": " << result.err;
    }
    EXPECT_EQ(zemtest::readFile(regularFile), "not a socket");  // left alone
}

// This test process plays the owner of the address. The second half matters as much as the
// refusal: a start-up that removed or replaced the socket file would cut the owner off from new
// clients.
TEST(ZemRuntimeCommandLine, AnAddressAnotherProcessIsBoundToIsRefusedAndKeepsWorking)
{
    TemporaryFolder folder;
    std::string address = "ipc://" + folder.path() + "/taken";
    void *context = zmq_ctx_new();
    void *server = zmq_socket(context, ZMQ_REP);
    ASSERT_EQ(zmq_bind(server, address.c_str()), 0);

    auto result = runProcess({toyComposition(), "--zem-control=" + address});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("another process is already bound there"), std::string::npos) << result.err;

    // The first owner still receives what is sent to the address.
    void *client = zmq_socket(context, ZMQ_REQ);
    ASSERT_EQ(zmq_connect(client, address.c_str()), 0);
    ASSERT_EQ(zmq_send(client, "hello", 5, 0), 5);
    // Zero-filled and longer than the message, so the five received bytes end in a null and can be
    // compared as a string.
    char buffer[16] = {};
    // The fields are socket, descriptor, wanted events and returned events; the descriptor is
    // ignored when a socket is given. The poll waits at most 30 seconds, so a lost message fails
    // the test and does not hang it in `zmq_recv`.
    zmq_pollitem_t item{server, 0, ZMQ_POLLIN, 0};
    ASSERT_EQ(zmq_poll(&item, 1, 30000), 1);
    EXPECT_EQ(zmq_recv(server, buffer, sizeof(buffer), 0), 5);
    EXPECT_STREQ(buffer, "hello");
    // Without a linger of 0, `zmq_ctx_term` could block for messages that were never delivered.
    // Both sockets must be closed before it, as it waits for them.
    int linger = 0;
    zmq_setsockopt(client, ZMQ_LINGER, &linger, sizeof(linger));
    zmq_setsockopt(server, ZMQ_LINGER, &linger, sizeof(linger));
    zmq_close(client);
    zmq_close(server);
    zmq_ctx_term(context);
}

TEST(ZemRuntimeCommandLine, WithoutAnyAddressTheCompositionRunsUntilSignalled)
{
    // Started by hand: no runner, no channels. SIGTERM stops it cleanly (exit status 0).
    TemporaryFolder folder;
    std::string trace = folder.path() + "/trace";
    // The shell starts the toy in the background and looks for "triggerStart" up to 3000 times,
    // 0.01 seconds apart, so for about 30 seconds. Errors from grep are hidden because the trace
    // file may not exist yet. The final `wait` makes the toy's exit status the shell's own: 0
    // after a clean stop, but 143 (128 + 15) if SIGTERM simply killed it.
    std::string command = "ZEM_TOY_TRACE='" + trace + "' '" + toyComposition() +
                          "' & pid=$!; "
                          "for i in $(seq 1 3000); do grep -q triggerStart '" +
                          trace + "' 2>/dev/null && break; sleep 0.01; done; kill -TERM $pid; wait $pid";
    int status = system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The exact trace shows that stopping undoes starting in reverse order, with no step missing
    // or repeated.
    EXPECT_EQ(zemtest::readFile(trace), "setup\ninstanceInit\ntriggerStart\ntriggerStop\ninstanceFini\ncleanup\n");
}

namespace {

// Starts the toy with `options`, keeping `keepOpen` open in it; waits until it has started.
pid_t startToy(const std::vector<std::string> &options, int keepOpen, const std::string &trace)
{
    std::vector<std::string> arguments = {toyComposition()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    pid_t pid = zemtest::spawnProcess(arguments, keepOpen, {"ZEM_TOY_TRACE=" + trace});
    // Gives up after 3000 rounds of 10 ms without reporting it, so callers check the trace for
    // "triggerStart" themselves. Each call needs a trace path of its own, or an older trace would
    // end the wait at once.
    for (int i = 0; i < 3000 && zemtest::readFile(trace).find("triggerStart") == std::string::npos; ++i)
        usleep(10000);
    return pid;
}

}  // namespace

// Each block passes just one of the two options, so neither way of noticing the runner's end can
// hide a failure of the other.
TEST(ZemRuntimeRunnerDeath, ThePipeAloneOrThePidAloneStopsTheComposition)
{
    TemporaryFolder folder;
    {
        SCOPED_TRACE("pipe");
        int fds[2];
        // O_CLOEXEC keeps the write end out of the toy. If the toy inherited it, closing it here
        // would leave one writer open and the toy would never see the end of the pipe.
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t toy = startToy({"--zem-runner-pipe=" + std::to_string(fds[0])}, fds[0], folder.path() + "/pipe");
        // The toy has its own copy of the read end by now, so this one is no longer needed.
        close(fds[0]);
        EXPECT_NE(zemtest::readFile(folder.path() + "/pipe").find("triggerStart"), std::string::npos);
        close(fds[1]);  // the runner "dies"
        EXPECT_EQ(zemtest::waitForChild(toy, 30), 0);
        EXPECT_EQ(zemtest::readFile(folder.path() + "/pipe"),
                  "setup\ninstanceInit\ntriggerStart\ntriggerStop\ninstanceFini\ncleanup\n");
    }
    {
        SCOPED_TRACE("pid");
        // A long sleep stands in for the runner; nothing but its pid matters.
        pid_t runner = zemtest::spawnProcess({"/bin/sleep", "600"});
        pid_t toy = startToy({"--zem-runner-pid=" + std::to_string(runner)}, -1, folder.path() + "/pid");
        EXPECT_NE(zemtest::readFile(folder.path() + "/pid").find("triggerStart"), std::string::npos);
        kill(runner, SIGKILL);
        // A killed child keeps its pid as a zombie until its parent waits for it, so without this
        // the pid would still look alive to the toy.
        waitpid(runner, nullptr, 0);
        EXPECT_EQ(zemtest::waitForChild(toy, 30), 0);
    }
}

TEST(ZemRuntimeRunnerDeath, NoRunnerPidMeansNothingIsWatched)
{
    // 0 and negative pids name no runner: the composition keeps running until told to stop.
    TemporaryFolder folder;
    for (const char *pid : {"0", "-1", "-12345"}) {
        SCOPED_TRACE(pid);
        std::string trace = folder.path() + "/trace" + pid;
        pid_t toy = startToy({std::string("--zem-runner-pid=") + pid}, -1, trace);
        EXPECT_NE(zemtest::readFile(trace).find("triggerStart"), std::string::npos);
        // Here -1 is the wanted answer: the time ran out after 0.3 seconds and the toy was still
        // running. The SIGTERM that follows then has to end it with status 0.
        EXPECT_EQ(zemtest::waitForChild(toy, 0.3), -1);
        kill(toy, SIGTERM);
        EXPECT_EQ(zemtest::waitForChild(toy, 30), 0);
    }
}
