#include "platform/ZemRuntimeState.h"
#include "platform/ZemRuntimeState_internal.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <zmq.h>

#include "platform/ZemDispatch.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRunnerChannel.h"
#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemSurface.h"

extern "C" {
// The process-wide state that `fromCompositionState` falls back on when a composition state names
// none. It starts as null, so the C functions below test the result before they use it.
ZemRuntimeState *zemRuntimeState = nullptr;
}

// ---- persistent state ----

ZemRuntimePersistentState::ZemRuntimePersistentState(std::string workingDirectory)
    : workingDirectory_(std::move(workingDirectory))
{
}

// Both branches give memory from malloc (strdup, or getcwd's own buffer), so the caller frees the
// result the same way. The result is null when the current directory cannot be read.
char *ZemRuntimePersistentState::getWorkingDirectory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty member means that no directory was set. The call below takes no lock itself, so
    // making it with `mutex_` held cannot deadlock.
    if (workingDirectory_.empty())
        return getCurrentWorkingDirectory();
    return strdup(workingDirectory_.c_str());
}

char *ZemRuntimePersistentState::getCurrentWorkingDirectory()
{
    // With a null buffer and size 0, glibc allocates a buffer as long as the path needs, so no
    // length limit applies here.
    char *directory = getcwd(nullptr, 0);
    if (!directory)
        ZemUserLog("The current working directory could not be read: %s", strerror(errno));
    return directory;
}

void ZemRuntimePersistentState::setWorkingDirectory(const char *workingDirectory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Null and "" both bring back the fallback to the process's current directory.
    workingDirectory_ = workingDirectory ? workingDirectory : "";
}

void ZemRuntimePersistentState::addFiniCallback(void (*callback)(void))
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    finiCallbacks_.push_back(callback);
}

std::vector<void (*)(void)> ZemRuntimePersistentState::takeFiniCallbacks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is emptied as it is handed over, so each callback is given out once. `runStop`
    // calls them after the lock is released, so a callback may call `addFiniCallback` without
    // deadlocking.
    return std::exchange(finiCallbacks_, {});
}

// ---- runtime state ----

namespace {

using VoidFunction = void (*)(void);

// The composition's exports, resolved once at start-up.
struct EntryPoints {
    // `init` insists on these six. `runStart` calls the first three in this order and `runStop`
    // the other three, all on the control thread.
    VoidFunction setup = nullptr;
    VoidFunction instanceInit = nullptr;
    VoidFunction instanceTriggerStart = nullptr;
    VoidFunction instanceTriggerStop = nullptr;
    VoidFunction instanceFini = nullptr;
    VoidFunction cleanup = nullptr;
    // The published-port interface and port writes are optional: without them the runner's
    // requests for them get an error reply.
    int (*getPublishedInputPortCount)(void) = nullptr;
    int (*getPublishedOutputPortCount)(void) = nullptr;
    const char *const *(*getPublishedInputPortNames)(void) = nullptr;
    const char *const *(*getPublishedOutputPortNames)(void) = nullptr;
    const char *const *(*getPublishedInputPortTypes)(void) = nullptr;
    const char *const *(*getPublishedOutputPortTypes)(void) = nullptr;
    const char *const *(*getPublishedInputPortDetails)(void) = nullptr;
    const char *const *(*getPublishedOutputPortDetails)(void) = nullptr;
    char *(*getPublishedInputPortValue)(const char *, int) = nullptr;
    char *(*getPublishedOutputPortValue)(const char *, int) = nullptr;
    void (*setPublishedInputPortValue)(const char *, const char *) = nullptr;
    void (*firePublishedInputPortEvent)(const char *const *, unsigned int) = nullptr;
    // Addresses any input port by its identifier, not a published one by name. Its export is
    // called `zemSetInputPortValue`, unlike the published functions, which keep their field names.
    void (*setInputPortValue)(const char *, const char *) = nullptr;
};

// The message transport aborts the process when it runs out of descriptors (a flood of
// local connections is enough at the usual soft limit of 1024): the soft limit is raised
// to the hard one.
void raiseDescriptorLimit()
{
    rlimit limit{};
    // An unreadable limit, or one already at the hard limit, is left alone. A failed raise is only
    // logged, since the composition can still run with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    rlim_t previous = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ZemUserLog("The descriptor limit could not be raised from %llu: %s", (unsigned long long)previous,
                   strerror(errno));
}

// Looks up one export and stores it in `function`. An absent optional export stores null, which
// `need` and `publishedPorts` later turn into an error reply; an absent required one throws.
template <typename F>
void resolve(void *handle, const char *name, F &function, bool required)
{
    dlerror();
    void *symbol = dlsym(handle, name);
    if (!symbol && required)
        throw ZemException(std::string("the executable does not export the composition entry point ") + name);
    function = reinterpret_cast<F>(symbol);
}

// What other threads may ask of the control thread. The queue keeps their order, and `exit`
// includes a stop before the loop ends.
enum class Command { start, stop, exit };

// A control request that cannot be carried out; its text becomes the error reply.
struct RequestError {
    std::string message;
};

// Finds a member of the request and checks its type. The result is borrowed: it belongs to
// `request` and lives only as long as it does. A null result is possible only when `required` is
// false.
json_object *member(json_object *request, const char *key, json_type type, bool required)
{
    json_object *value = nullptr;
    // json-c represents a JSON null as a null pointer, so {"token":null} counts as an absent
    // member, and {"name":null} gets the "missing member" error.
    if (!json_object_object_get_ex(request, key, &value) || !value) {
        if (required)
            throw RequestError{std::string("missing member \"") + key + "\""};
        return nullptr;
    }
    if (!json_object_is_type(value, type))
        throw RequestError{std::string("member \"") + key + "\" has the wrong type"};
    return value;
}

// A request's text as it may be echoed in a reply: every byte sequence that is not
// well-formed UTF-8 becomes U+FFFD, so that every reply is valid JSON text.
std::string echo(const char *text, size_t length)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + length;
    while (p < end) {
        unsigned c = *p;
        // Counts the continuation bytes from the lead byte's high bits: 0xC3 >> 5 is 6, so one
        // follows; 0xE2 >> 4 is 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte
        // such as 0x80, or 0xF8 and above, gives -1.
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The whole sequence must lie before `end`, or the loop below would read past the text. A
        // lead byte of a two-byte sequence in the last position has end - p == 1, and 1 > 1 fails.
        bool good = more >= 0 && end - p > more;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC it is 0x3F >> 2 = 0x0F,
        // which leaves 2; the two following bytes then give 0x82 and 0x20AC.
        unsigned value = good && more > 0 ? c & (0x3F >> more) : c;
        for (int i = 1; good && i <= more; ++i) {
            good = (p[i] & 0xC0) == 0x80;
            value = (value << 6) | (p[i] & 0x3F);
        }
        // The smallest value each length may encode, which rules out overlong forms: C0 80 decodes
        // to 0, below 0x80. The table is indexed only after `good` has been tested, so a `more` of
        // -1 never reaches it.
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        good = good && value >= least[more] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        if (good) {
            out.append(reinterpret_cast<const char *>(p), size_t(more) + 1);
            p += more + 1;
        } else {
            out += replacement;
            // Only one byte is skipped, so that decoding resumes at the next possible start: C3 41
            // becomes U+FFFD followed by "A", and the "A" is not lost.
            ++p;
        }
    }
    return out;
}

// How a text member that holds a NUL is refused: the text is never cut short at it.
enum class Naming { op, name, value };

// Gives the C text of a JSON string that the caller has already checked to be one. The pointer
// belongs to `value`, so it must not be used after the request is released.
const char *checkedText(json_object *value, const char *key, Naming naming)
{
    const char *text = json_object_get_string(value);
    size_t length = static_cast<size_t>(json_object_get_string_len(value));
    if (strlen(text) != length) {
        switch (naming) {
        case Naming::op: throw RequestError{"unknown op \"" + echo(text, length) + "\""};
        case Naming::name: throw RequestError{"unknown name \"" + echo(text, length) + "\""};
        case Naming::value: throw RequestError{std::string("member \"") + key + "\" holds a NUL character"};
        }
    }
    return text;
}

const char *textMember(json_object *request, const char *key, Naming naming)
{
    return checkedText(member(request, key, json_type_string, true), key, naming);
}

int serializationMember(json_object *request)
{
    json_object *value = member(request, ZEM_RUNNER_KEY_SERIALIZATION, json_type_int, false);
    if (!value)
        return 1;
    int64_t serialization = json_object_get_int64(value);
    // The range is checked before narrowing to int; otherwise 4294967297 would arrive in the
    // composition as 1.
    if (serialization < INT32_MIN || serialization > INT32_MAX)
        throw RequestError{"member \"serialization\" is out of range"};
    return static_cast<int>(serialization);
}

// Guards an optional export at the point of use: gives the function back to be called at once, or
// throws the text for the error reply.
template <typename F>
F need(F function, const char *name)
{
    if (!function)
        throw RequestError{std::string("the composition does not export ") + name};
    return function;
}

// Adds a JSON text member, or null for a null text.
void addText(json_object *object, const char *key, const char *text)
{
    // json-c copies the text, so the temporary made by `echo` may go at the end of the statement.
    // The new value then belongs to `object`; a null pointer is stored as JSON null.
    json_object_object_add(object, key, text ? json_object_new_string(echo(text, strlen(text)).c_str()) : nullptr);
}

}  // namespace

// Everything the state owns. `init` fills it before any thread exists; afterwards the descriptors
// of the pipe and the process belong to the watch thread, the life-cycle flags to the control
// thread, and the queue and its two done flags to `commandMutex`.
struct ZemRuntimeState::Impl {
    ZemRuntimePersistentState persistent;
    // Written by the pause and unpause requests and by `setPaused`, and read from any thread
    // through `isPaused`; hence atomic.
    std::atomic<bool> paused{false};
    std::atomic<int> terminationDisableCount{0};
    pid_t runnerPid = 0;
    bool continueIfRunnerDies = false;
    // -1 here and in `runnerPidFd` means not watched. The watch thread closes each one when it
    // reports the runner's end and puts -1 back, so that the destructor does not close it a second
    // time.
    int runnerPipe = -1;
    int runnerPidFd = -1;
    // Set when the runner's pid no longer exists during `init`. It is acted on only in
    // `startComposition`, where a stop can be queued behind the start.
    bool runnerAlreadyGone = false;
    bool initialised = false;
    EntryPoints entry;
    std::unique_ptr<zem::internal::RunnerChannel> channel;
    std::atomic<bool> telemetryWanted{false};  // the channel has a telemetry side

    // Port-data subscriptions of the runner.
    mutable std::mutex subscriptionMutex;
    std::set<std::string> subscriptions;
    // Lets `shouldSendPortDataTelemetry` turn down the common case of no subscriptions without
    // taking the lock.
    std::atomic<int> subscriptionCount{0};  // the set's size, plus one for "every port"
    bool allPorts = false;

    // The watch thread: the runner's pipe and process and the stop signals, watched apart
    // from the control thread, which may wait for the composition's frames in a request.
    int watchWakeFd = -1;
    std::thread watchThread;

    // The control thread and the commands handed to it.
    int wakeFd = -1;
    std::thread controlThread;
    std::mutex commandMutex;
    std::condition_variable commandDone;
    std::deque<Command> commands;
    // Guarded by `commandMutex`, as is `controlExited`. Both are set under it before `commandDone`
    // is notified, so that `waitFor` cannot miss the change.
    bool startDone = false;
    bool controlExited = false;
    bool finalised = false;

    // Lifecycle, touched only on the control thread except for the atomic flags.
    bool started = false;
    // Goes from false to true once and never back, so a stopped composition cannot be started
    // again. The watch thread reads it to learn that its deadline no longer matters.
    std::atomic<bool> stopped{false};

    void post(Command command);
    void waitFor(const bool &flag);
    void controlLoop();
    void controlLoopBody(void *control);
    void runStart();
    void runStop();
    bool noticeRunnerDeath(const char *how);
    void watchLoop();
    void handleRequest();
    std::string answer(const std::string &text, int frames, bool &stopAfterReply);
    void answerOp(const char *op, json_object *request, json_object *reply, bool &stopAfterReply);
    void publishedPorts(json_object *reply);
};

ZemRuntimeState::ZemRuntimeState() : impl_(std::make_unique<Impl>()) {}

ZemRuntimeState::~ZemRuntimeState()
{
    // Joins the threads before the descriptors they poll are closed. A descriptor closed under a
    // running poll could have its number reused for something else.
    fini();
    if (impl_->runnerPipe >= 0)
        close(impl_->runnerPipe);
    if (impl_->runnerPidFd >= 0)
        close(impl_->runnerPidFd);
    if (impl_->wakeFd >= 0)
        close(impl_->wakeFd);
    if (impl_->watchWakeFd >= 0)
        close(impl_->watchWakeFd);
}

void ZemRuntimeState::init(void *transportContext, const char *controlAddress, const char *telemetryAddress,
                           bool paused, pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies,
                           const char *workingDirectory, void *executableHandle)
{
    Impl &d = *impl_;
    if (d.initialised)
        throw ZemException("the runtime state is already initialised");
    if (!executableHandle)
        throw ZemException("no handle to the executable was given");

    EntryPoints entry;
    resolve(executableHandle, "zemSetup", entry.setup, true);
    resolve(executableHandle, "zemInstanceInit", entry.instanceInit, true);
    resolve(executableHandle, "zemInstanceTriggerStart", entry.instanceTriggerStart, true);
    resolve(executableHandle, "zemInstanceTriggerStop", entry.instanceTriggerStop, true);
    resolve(executableHandle, "zemInstanceFini", entry.instanceFini, true);
    resolve(executableHandle, "zemCleanup", entry.cleanup, true);
    resolve(executableHandle, "getPublishedInputPortCount", entry.getPublishedInputPortCount, false);
    resolve(executableHandle, "getPublishedOutputPortCount", entry.getPublishedOutputPortCount, false);
    resolve(executableHandle, "getPublishedInputPortNames", entry.getPublishedInputPortNames, false);
    resolve(executableHandle, "getPublishedOutputPortNames", entry.getPublishedOutputPortNames, false);
    resolve(executableHandle, "getPublishedInputPortTypes", entry.getPublishedInputPortTypes, false);
    resolve(executableHandle, "getPublishedOutputPortTypes", entry.getPublishedOutputPortTypes, false);
    resolve(executableHandle, "getPublishedInputPortDetails", entry.getPublishedInputPortDetails, false);
    resolve(executableHandle, "getPublishedOutputPortDetails", entry.getPublishedOutputPortDetails, false);
    resolve(executableHandle, "getPublishedInputPortValue", entry.getPublishedInputPortValue, false);
    resolve(executableHandle, "getPublishedOutputPortValue", entry.getPublishedOutputPortValue, false);
    resolve(executableHandle, "setPublishedInputPortValue", entry.setPublishedInputPortValue, false);
    resolve(executableHandle, "firePublishedInputPortEvent", entry.firePublishedInputPortEvent, false);
    resolve(executableHandle, "zemSetInputPortValue", entry.setInputPortValue, false);

    if (runnerPipe < -1)
        throw ZemException("bad runner pipe " + std::to_string(runnerPipe) + ": not a file descriptor");
    if (runnerPipe >= 0 && fcntl(runnerPipe, F_GETFD) < 0)
        throw ZemException("bad runner pipe " + std::to_string(runnerPipe) + ": not an open file descriptor");

    raiseDescriptorLimit();
    // Surfaces of this user's compositions that were killed stay until someone reclaims them.
    ZemSurface_reclaimOrphans();
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int watchWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0 || watchWakeFd < 0) {
        int error = errno;
        if (wakeFd >= 0)
            close(wakeFd);
        if (watchWakeFd >= 0)
            close(watchWakeFd);
        throw ZemException(std::string("the runtime's wake-up descriptor could not be made: ") + strerror(error));
    }
    try {
        d.channel = std::make_unique<zem::internal::RunnerChannel>(controlAddress, telemetryAddress, runnerPid);
    } catch (...) {
        close(wakeFd);
        close(watchWakeFd);
        throw;
    }
    d.wakeFd = wakeFd;
    d.watchWakeFd = watchWakeFd;
    d.telemetryWanted = d.channel->hasTelemetry();

    // The pipe and the pid are watched only once everything above has succeeded, so that a
    // failed start-up leaves the caller's descriptor alone.
    if (runnerPipe >= 0) {
        fcntl(runnerPipe, F_SETFL, fcntl(runnerPipe, F_GETFL) | O_NONBLOCK);
        fcntl(runnerPipe, F_SETFD, FD_CLOEXEC);
        d.runnerPipe = runnerPipe;
    }
    if (runnerPid > 0) {
        int pidFd = static_cast<int>(syscall(SYS_pidfd_open, runnerPid, 0));
        if (pidFd >= 0)
            d.runnerPidFd = pidFd;
        else if (errno == ESRCH)
            d.runnerAlreadyGone = true;
        else
            ZemUserLog("The runner process %d cannot be watched (%s); only its pipe is.", (int)runnerPid,
                       strerror(errno));
    }
    (void)transportContext;
    d.runnerPid = runnerPid;
    d.continueIfRunnerDies = continueIfRunnerDies;
    d.paused = paused;
    d.persistent.setWorkingDirectory(workingDirectory);
    d.entry = entry;
    d.initialised = true;
}

// Queues the command first and wakes second, so that the woken thread finds it. It works before
// the control thread exists too: the eventfd stays readable until that thread first polls it.
void ZemRuntimeState::Impl::post(Command command)
{
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        commands.push_back(command);
    }
    uint64_t one = 1;
    // EAGAIN means the eventfd's counter is full. It is then readable anyway, so the wake-up is
    // not lost.
    if (write(wakeFd, &one, sizeof(one)) < 0 && errno != EAGAIN)
        ZemUserLog("The runtime's control thread could not be woken: %s", strerror(errno));
}

// Waits until `flag` (guarded by commandMutex) is set. The main thread keeps draining its
// queue meanwhile, so that composition code waiting for the main thread can go on.
void ZemRuntimeState::Impl::waitFor(const bool &flag)
{
    // Off the main thread a plain wait is enough, because nobody else depends on the waiting
    // thread to run the main queue.
    std::unique_lock<std::mutex> lock(commandMutex);
    if (!ZemDispatch_isMainThread()) {
        commandDone.wait(lock, [&] { return flag; });
        return;
    }
    while (!flag) {
        // Released while the main queue runs, because code there may call `post`, which locks
        // `commandMutex`, and the control thread needs it to set the flag.
        lock.unlock();
        ZemDispatch_drainMainQueue(0.0);
        lock.lock();
        // Returns as soon as the flag is set. Otherwise the 5 ms bound how long new work in the
        // main queue waits for the next drain.
        commandDone.wait_for(lock, std::chrono::milliseconds(5), [&] { return flag; });
    }
}

// Returns once the composition's start functions have run on the control thread. A second call
// while that thread is still joinable, or a call before `init`, is logged and does nothing.
void ZemRuntimeState::startComposition()
{
    Impl &d = *impl_;
    if (!d.initialised || d.controlThread.joinable()) {
        ZemUserLog("The composition cannot be started: the runtime state is %s.",
                   d.initialised ? "already started" : "not initialised");
        return;
    }
    // Queued ahead of everything else. If the runner is already gone, the stop posted below lands
    // behind it: the composition is started, then stopped, and the wait at the end is still
    // released.
    d.post(Command::start);
    if (d.runnerAlreadyGone)
        d.noticeRunnerDeath("had already ended at start-up");
    d.controlThread = std::thread([&d] { d.controlLoop(); });
    d.watchThread = std::thread([&d] { d.watchLoop(); });
    d.waitFor(d.startDone);
}

// Only records and queues the order, so composition code may call it from any thread without
// waiting for its own end. Before `init` there is no descriptor to wake, and just the stop request
// is noted.
void ZemRuntimeState::stopCompositionAsOrderedByComposition()
{
    Impl &d = *impl_;
    d.persistent.setStopRequested();
    if (d.wakeFd >= 0)
        d.post(Command::stop);
}

bool ZemRuntimeState::isStopped() const
{
    return impl_->stopped.load();
}

// Takes everything down in order: control thread, watch thread, channel. It may be called again,
// or on a state that never started, since the joins are guarded and closing the channel is
// idempotent.
void ZemRuntimeState::fini()
{
    Impl &d = *impl_;
    if (d.controlThread.joinable()) {
        // A thread cannot join itself, so a call from composition code running on the control
        // thread is refused instead of deadlocking.
        if (d.controlThread.get_id() == std::this_thread::get_id()) {
            ZemUserLog("The runtime state cannot be finalised from its own control thread.");
            return;
        }
        d.post(Command::exit);
        // Waits here rather than in `join`, which would block the main thread and with it any
        // composition code that waits for the main queue during the stop.
        d.waitFor(d.controlExited);
        d.controlThread.join();
    }
    // Ended only after the control thread, so that a deadline already set for a stop still holds
    // while `fini` waits for it.
    if (d.watchThread.joinable()) {
        uint64_t one = 1;
        if (write(d.watchWakeFd, &one, sizeof(one)) < 0)
            ZemUserLog("The runtime's watch thread could not be woken: %s", strerror(errno));
        d.watchThread.join();
    }
    // The channel object stays until the state is destroyed: a late telemetry call from
    // another thread then finds it closed instead of freed.
    d.telemetryWanted = false;
    // Only now is no thread using the control socket, which `close` requires.
    if (d.channel)
        d.channel->close();
    // Covers a state whose control thread never ran, so that `isStopped` answers true after `fini`
    // in that case as well.
    d.stopped = true;
}

// Answers a request text on the calling thread without the transport. A "stop" is only reported
// through `stopAfterReply`; unlike `handleRequest`, this does not carry it out.
std::string ZemRuntimeState::answerRequest(const std::string &text, bool *stopAfterReply)
{
    bool stop = false;
    std::string reply = impl_->answer(text, 1, stop);
    if (stopAfterReply)
        *stopAfterReply = stop;
    return reply;
}

pid_t ZemRuntimeState::getRunnerPid() const
{
    return impl_->runnerPid;
}
void ZemRuntimeState::disableTermination()
{
    ++impl_->terminationDisableCount;
}
void ZemRuntimeState::enableTermination()
{
    --impl_->terminationDisableCount;
}
int ZemRuntimeState::getTerminationDisableCount() const
{
    return impl_->terminationDisableCount;
}
ZemRuntimePersistentState *ZemRuntimeState::getPersistentState()
{
    return &impl_->persistent;
}
bool ZemRuntimeState::isPaused() const
{
    return impl_->paused.load();
}
void ZemRuntimeState::setPaused(bool paused)
{
    impl_->paused = paused;
}

// The flag is tested first because it is false until `init` has made the channel; short-circuiting
// keeps the null pointer from being followed.
bool ZemRuntimeState::isTelemetryWanted(const char *kind) const
{
    return impl_->telemetryWanted.load(std::memory_order_relaxed) && impl_->channel->wants(kind);
}

// Takes over the caller's reference to `body` and releases it on every path, also when there is no
// telemetry side. No exception leaves, since the callers are C functions called by the
// composition.
void ZemRuntimeState::sendTelemetry(const char *kind, json_object *body)
{
    try {
        // The JSON text belongs to `body`; `publish` takes std::string parameters, so it has its
        // own copy before the body is released.
        if (impl_->channel && impl_->channel->hasTelemetry())
            impl_->channel->publish(kind, json_object_to_json_string_ext(body, JSON_C_TO_STRING_PLAIN));
    } catch (...) {
        ZemUserLog("A telemetry message (%s) was dropped: out of memory.", kind);
    }
    json_object_put(body);
}

// Tells whether a summary of this port is worth making. The tests run from cheap to dear: an
// atomic count, the subscribed kinds, and only then the lock and the set.
bool ZemRuntimeState::shouldSendPortDataTelemetry(const char *portIdentifier) const
{
    if (impl_->subscriptionCount.load() == 0 || !portIdentifier)
        return false;
    // A summary is only sent in these messages: without a subscriber to one of them it would
    // be made for nobody.
    if (!isTelemetryWanted(ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED) &&
        !isTelemetryWanted(ZEM_RUNNER_TELEMETRY_OUTPUT_PORTS_UPDATED) &&
        !isTelemetryWanted(ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED))
        return false;
    std::lock_guard<std::mutex> lock(impl_->subscriptionMutex);
    try {
        // The lookup builds a std::string from the identifier, which can fail for lack of memory.
        // The answer is then false and just a summary is lost.
        return impl_->allPorts || impl_->subscriptions.count(portIdentifier) > 0;
    } catch (...) {
        return false;
    }
}

ZemRuntimeState *ZemRuntimeState::fromCompositionState(const void *compositionState)
{
    if (compositionState) {
        // Reads the first pointer-sized field of the composition state as its runtime state. The
        // structure behind the pointer must therefore keep that field first; a null there leads to
        // the process-wide state.
        auto *own = *static_cast<ZemRuntimeState *const *>(compositionState);
        if (own)
            return own;
    }
    return zemRuntimeState;
}

// ---- the control thread ----

// Answers whether the composition is to stop.
bool ZemRuntimeState::Impl::noticeRunnerDeath(const char *how)
{
    // Without a stop the answer is false, and the watch thread then sets no deadline.
    if (continueIfRunnerDies) {
        ZemUserLog("The runner process %s; the composition continues.", how);
        return false;
    }
    ZemUserLog("The runner process %s; stopping the composition.", how);
    persistent.setStopRequested();
    // The pipe and the pidfd can both report the same death, so a stop may be queued twice. The
    // second `runStop` returns at once.
    post(Command::stop);
    return true;
}

namespace {

// How long a composition told to stop by a signal or by its runner's death may take to
// finish its frames in flight before the process ends without them.
constexpr auto stopGrace = std::chrono::milliseconds(400);

}  // namespace

// Waits for signs that the composition must end, apart from the control thread because that one
// may be busy inside the composition. A signal or the runner's death posts a stop and sets a
// deadline; a "stop" request or the composition's own order sets none.
void ZemRuntimeState::Impl::watchLoop()
{
    using Clock = std::chrono::steady_clock;
    bool stopping = false;
    Clock::time_point deadline;
    const char *reason = "";
    // The first reason sets the deadline and the text for the log. Later ones change neither, so
    // repeated signs cannot keep extending the grace time.
    auto stopSoon = [&](const char *why) {
        if (!stopping) {
            stopping = true;
            reason = why;
            deadline = Clock::now() + stopGrace;
        }
    };
    for (;;) {
        // Rebuilt in each round, since the pipe and the pidfd drop out once they have reported and
        // the signal descriptor may appear later. An index of -1 marks an item that is not polled.
        pollfd items[4];
        int count = 0;
        auto add = [&](int fd) {
            items[count] = pollfd{fd, POLLIN, 0};
            return count++;
        };
        int wakeItem = add(watchWakeFd);
        int signalFd = ZemEventLoop_getStopSignalFd();
        int signalItem = signalFd >= 0 ? add(signalFd) : -1;
        int pipeItem = runnerPipe >= 0 ? add(runnerPipe) : -1;
        int pidItem = runnerPidFd >= 0 ? add(runnerPidFd) : -1;
        int timeout = -1;
        if (stopping) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The cast drops the fraction, so 1 is added: with 12.7 ms left the timeout is 13, and
            // poll returns after the deadline instead of just before it. A deadline already past
            // gives 0.
            timeout = left > 0 ? int(left) + 1 : 0;
        } else if (signalFd < 0) {
            timeout = 200;  // the stop signals may be set up later
        }
        int ready = poll(items, nfds_t(count), timeout);
        // An EINTR falls through with `ready` negative: every item test below is skipped, but the
        // deadline is still checked.
        if (ready < 0 && errno != EINTR) {
            ZemUserLog("The runtime's watch thread cannot wait: %s", strerror(errno));
            // Keeps a lasting poll error from turning this loop into a busy one.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Only `fini` writes to this descriptor. It is looked at first, so that ending takes
        // precedence over any other sign in the same round.
        if (ready > 0 && (items[wakeItem].revents & POLLIN))
            return;  // finalising
        if (ready > 0 && signalItem >= 0 && (items[signalItem].revents & POLLIN)) {
            char buffer[64];
            // Empties the descriptor, or the next poll would return at once for the same signal.
            // The loop relies on the descriptor being non-blocking.
            while (read(signalFd, buffer, sizeof(buffer)) > 0) {
            }
            if (!stopped && !stopping) {
                ZemUserLog("A stop signal arrived; stopping the composition.");
                persistent.setStopRequested();
                post(Command::stop);
                stopSoon("a stop signal");
            }
        }
        // When the writing end closes with nothing left to read, poll may report POLLHUP without
        // POLLIN, so both are accepted.
        if (ready > 0 && pipeItem >= 0 && (items[pipeItem].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[256];
            ssize_t n = read(runnerPipe, buffer, sizeof(buffer));
            // A read of 0 bytes is the end of the pipe: every writing end is closed. Bytes that do
            // arrive are thrown away, as only the closing has a meaning.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close(runnerPipe);
                // Taken out of the poll set, since a closed pipe would report itself in every
                // round.
                runnerPipe = -1;
                if (noticeRunnerDeath("closed its pipe"))
                    stopSoon("the runner's death");
            }
        }
        if (ready > 0 && pidItem >= 0 && (items[pidItem].revents & POLLIN)) {
            // A pidfd stays readable after the process has ended, so it too must go after its
            // first report.
            close(runnerPidFd);
            runnerPidFd = -1;
            if (noticeRunnerDeath("has ended"))
                stopSoon("the runner's death");
        }
        if (stopping && !stopped && Clock::now() >= deadline) {
            // Nobody waits for the frames still being made: end without them rather than
            // outlive the reason to stop.
            ZemUserLog("The composition did not stop within %.1f s of %s; ending the process.",
                       std::chrono::duration<double>(stopGrace).count(), reason);
            // `_exit` runs no exit handlers and no static destructors, which could touch what the
            // threads still at work are using.
            _exit(0);
        }
        // The stop came in time. Were the deadline left set, poll's timeout would become 0 once it
        // passed, and the loop would spin until `fini`.
        if (stopping && stopped)
            stopping = false;
    }
}

// Runs the loop body again after an exception, and ends only when the body returns, which it does
// for an `exit` command.
void ZemRuntimeState::Impl::controlLoop()
{
    // Without a control side the loop still runs, serving only the command queue.
    void *control = channel && channel->hasControl() ? channel->controlSocket() : nullptr;
    // Nothing thrown may end this thread: whoever waits for it would wait forever.
    for (;;) {
        try {
            controlLoopBody(control);
            return;
        } catch (const std::exception &e) {
            ZemUserLog("The runtime's control thread recovered from an error: %s", e.what());
        } catch (...) {
            ZemUserLog("The runtime's control thread recovered from an error.");
        }
    }
}

// Waits for a request or a command and handles it here. As life-cycle calls and requests share
// this one thread, a request never meets a half-started or half-stopped composition.
void ZemRuntimeState::Impl::controlLoopBody(void *control)
{
    for (;;) {
        zmq_pollitem_t items[2];
        int count = 0;
        auto add = [&](void *socket, int fd) {
            items[count] = zmq_pollitem_t{socket, fd, ZMQ_POLLIN, 0};
            return count++;
        };
        // A null socket makes zmq_poll watch the plain descriptor; for the control socket the
        // descriptor is ignored, hence the -1.
        int wakeItem = add(nullptr, wakeFd);
        int controlItem = control ? add(control, -1) : -1;
        if (zmq_poll(items, count, -1) < 0) {
            if (zmq_errno() == EINTR)
                continue;
            ZemUserLog("The runtime's control thread cannot wait for work: %s", zmq_strerror(zmq_errno()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // One request per round, so queued commands get their turn between requests even when the
        // runner sends without a pause.
        if (controlItem >= 0 && (items[controlItem].revents & ZMQ_POLLIN))
            handleRequest();
        if (items[wakeItem].revents & ZMQ_POLLIN) {
            uint64_t value;
            // Emptied before the queue is read. A command posted in between then costs one idle
            // round; the other way round its wake-up would be swallowed and it would lie in the
            // queue.
            while (read(wakeFd, &value, sizeof(value)) > 0) {
            }
            for (;;) {
                Command command;
                {
                    std::lock_guard<std::mutex> lock(commandMutex);
                    if (commands.empty())
                        break;
                    // Taken out under the lock but run without it: `runStart` locks the same
                    // mutex, and composition code may post a stop of its own.
                    command = commands.front();
                    commands.pop_front();
                }
                switch (command) {
                case Command::start: runStart(); break;
                case Command::stop: runStop(); break;
                case Command::exit:
                    // Returns at once if the composition has already stopped, so `exit` is correct
                    // in either state.
                    runStop();
                    {
                        std::lock_guard<std::mutex> lock(commandMutex);
                        controlExited = true;
                    }
                    commandDone.notify_all();
                    return;
                }
            }
        }
    }
}

namespace {

// Runs one composition function and logs what it throws, so that the remaining steps of a start or
// a stop still take place.
void callEntryPoint(VoidFunction function, const char *name)
{
    try {
        function();
    } catch (const std::exception &e) {
        ZemUserLog("The composition's %s failed: %s", name, e.what());
    } catch (...) {
        ZemUserLog("The composition's %s failed.", name);
    }
}

}  // namespace

// Starts the composition once. After a stop the three calls are skipped, but `startDone` is set in
// any case, because `startComposition` waits for it.
void ZemRuntimeState::Impl::runStart()
{
    if (!started && !stopped) {
        callEntryPoint(entry.setup, "zemSetup");
        callEntryPoint(entry.instanceInit, "zemInstanceInit");
        callEntryPoint(entry.instanceTriggerStart, "zemInstanceTriggerStart");
        // Set even when one of the calls failed and was logged, so that `runStop` still makes the
        // matching clean-up calls.
        started = true;
    }
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        startDone = true;
    }
    commandDone.notify_all();
}

// Stops the composition once, however many orders arrive. If it was never started, only the flag
// is set, which also turns a later `start` into a no-op.
void ZemRuntimeState::Impl::runStop()
{
    if (stopped)
        return;
    if (started) {
        callEntryPoint(entry.instanceTriggerStop, "zemInstanceTriggerStop");
        callEntryPoint(entry.instanceFini, "zemInstanceFini");
        callEntryPoint(entry.cleanup, "zemCleanup");
        // Taken after the cleanup call, so callbacks registered during it are run too.
        for (auto callback : persistent.takeFiniCallbacks())
            callEntryPoint(callback, "finalisation callback");
    }
    stopped = true;
    // Called after the flag is set, so that whoever wakes and asks `isStopped` gets true.
    ZemEventLoop_wake();
}

// ---- control requests ----

void ZemRuntimeState::Impl::handleRequest()
{
    // Receives one request and always replies to it, since a ZeroMQ REP socket must send a reply
    // before it can receive again. That is why even an unexpected exception ends in a fixed reply
    // text.
    std::string text;
    int frames = 0;
    if (!channel->receiveRequest(text, frames))
        return;
    bool stopAfterReply = false;
    std::string reply;
    try {
        reply = answer(text, frames, stopAfterReply);
    } catch (...) {
        reply = "{\"ok\":false,\"error\":\"internal error\"}";
    }
    channel->sendReply(reply);
    // The reply is handed over first, because stopping may take long and the runner would wait for
    // it all that time.
    if (stopAfterReply) {
        persistent.setStopRequested();
        runStop();
    }
}

// Turns a request text into a reply text: checks and parses it, lets `answerOp` fill the reply,
// and on a RequestError builds a new reply with the error. Other exceptions pass to the caller.
std::string ZemRuntimeState::Impl::answer(const std::string &text, int frames, bool &stopAfterReply)
{
    json_object *reply = json_object_new_object();
    json_object *request = nullptr;
    try {
        if (frames != 1)
            throw RequestError{"a request is one frame"};
        // Exactly 16 * 1024 * 1024 = 16777216 bytes are still accepted. The check also keeps the
        // cast to int below within range.
        if (text.size() > ZEM_RUNNER_MAX_MESSAGE_BYTES)
            throw RequestError{"a request is larger than " + std::to_string(ZEM_RUNNER_MAX_MESSAGE_BYTES) + " bytes"};
        json_tokener *tokener = json_tokener_new();
        request = json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size()));
        // The parser stops after the first complete value, so its end position must equal the
        // size: {"op":"ping"}x ends at 13 of 14 bytes and is refused. Text cut short does not
        // report success.
        bool complete = json_tokener_get_error(tokener) == json_tokener_success &&
                        json_tokener_get_parse_end(tokener) == text.size();
        // Freed before the check that may throw, so that no path leaks it.
        json_tokener_free(tokener);
        if (!request || !complete || !json_object_is_type(request, json_type_object))
            throw RequestError{"a request is a JSON object"};
        const char *op = textMember(request, ZEM_RUNNER_KEY_OP, Naming::op);
        json_object_object_add(reply, ZEM_RUNNER_KEY_OK, json_object_new_boolean(true));
        answerOp(op, request, reply, stopAfterReply);
    } catch (const RequestError &error) {
        // The reply may already hold "ok" or part of the results, so it is discarded whole rather
        // than amended.
        json_object_put(reply);
        reply = json_object_new_object();
        json_object_object_add(reply, ZEM_RUNNER_KEY_OK, json_object_new_boolean(false));
        // The length is passed explicitly because an echoed op or name may contain a NUL, at which
        // the message would otherwise end.
        json_object_object_add(
            reply, ZEM_RUNNER_KEY_ERROR,
            json_object_new_string_len(error.message.data(), static_cast<int>(error.message.size())));
        stopAfterReply = false;
    }
    // Released only here because `op` and the texts used in `answerOp` point into the request.
    json_object_put(request);
    std::string result = json_object_to_json_string_ext(reply, JSON_C_TO_STRING_PLAIN);
    json_object_put(reply);
    return result;
}

// Carries out one op and adds its results to `reply`. Ping, pause and the subscriptions work in
// every state; the rest need a running composition. An unknown op is recognised before that test,
// so it gets the same error whether or not the composition runs.
void ZemRuntimeState::Impl::answerOp(const char *op, json_object *request, json_object *reply, bool &stopAfterReply)
{
    auto is = [op](const char *name) { return strcmp(op, name) == 0; };

    if (is(ZEM_RUNNER_OP_PING)) {
        json_object *token = member(request, ZEM_RUNNER_KEY_TOKEN, json_type_int, false);
        json_object_object_add(reply, ZEM_RUNNER_KEY_PAUSED, json_object_new_boolean(paused.load()));
        json_object_object_add(reply, ZEM_RUNNER_KEY_STOPPED, json_object_new_boolean(stopped.load()));
        json_object *body = json_object_new_object();
        json_object_object_add(body, ZEM_RUNNER_KEY_TOKEN,
                               json_object_new_int64(token ? json_object_get_int64(token) : 0));
        // The reply waits until the pong has gone out: a runner that has seen its pong is then
        // known as a subscriber, and nothing published after the reply is left unbuilt for it.
        if (channel->hasTelemetry())
            channel->publishAndWait(ZEM_RUNNER_TELEMETRY_PONG,
                                    json_object_to_json_string_ext(body, JSON_C_TO_STRING_PLAIN));
        json_object_put(body);
        return;
    }
    if (is(ZEM_RUNNER_OP_PAUSE) || is(ZEM_RUNNER_OP_UNPAUSE)) {
        paused = is(ZEM_RUNNER_OP_PAUSE);
        return;
    }
    if (is(ZEM_RUNNER_OP_SUBSCRIBE_PORT_DATA) || is(ZEM_RUNNER_OP_UNSUBSCRIBE_PORT_DATA)) {
        std::string port = textMember(request, ZEM_RUNNER_KEY_PORT, Naming::name);
        bool subscribe = is(ZEM_RUNNER_OP_SUBSCRIBE_PORT_DATA);
        std::lock_guard<std::mutex> lock(subscriptionMutex);
        // "Every port" is kept apart from the named ports: after subscribing "a" and "*",
        // unsubscribing "*" leaves "a" subscribed.
        if (port == ZEM_RUNNER_ALL_PORTS)
            allPorts = subscribe;
        else if (subscribe)
            subscriptions.insert(port);
        else
            subscriptions.erase(port);
        // Computed from the set instead of counted up, because subscribing "a" twice adds one
        // entry and unsubscribing an unknown port removes none.
        subscriptionCount = static_cast<int>(subscriptions.size()) + (allPorts ? 1 : 0);
        return;
    }

    // Everything below reaches the composition, which must be running.
    bool known = is(ZEM_RUNNER_OP_STOP) || is(ZEM_RUNNER_OP_GET_PUBLISHED_PORTS) ||
                 is(ZEM_RUNNER_OP_GET_PUBLISHED_INPUT_PORT_VALUE) ||
                 is(ZEM_RUNNER_OP_GET_PUBLISHED_OUTPUT_PORT_VALUE) ||
                 is(ZEM_RUNNER_OP_SET_PUBLISHED_INPUT_PORT_VALUE) ||
                 is(ZEM_RUNNER_OP_FIRE_PUBLISHED_INPUT_PORT_EVENT) || is(ZEM_RUNNER_OP_SET_INPUT_PORT_VALUE);
    if (!known)
        throw RequestError{"unknown op \"" + echo(op, strlen(op)) + "\""};
    if (stopped || !started)
        throw RequestError{"the composition is not running"};

    if (is(ZEM_RUNNER_OP_STOP)) {
        // Only noted here; the caller stops the composition once the reply is on its way.
        stopAfterReply = true;
    } else if (is(ZEM_RUNNER_OP_GET_PUBLISHED_PORTS)) {
        publishedPorts(reply);
    } else if (is(ZEM_RUNNER_OP_GET_PUBLISHED_INPUT_PORT_VALUE) || is(ZEM_RUNNER_OP_GET_PUBLISHED_OUTPUT_PORT_VALUE)) {
        const char *name = textMember(request, ZEM_RUNNER_KEY_NAME, Naming::name);
        int serialization = serializationMember(request);
        // The composition hands over memory that is freed below. A null value becomes a JSON null
        // in a successful reply, not an error.
        char *value = is(ZEM_RUNNER_OP_GET_PUBLISHED_INPUT_PORT_VALUE)
                          ? need(entry.getPublishedInputPortValue, "getPublishedInputPortValue")(name, serialization)
                          : need(entry.getPublishedOutputPortValue, "getPublishedOutputPortValue")(name, serialization);
        addText(reply, ZEM_RUNNER_KEY_VALUE, value);
        free(value);
    } else if (is(ZEM_RUNNER_OP_SET_PUBLISHED_INPUT_PORT_VALUE)) {
        const char *name = textMember(request, ZEM_RUNNER_KEY_NAME, Naming::name);
        const char *value = textMember(request, ZEM_RUNNER_KEY_VALUE, Naming::value);
        need(entry.setPublishedInputPortValue, "setPublishedInputPortValue")(name, value);
    } else if (is(ZEM_RUNNER_OP_FIRE_PUBLISHED_INPUT_PORT_EVENT)) {
        json_object *array = member(request, ZEM_RUNNER_KEY_NAMES, json_type_array, true);
        std::vector<const char *> names;
        for (size_t i = 0; i < json_object_array_length(array); ++i) {
            json_object *name = json_object_array_get_idx(array, i);
            // A JSON null in the list fails this test as well. The whole list is checked before
            // anything is fired, so one bad entry means no event at all.
            if (!json_object_is_type(name, json_type_string))
                throw RequestError{"member \"names\" holds something other than texts"};
            // Keeps pointers into the request, valid because the request is released only after
            // the op has finished.
            names.push_back(checkedText(name, ZEM_RUNNER_KEY_NAMES, Naming::name));
        }
        auto fire = need(entry.firePublishedInputPortEvent, "firePublishedInputPortEvent");
        fire(names.data(), static_cast<unsigned int>(names.size()));
    } else if (is(ZEM_RUNNER_OP_SET_INPUT_PORT_VALUE)) {
        const char *port = textMember(request, ZEM_RUNNER_KEY_PORT, Naming::name);
        const char *value = textMember(request, ZEM_RUNNER_KEY_VALUE, Naming::value);
        need(entry.setInputPortValue, "zemSetInputPortValue")(port, value);
    }
}

// Lists the published inputs and outputs through one loop over two sets of functions. The texts
// stay the composition's own and are copied, not freed.
void ZemRuntimeState::Impl::publishedPorts(json_object *reply)
{
    struct Side {
        const char *key;
        int (*count)(void);
        const char *const *(*names)(void);
        const char *const *(*types)(void);
        const char *const *(*details)(void);
    };
    const Side sides[] = {
        {ZEM_RUNNER_KEY_INPUTS, entry.getPublishedInputPortCount, entry.getPublishedInputPortNames,
         entry.getPublishedInputPortTypes, entry.getPublishedInputPortDetails},
        {ZEM_RUNNER_KEY_OUTPUTS, entry.getPublishedOutputPortCount, entry.getPublishedOutputPortNames,
         entry.getPublishedOutputPortTypes, entry.getPublishedOutputPortDetails},
    };
    for (const Side &side : sides) {
        // All four functions of a side are needed. If the outputs lack one, the inputs already
        // added go with the discarded reply.
        if (!side.count || !side.names || !side.types || !side.details)
            throw RequestError{"the composition does not export its published ports"};
        int count = side.count();
        const char *const *names = side.names();
        const char *const *types = side.types();
        const char *const *details = side.details();
        json_object *ports = json_object_new_array();
        for (int i = 0; i < count; ++i) {
            json_object *port = json_object_new_object();
            // A null array yields null texts; otherwise it must hold at least `count` entries,
            // since nothing else bounds the index.
            addText(port, ZEM_RUNNER_KEY_NAME, names ? names[i] : nullptr);
            addText(port, ZEM_RUNNER_KEY_TYPE, types ? types[i] : nullptr);
            addText(port, ZEM_RUNNER_KEY_DETAILS, details ? details[i] : nullptr);
            json_object_array_add(ports, port);
        }
        json_object_object_add(reply, side.key, ports);
    }
}

// ---- the C interface ----

namespace {

// Builds the shared body of the input and output port messages. The caller owns the result and
// passes it on to `sendTelemetry`, which releases it; the same goes for `oneText`.
json_object *portBody(const char *port, bool event, bool data, const char *summary)
{
    json_object *body = json_object_new_object();
    addText(body, ZEM_RUNNER_KEY_PORT, port);
    json_object_object_add(body, ZEM_RUNNER_KEY_EVENT, json_object_new_boolean(event));
    json_object_object_add(body, ZEM_RUNNER_KEY_DATA, json_object_new_boolean(data));
    addText(body, ZEM_RUNNER_KEY_SUMMARY, summary);
    return body;
}

json_object *oneText(const char *key, const char *text)
{
    json_object *body = json_object_new_object();
    addText(body, key, text);
    return body;
}

// The runtime state that telemetry of `kind` for `compositionState` goes to, or null when it
// goes nowhere (no channel, or nobody subscribed to the kind): then nothing is built.
ZemRuntimeState *telemetryTarget(const void *compositionState, const char *kind)
{
    ZemRuntimeState *runtime = ZemRuntimeState::fromCompositionState(compositionState);
    // The C functions below ask this before they build a body, so telemetry without a subscriber
    // costs no allocation here.
    return runtime && runtime->isTelemetryWanted(kind) ? runtime : nullptr;
}

}  // namespace

extern "C" {

// Answers false when there is no runtime state, so a composition without one runs unpaused.
bool zemIsPaused(const void *compositionState)
{
    ZemRuntimeState *runtime = ZemRuntimeState::fromCompositionState(compositionState);
    return runtime && runtime->isPaused();
}

void zemSendNodeExecutionStarted(const void *compositionState, const char *nodeIdentifier)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_STARTED))
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_STARTED,
                               oneText(ZEM_RUNNER_KEY_NODE, nodeIdentifier));
}

void zemSendNodeExecutionFinished(const void *compositionState, const char *nodeIdentifier)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_FINISHED))
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_NODE_EXECUTION_FINISHED,
                               oneText(ZEM_RUNNER_KEY_NODE, nodeIdentifier));
}

// The summary stays the caller's and may be null, which is sent as JSON null.
void zemSendInputPortsUpdated(const void *compositionState, const char *portIdentifier, bool receivedEvent,
                              bool receivedData, const char *summary)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED))
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED,
                               portBody(portIdentifier, receivedEvent, receivedData, summary));
}

void zemSendOutputPortsUpdated(const void *compositionState, const char *portIdentifier, bool sentEvent, bool sentData,
                               const char *summary)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_OUTPUT_PORTS_UPDATED))
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_OUTPUT_PORTS_UPDATED,
                               portBody(portIdentifier, sentEvent, sentData, summary));
}

// Unlike the two functions above, this one takes ownership of `summary`, which must come from
// malloc or be null.
void zemSendPublishedOutputPortsUpdated(const void *compositionState, const char *publishedPortName, bool sentData,
                                        char *summary)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED)) {
        json_object *body = json_object_new_object();
        addText(body, ZEM_RUNNER_KEY_NAME, publishedPortName);
        json_object_object_add(body, ZEM_RUNNER_KEY_DATA, json_object_new_boolean(sentData));
        addText(body, ZEM_RUNNER_KEY_SUMMARY, summary);
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED, body);
    }
    // Outside the condition on purpose: the summary must also be freed when nobody wanted the
    // message.
    free(summary);
}

void zemSendEventFinished(const void *compositionState, uint64_t eventId)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED)) {
        json_object *body = json_object_new_object();
        // Unsigned, because an id above INT64_MAX would appear negative if it were stored as a
        // signed number.
        json_object_object_add(body, ZEM_RUNNER_KEY_EVENT_ID, json_object_new_uint64(eventId));
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_EVENT_FINISHED, body);
    }
}

void zemSendEventDropped(const void *compositionState, const char *portIdentifier)
{
    if (ZemRuntimeState *runtime = telemetryTarget(compositionState, ZEM_RUNNER_TELEMETRY_EVENT_DROPPED))
        runtime->sendTelemetry(ZEM_RUNNER_TELEMETRY_EVENT_DROPPED, oneText(ZEM_RUNNER_KEY_PORT, portIdentifier));
}

// Meant to be asked before a port summary is made. Without a runtime state, or with a null
// identifier, the answer is false.
bool zemShouldSendPortDataTelemetry(const void *compositionState, const char *portIdentifier)
{
    ZemRuntimeState *runtime = ZemRuntimeState::fromCompositionState(compositionState);
    return runtime && runtime->shouldSendPortDataTelemetry(portIdentifier);
}

}  // extern "C"
