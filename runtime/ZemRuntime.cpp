/*
 * Turns a process's command line into a running composition, and offers C functions that query,
 * stop and free its runtime state. Control goes from zemInit, which parses the options and answers
 * the ones that only print, to zemInitInProcess, which publishes a state, initialises it and
 * starts the composition. Two globals hold the published state: one private to this code, which
 * the process-wide functions use, and zemRuntimeState, which other code can read. Functions that
 * take a composition state find their runtime state through it and fall back to a "none" answer.
 * zemFini leaves the state published, so it can still be queried until zemFiniRuntimeState frees
 * it.
 */
#include "runtime/ZemRuntime.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ZemApp.h"
#include "platform/ZemCompositionState.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeState_internal.h"

namespace {

constexpr const char logFile[] = "runtime/ZemRuntime";

// Set and cleared together with zemRuntimeState during start-up. Null after zemInitInProcess means
// that initialisation failed, which is how initFromCommandLine learns of it.
ZemRuntimeState *runtimeState = nullptr;

void printUsage(const char *programName)
{
    printf("Usage: %s [options]\n", programName);
    printf("Options:\n");
    printf("  --help                                   Display this information.\n");
    printf("  --zem-licenses                           Display license information.\n");
}

// The licence folder, or "" when there is none. A path that does not fit the buffer the
// folder is built in counts as none (a cut path would name some other folder).
std::string licenceFolder()
{
    std::string folder;
    const char *framework = ZemGetFrameworkPath();
    const char *runnerFramework = ZemGetRunnerFrameworkPath();
    if (framework && *framework)
        folder = std::string(framework) + "/Zem.framework/Versions/2/Documentation/Licenses";
    else if (runnerFramework && *runnerFramework)
        folder = std::string(runnerFramework) + "/ZemRunner.framework/Versions/2/Documentation/Licenses";
    // The limit leaves room for a terminating null in 1024 bytes. The Zem.framework suffix has 48
    // characters, so a framework path of 975 gives 1023 and is kept, while 976 gives 1024 and is
    // dropped.
    if (folder.size() >= 1024)
        folder.clear();
    return folder;
}

void printLicences()
{
    printf("This composition may include software licensed under the following terms:\n\n");
    bool printed = false;
    std::string folder = licenceFolder();
    if (!folder.empty() && access(folder.c_str(), F_OK) == 0) {
        if (DIR *directory = opendir(folder.c_str())) {
            while (dirent *entry = readdir(directory)) {
                // Passes over "." and "..", which readdir also returns, along with hidden files.
                if (entry->d_name[0] == '.')
                    continue;
                printf("=== %s =====================================================\n\n", entry->d_name);
                std::string path = folder + "/" + entry->d_name;
                int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    char buffer[1024];
                    ssize_t n;
                    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
                        fwrite(buffer, 1, static_cast<size_t>(n), stdout);
                    close(fd);
                }
                printf("\n\n\n");
                printed = true;
            }
            closedir(directory);
        }
    }
    if (!printed)
        printf("(No license information found.)\n");
}

// Parses a whole decimal integer in [minimum, maximum]; answers false for anything else
// ("", "12x", "0x10", out of range).
bool parseInteger(const char *text, long minimum, long maximum, long &value)
{
    if (!text || !*text)
        return false;
    // strtol reports overflow through errno and does not reset it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long parsed = strtol(text, &end, 10);
    // For "12x" the parse stops at the "x", so *end is not the terminator. Text without digits
    // leaves end at its start and fails the same test.
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    // Written on success only, so a rejected text leaves the caller's default in place.
    value = parsed;
    return true;
}

// The text of the exception being handled (call only inside a catch block).
std::string currentExceptionText()
{
    try {
        // Rethrowing lets the handlers below sort the exception by type. With no exception in
        // flight, a bare throw would end the process through std::terminate.
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

ZemRuntimeState *runtimeOf(const void *compositionState)
{
    return ZemRuntimeState::fromCompositionState(compositionState);
}

}  // namespace

// Records the main thread before `main` runs, then lets other threads run once.
__attribute__((constructor(106))) static void ZemRuntimeMain_init(void)
{
    // Constructors with a priority run before those without one, so within the same linked image
    // this is set before ordinary static initialisers run.
    ZemApp_mainThread = pthread_self();
    sched_yield();
}

namespace {

void initFromCommandLine(int argc, char **argv);

}  // namespace

extern "C" void zemInit(int argc, char **argv)
{
    try {
        // Exceptions from parsing, such as a failed allocation, end here and do not reach main.
        // Start-up errors inside zemInitInProcess are caught and logged there.
        initFromCommandLine(argc, argv);
    } catch (...) {
        ZemLog(logFile, __LINE__, "zemInit", "The composition couldn't be started: %s.",
               currentExceptionText().c_str());
        exit(1);
    }
}

namespace {

void initFromCommandLine(int argc, char **argv)
{
    bool launchedBySystem = false;
    std::vector<char *> arguments;
    // The program's own name stays whatever it is; only later arguments can be the
    // system's process serial number.
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && strncmp(argv[i], "-psn_", 5) == 0)
            launchedBySystem = true;
        else
            arguments.push_back(argv[i]);
    }
    // Counted before the closing null is added, so getopt_long sees the real arguments only. It
    // may reorder this vector, while the caller's argv keeps its order.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    // Every entry makes getopt_long return 0, so options are told apart by their position here.
    // The case numbers in the switch below are these positions: inserting or moving an entry means
    // renumbering them.
    static const option options[] = {
        {"help", no_argument, nullptr, 0},
        {"zem-control", required_argument, nullptr, 0},
        {"zem-telemetry", required_argument, nullptr, 0},
        {"zem-pause", no_argument, nullptr, 0},
        {"zem-loader", required_argument, nullptr, 0},
        {"zem-runner-pipe", required_argument, nullptr, 0},
        {"zem-continue-if-runner-dies", no_argument, nullptr, 0},
        {"zem-licenses", no_argument, nullptr, 0},
        {"zem-runner-pid", required_argument, nullptr, 0},
        {nullptr, 0, nullptr, 0},
    };
    std::string controlAddress, telemetryAddress;
    bool hasControl = false, hasTelemetry = false;
    bool paused = false, continueIfRunnerDies = false, help = false, licences = false;
    long runnerPipe = -1, runnerPid = 0;
    std::string badSetting;  // the first runner pipe or pid that does not parse

    optind = 0;  // a fresh scan, even when an earlier one ran in this process
    opterr = 0;  // unknown options are logged below instead
    for (;;) {
        int index = -1;
        int result = getopt_long(count, arguments.data(), "", options, &index);
        if (result == -1)
            break;
        if (result == '?') {
            // optind has already moved past the rejected long option. With "prog --bogus" it is 2,
            // and arguments[1] is the text to report.
            const char *argument = optind > 0 && optind <= count ? arguments[optind - 1] : "";
            ZemLog(logFile, __LINE__, "zemInit", "Ignoring the unknown option or option missing its argument '%s'.",
                   argument ? argument : "");
            continue;
        }
        switch (index) {
        case 0: help = true; break;
        case 1:
            controlAddress = optarg;
            hasControl = true;
            break;
        case 2:
            telemetryAddress = optarg;
            hasTelemetry = true;
            break;
        case 3: paused = true; break;
        // Accepted together with its argument, so it is not logged as unknown, but it has no
        // effect.
        case 4: break;
        case 5:
            // Parsing comes first in the condition, so each occurrence is read even after an
            // error. With "x" and then 7 the pipe becomes 7, yet the message about "x" stays and
            // start-up still ends with status 1.
            if (!parseInteger(optarg, -1, INT_MAX, runnerPipe) && badSetting.empty())
                badSetting = std::string("the runner pipe '") + optarg + "' is not a file descriptor number";
            break;
        case 6: continueIfRunnerDies = true; break;
        case 7: licences = true; break;
        case 8:
            if (!parseInteger(optarg, INT_MIN, INT_MAX, runnerPid) && badSetting.empty())
                badSetting = std::string("the runner pid '") + optarg + "' is not a process id";
            break;
        default: ZemLog(logFile, __LINE__, "zemInit", "Error: Unknown option %d.", index); break;
        }
    }
    // A direct child of process 1 that was given no control address also counts as launched by the
    // system, which later makes zemInitInProcess call ZemApp_init.
    if (!launchedBySystem && !hasControl && getppid() == 1)
        launchedBySystem = true;

    // Tested before the licences and before badSetting, so "--help --zem-runner-pid x" prints the
    // usage and exits with status 0.
    if (help) {
        printUsage(argc > 0 ? argv[0] : "");
        fflush(stdout);
        exit(0);
    }
    if (licences) {
        printLicences();
        fflush(stdout);
        exit(0);
    }
    if (!badSetting.empty()) {
        ZemLog(logFile, __LINE__, "zemInit", "The composition couldn't be started: %s.", badSetting.c_str());
        exit(1);
    }

    // The process's own handle: glibc cannot open a position-independent executable by
    // path, and the entry points are exported from it. It stays valid for the whole process.
    void *handle = dlopen(nullptr, RTLD_NOW);
    if (!handle) {
        const char *error = dlerror();
        ZemLog(logFile, __LINE__, "zemInit",
               "The composition couldn't be started because a handle to the executable couldn't be obtained : %s",
               error ? error : "");
        exit(1);
    }
    // A null address means that the option was absent, which differs from an empty one given
    // explicitly. The strings behind these pointers live until this function returns.
    zemInitInProcess(nullptr, hasControl ? controlAddress.c_str() : nullptr,
                     hasTelemetry ? telemetryAddress.c_str() : nullptr, paused, static_cast<pid_t>(runnerPid),
                     static_cast<int>(runnerPipe), continueIfRunnerDies, "", handle, nullptr, launchedBySystem);
    dlclose(handle);
    // Only a failed initialisation leaves this null. When the start itself fails the state stays
    // published, and the process goes on to its event loop.
    if (!runtimeState)
        exit(1);
}

}  // namespace

extern "C" {

void zemInitInProcess(void *transportContext, const char *controlAddress, const char *telemetryAddress, bool paused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *executableHandle, ZemRuntimeState *givenState, bool launchedBySystem)
{
    ZemRuntimeState *state = givenState;
    ZemCompositionState *compositionState = nullptr;
    // The runtime state is this thread's current composition state while it starts.
    auto removeCompositionState = [&] {
        // Initialisation can fail before the composition state exists. Otherwise it leaves
        // thread-local storage before it is freed, so the thread never keeps a pointer to freed
        // memory.
        if (compositionState) {
            zemRemoveCompositionStateFromThreadLocalStorage();
            zemFreeCompositionState(compositionState);
        }
    };
    try {
        if (!state) {
            state = new ZemRuntimeState();
            ZemEventLoop_installSignalHandlers();
            ZemEventLoop_disableAppNap();
        }
        // Published before init, so code that init runs can already find the state. The handler
        // below takes both pointers back on failure.
        runtimeState = state;
        zemRuntimeState = state;
        compositionState = zemCreateCompositionState(state, "");
        zemAddCompositionStateToThreadLocalStorage(compositionState);
        state->init(transportContext, controlAddress, telemetryAddress, paused, runnerPid, runnerPipe,
                    continueIfRunnerDies, workingDirectory, executableHandle);
    } catch (...) {
        ZemLog(logFile, __LINE__, "zemInitInProcess", "The composition couldn't be started: %s.",
               currentExceptionText().c_str());
        removeCompositionState();
        runtimeState = nullptr;
        zemRuntimeState = nullptr;
        // An adopted state still belongs to the caller. If the allocation itself threw, state is
        // null and the delete does nothing.
        if (state != givenState)
            delete state;
        return;
    }

    try {
        // A composition the system started itself is a full application (windows can be
        // shown when a display answers); on the main thread only, and nothing without one.
        if (launchedBySystem)
            ZemApp_init(true);
        state->startComposition();
        // Carries out a stop that was already requested by the time the start returned.
        if (state->getPersistentState()->isStopRequested())
            state->stopCompositionAsOrderedByComposition();
    } catch (...) {
        ZemLog(logFile, __LINE__, "zemInitInProcess", "The composition couldn't be started: %s.",
               currentExceptionText().c_str());
        // Unlike a failed init, this keeps the state published and orders a stop, so the usual
        // path through zemIsCurrentCompositionStopped and zemFini still applies.
        state->stopCompositionAsOrderedByComposition();
    }
    removeCompositionState();
}

ZemRuntimeState *zemFini(void)
{
    if (!runtimeState)
        return nullptr;
    runtimeState->fini();
    return runtimeState;
}

void zemFiniRuntimeState(ZemRuntimeState *state)
{
    if (!state)
        return;
    // Runs again on a state that zemFini has already finalised, so fini() has to accept repeated
    // calls.
    state->fini();
    // Each global is compared separately, so freeing some other state leaves the published one
    // alone. Both are cleared before the delete, so neither is left dangling.
    if (state == runtimeState)
        runtimeState = nullptr;
    if (state == zemRuntimeState)
        zemRuntimeState = nullptr;
    delete state;
}

char *zemGetWorkingDirectory(const void *compositionState)
{
    if (ZemRuntimeState *state = runtimeOf(compositionState))
        return state->getPersistentState()->getWorkingDirectory();
    return ZemRuntimePersistentState::getCurrentWorkingDirectory();
}

pid_t zemGetRunnerPid(const void *compositionState)
{
    ZemRuntimeState *state = runtimeOf(compositionState);
    return state ? state->getRunnerPid() : -1;
}

void zemStopComposition(const void *compositionState)
{
    if (ZemRuntimeState *state = runtimeOf(compositionState))
        state->stopCompositionAsOrderedByComposition();
}

void zemAddCompositionFiniCallback(const void *compositionState, void (*callback)(void))
{
    if (ZemRuntimeState *state = runtimeOf(compositionState))
        state->getPersistentState()->addFiniCallback(callback);
}

void zemDisableTermination(const void *compositionState)
{
    if (ZemRuntimeState *state = runtimeOf(compositionState))
        state->disableTermination();
}

void zemEnableTermination(const void *compositionState)
{
    if (ZemRuntimeState *state = runtimeOf(compositionState))
        state->enableTermination();
}

bool zemIsCurrentCompositionStopped(void)
{
    // The null test comes first, so the event loop in main also ends when no state is published.
    return !runtimeState || runtimeState->isStopped();
}

}  // extern "C"
