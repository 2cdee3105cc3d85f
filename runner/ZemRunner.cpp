#include "runner/ZemRunner.h"

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zmq.h>

#include "platform/ZemHeap.h"
#include "platform/ZemRunnerChannel.h"
#include "platform/ZemRunnerChannel_internal.h"

extern char **environ;

struct ZemRunner {
    pid_t pid = -1;
    int pipeWrite = -1;
    std::string folder, controlPath, telemetryPath;
    void *context = nullptr;
    void *request = nullptr;
    void *subscriber = nullptr;
    double timeout = 30;
    bool exited = false;
    int exitStatus = 0;
    int64_t nextToken = 1;
    uint64_t nextRequestId = 1;  // the envelope that pairs each reply with its request
};

namespace {

using Clock = std::chrono::steady_clock;

// Runs `body` and answers its result; nothing it throws (out of memory) leaves the library.
template <typename R, typename F>
R guarded(R none, F body)
{
    try {
        return body();
    } catch (...) {
        ZemUserLog("The runner ran out of memory.");
        return none;
    }
}

Clock::time_point deadlineAfter(double seconds)
{
    // A wait beyond a day, infinite or not a number is a day's: the clock's arithmetic holds.
    if (!(seconds <= 86400))
        seconds = std::isnan(seconds) ? 0 : 86400;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

long millisecondsUntil(Clock::time_point deadline, long atMost)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : (left > atMost ? atMost : static_cast<long>(left));
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Notices (without waiting) whether the composition has ended; reaps it when it has.
bool hasExited(ZemRunner *runner)
{
    if (runner->exited || runner->pid <= 0)
        return true;
    int waitStatus = 0;
    pid_t result = waitpid(runner->pid, &waitStatus, WNOHANG);
    if (result == runner->pid || (result < 0 && errno == ECHILD)) {
        runner->exited = true;
        runner->exitStatus = result == runner->pid ? statusOf(waitStatus) : -1;
    }
    return runner->exited;
}

void killComposition(ZemRunner *runner)
{
    if (hasExited(runner) || runner->pid <= 0)
        return;
    kill(runner->pid, SIGKILL);
    int waitStatus = 0;
    if (waitpid(runner->pid, &waitStatus, 0) == runner->pid)
        runner->exitStatus = statusOf(waitStatus);
    runner->exited = true;
}

void setInt(void *socket, int option, int value)
{
    zmq_setsockopt(socket, option, &value, sizeof(value));
}

// Requests go out on a DEALER socket in an envelope of their own: an id frame and the empty
// delimiter, which the composition sends back with the reply. Several requests may thus be
// on their way at once (their replies come in order), and a reply that comes after its
// request timed out is recognised by its id and passed over.

// Sends `text`; gives the request's id. False when it could not be sent.
bool sendRequest(ZemRunner *runner, const std::string &text, uint64_t &id)
{
    id = runner->nextRequestId++;
    return zmq_send(runner->request, &id, sizeof(id), ZMQ_SNDMORE) == int(sizeof(id)) &&
           zmq_send(runner->request, nullptr, 0, ZMQ_SNDMORE) == 0 &&
           zmq_send(runner->request, text.data(), text.size(), 0) >= 0;
}

// Waits until `deadline` for the reply to request `id`, watching the process meanwhile;
// replies to earlier requests are passed over.
bool awaitReply(ZemRunner *runner, uint64_t id, Clock::time_point deadline, std::string &reply)
{
    for (;;) {
        zmq_pollitem_t item{runner->request, 0, ZMQ_POLLIN, 0};
        int ready = zmq_poll(&item, 1, millisecondsUntil(deadline, 100));
        if (ready > 0) {
            std::vector<std::string> frames;
            zmq_msg_t message;
            zmq_msg_init(&message);
            bool more = false;
            do {
                if (zmq_msg_recv(&message, runner->request, 0) < 0) {
                    zmq_msg_close(&message);
                    return false;
                }
                frames.emplace_back(static_cast<const char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
                more = zmq_msg_more(&message);
            } while (more);
            zmq_msg_close(&message);
            uint64_t replyId = 0;
            if (frames.size() >= 3 && frames[0].size() == sizeof(replyId) && frames[1].empty()) {
                memcpy(&replyId, frames[0].data(), sizeof(replyId));
                if (replyId == id) {
                    reply = frames[2];
                    return true;
                }
            }
            continue;  // the late reply to an earlier request, or not a reply of ours
        }
        if (ready < 0 && zmq_errno() != EINTR)
            return false;
        if (Clock::now() >= deadline || hasExited(runner))
            return false;
    }
}

// Sends `text` and waits for the reply until `deadline`, watching the process meanwhile.
bool roundTrip(ZemRunner *runner, const std::string &text, Clock::time_point deadline, std::string &reply)
{
    uint64_t id;
    return sendRequest(runner, text, id) && awaitReply(runner, id, deadline, reply);
}

// The parsed reply when it says {"ok":true}; null otherwise, having logged the error a
// refusal gives. The caller puts the reply.
json_object *parseOkReply(const std::string &requestText, const std::string &replyText)
{
    json_object *reply = json_tokener_parse(replyText.c_str());
    json_object *ok = nullptr;
    if (!reply || !json_object_is_type(reply, json_type_object) ||
        !json_object_object_get_ex(reply, ZEM_RUNNER_KEY_OK, &ok) || !json_object_get_boolean(ok)) {
        json_object *error = nullptr;
        if (reply && json_object_is_type(reply, json_type_object) &&
            json_object_object_get_ex(reply, ZEM_RUNNER_KEY_ERROR, &error))
            ZemUserLog("The composition refused the request %s: %s", requestText.c_str(),
                       json_object_get_string(error));
        json_object_put(reply);
        return nullptr;
    }
    return reply;
}

bool replyIsOk(const std::string &requestText, const std::string &replyText)
{
    json_object *reply = parseOkReply(requestText, replyText);
    json_object_put(reply);
    return reply != nullptr;
}

// Sends a request object (taking ownership of it) and answers the parsed reply when it
// says {"ok":true}; null otherwise. The caller puts the reply.
json_object *call(ZemRunner *runner, json_object *request)
{
    return guarded<json_object *>(nullptr, [&]() -> json_object * {
        std::string text = json_object_to_json_string_ext(request, JSON_C_TO_STRING_PLAIN);
        json_object_put(request);
        std::string replyText;
        if (!runner || !roundTrip(runner, text, deadlineAfter(runner->timeout), replyText))
            return nullptr;
        return parseOkReply(text, replyText);
    });
}

json_object *makeRequest(const char *op)
{
    json_object *request = json_object_new_object();
    json_object_object_add(request, ZEM_RUNNER_KEY_OP, json_object_new_string(op));
    return request;
}

void addText(json_object *object, const char *key, const char *text)
{
    json_object_object_add(object, key, json_object_new_string(text ? text : ""));
}

bool succeeds(ZemRunner *runner, json_object *request)
{
    json_object *reply = call(runner, request);
    json_object_put(reply);
    return reply != nullptr;
}

json_object *makeValueRequest(const char *op, const char *name, int serialization)
{
    json_object *request = makeRequest(op);
    addText(request, ZEM_RUNNER_KEY_NAME, name);
    json_object_object_add(request, ZEM_RUNNER_KEY_SERIALIZATION, json_object_new_int(serialization));
    return request;
}

// The value a reply to a get gives (a new heap text), or null: a null value, or a refusal
// (logged).
char *valueOfReply(json_object *reply)
{
    json_object *value = nullptr;
    char *result = nullptr;
    if (reply && json_object_object_get_ex(reply, ZEM_RUNNER_KEY_VALUE, &value) &&
        json_object_is_type(value, json_type_string))
        result = strdup(json_object_get_string(value));
    json_object_put(reply);
    return result;
}

char *valueOf(ZemRunner *runner, const char *op, const char *name, int serialization)
{
    return guarded<char *>(
        nullptr, [&]() -> char * { return valueOfReply(call(runner, makeValueRequest(op, name, serialization))); });
}

std::string privateFolderBase()
{
    const char *tmp = getenv("TMPDIR");
    // Socket paths must stay short (sun_path): fall back to /tmp for a long TMPDIR.
    if (tmp && *tmp == '/' && strlen(tmp) < 60)
        return tmp;
    return "/tmp";
}

constexpr const char runnerFolderPrefix[] = "zem-runner-";
constexpr const char runnerPidFile[] = "runner.pid";
// "control.zmq" and "telemetry.zmq" are the transport's own sockets behind the gates of the
// two sockets (the runner connects to them directly); the ".lock" files claim the two paths.
const char *const runnerSockets[] = {"control", "control.zmq", "telemetry", "telemetry.zmq"};
const char *const runnerFolderFiles[] = {"control",      "control.zmq",    "control.lock", "telemetry",
                                         "telemetry.zmq", "telemetry.lock", runnerPidFile};

// Whether the runner folder `name` under `base` (opened as `baseFd`) is a stale one of this
// user's: a folder no live runner holds (its pid file names a process that has ended, or it
// has none and is more than a minute old) and whose sockets nobody answers on.
bool isStaleRunnerFolder(int baseFd, const std::string &base, const char *name)
{
    struct stat info;
    if (fstatat(baseFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    std::string folder = base + "/" + name;
    int pidFd = openat(baseFd, (std::string(name) + "/" + runnerPidFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (pidFd >= 0) {
        char text[32] = {};
        ssize_t n = read(pidFd, text, sizeof(text) - 1);
        close(pidFd);
        long pid = n > 0 ? strtol(text, nullptr, 10) : 0;
        if (pid <= 0 || (kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            return false;  // unreadable, or its runner lives
    } else if (info.st_mtime > time(nullptr) - 60) {
        return false;  // perhaps being made right now
    }
    for (const char *file : runnerSockets)
        if (zem::internal::ipcPathAnswers(folder + "/" + file))
            return false;  // its composition still serves there
    return true;
}

// Removes this user's runner folders that runners killed before they could clean up left
// behind. Only the files a runner makes are removed, so a folder holding anything else stays.
void removeStaleRunnerFolders(const std::string &base)
{
    int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return;
    DIR *dir = fdopendir(dup(baseFd));
    if (!dir) {
        close(baseFd);
        return;
    }
    std::vector<std::string> stale;
    while (struct dirent *entry = readdir(dir))
        if (strncmp(entry->d_name, runnerFolderPrefix, sizeof(runnerFolderPrefix) - 1) == 0 &&
            isStaleRunnerFolder(baseFd, base, entry->d_name))
            stale.push_back(entry->d_name);
    closedir(dir);
    for (const std::string &name : stale) {
        int folderFd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        for (const char *file : runnerFolderFiles)
            unlinkat(folderFd, file, 0);
        close(folderFd);
        if (unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0)
            ZemUserLog("Removed the stale runner folder %s/%s.", base.c_str(), name.c_str());
    }
    close(baseFd);
}

bool receiveTelemetry(ZemRunner *runner, Clock::time_point deadline, std::string &kind, std::string &body)
{
    for (;;) {
        zmq_pollitem_t item{runner->subscriber, 0, ZMQ_POLLIN, 0};
        int ready = zmq_poll(&item, 1, millisecondsUntil(deadline, 100));
        if (ready > 0) {
            std::vector<std::string> frames;
            zmq_msg_t message;
            zmq_msg_init(&message);
            bool more = false;
            do {
                if (zmq_msg_recv(&message, runner->subscriber, 0) < 0)
                    break;
                frames.emplace_back(static_cast<const char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
                more = zmq_msg_more(&message);
            } while (more);
            zmq_msg_close(&message);
            if (frames.size() == 2) {
                kind = frames[0];
                body = frames[1];
                return true;
            }
            continue;  // not a telemetry message of ours
        }
        if (ready < 0 && zmq_errno() != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
    }
}

// Waits until the composition answers a ping and its pong arrives on the telemetry
// subscription (so that nothing it publishes afterwards is lost).
bool handshake(ZemRunner *runner)
{
    auto deadline = deadlineAfter(runner->timeout);
    while (Clock::now() < deadline && !hasExited(runner)) {
        int64_t token = runner->nextToken++;
        json_object *ping = makeRequest(ZEM_RUNNER_OP_PING);
        json_object_object_add(ping, ZEM_RUNNER_KEY_TOKEN, json_object_new_int64(token));
        std::string text = json_object_to_json_string_ext(ping, JSON_C_TO_STRING_PLAIN);
        json_object_put(ping);
        std::string reply;
        if (!roundTrip(runner, text, std::min(deadline, deadlineAfter(0.5)), reply))
            continue;
        auto pongDeadline = std::min(deadline, deadlineAfter(0.2));
        std::string kind, body;
        while (receiveTelemetry(runner, pongDeadline, kind, body)) {
            if (kind != ZEM_RUNNER_TELEMETRY_PONG)
                continue;
            json_object *parsed = json_tokener_parse(body.c_str());
            json_object *value = nullptr;
            bool match = parsed && json_object_object_get_ex(parsed, ZEM_RUNNER_KEY_TOKEN, &value) &&
                         json_object_get_int64(value) == token;
            json_object_put(parsed);
            if (match)
                return true;
        }
    }
    return false;
}

void closeChannels(ZemRunner *runner)
{
    if (runner->request)
        zmq_close(runner->request);
    if (runner->subscriber)
        zmq_close(runner->subscriber);
    if (runner->context)
        zmq_ctx_term(runner->context);
    runner->request = runner->subscriber = runner->context = nullptr;
}

}  // namespace

extern "C" {

ZemRunner *ZemRunner_start(const char *executable, const ZemRunnerOptions *options)
{
    return guarded<ZemRunner *>(nullptr, [&]() -> ZemRunner * {
        if (!executable || !*executable) {
            ZemUserLog("No composition executable was given.");
            return nullptr;
        }
        ZemRunnerOptions defaults{};
        if (!options)
            options = &defaults;
        auto runner = new ZemRunner;
        runner->timeout = options->timeoutSeconds > 0 ? options->timeoutSeconds : 30;

        removeStaleRunnerFolders(privateFolderBase());
        std::string folderTemplate = privateFolderBase() + "/" + runnerFolderPrefix + "XXXXXX";
        std::vector<char> buffer(folderTemplate.begin(), folderTemplate.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {  // mkdtemp makes the folder with mode 0700
            ZemUserLog("The runner's private folder could not be made: %s", strerror(errno));
            delete runner;
            return nullptr;
        }
        runner->folder = buffer.data();
        // The runner's pid, so that a later runner can tell the folder is stale once it is gone.
        int pidFd = open((runner->folder + "/" + runnerPidFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (pidFd >= 0) {
            std::string pid = std::to_string(getpid()) + "\n";
            if (write(pidFd, pid.data(), pid.size()) != ssize_t(pid.size()))
                ZemUserLog("The runner's pid file could not be written: %s", strerror(errno));
            close(pidFd);
        }
        runner->controlPath = runner->folder + "/control";
        runner->telemetryPath = runner->folder + "/telemetry";
        std::string control = "ipc://" + runner->controlPath;
        std::string telemetry = "ipc://" + runner->telemetryPath;

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            ZemUserLog("The runner pipe could not be made: %s", strerror(errno));
            ZemRunner_free(runner);
            return nullptr;
        }
        runner->pipeWrite = fds[1];

        std::vector<std::string> arguments = {
            executable,
            "--zem-control=" + control,
            "--zem-telemetry=" + telemetry,
            "--zem-runner-pipe=" + std::to_string(fds[0]),
            "--zem-runner-pid=" + std::to_string(getpid()),
        };
        if (options->paused)
            arguments.push_back("--zem-pause");
        if (options->continueIfRunnerDies)
            arguments.push_back("--zem-continue-if-runner-dies");
        for (int i = 0; options->extraArguments && i < options->extraArgumentCount; ++i)
            if (options->extraArguments[i])
                arguments.push_back(options->extraArguments[i]);
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        // The read end goes to the composition (a dup2 onto itself clears its close-on-exec);
        // the write end stays here only, so the pipe ends when this process does.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], fds[0]);
        pid_t pid = -1;
        int error = posix_spawn(&pid, executable, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (error != 0) {
            ZemUserLog("The composition '%s' could not be started: %s", executable, strerror(error));
            runner->exited = true;
            ZemRunner_free(runner);
            return nullptr;
        }
        runner->pid = pid;

        runner->context = zmq_ctx_new();
        runner->request = zmq_socket(runner->context, ZMQ_DEALER);
        setInt(runner->request, ZMQ_LINGER, 0);
        runner->subscriber = zmq_socket(runner->context, ZMQ_SUB);
        setInt(runner->subscriber, ZMQ_LINGER, 0);
        setInt(runner->subscriber, ZMQ_RCVHWM, 100000);
        // The pong of the start-up handshake is always wanted.
        if (options->telemetryKinds) {
            zmq_setsockopt(runner->subscriber, ZMQ_SUBSCRIBE, ZEM_RUNNER_TELEMETRY_PONG,
                           strlen(ZEM_RUNNER_TELEMETRY_PONG));
            for (int i = 0; i < options->telemetryKindCount; ++i)
                if (options->telemetryKinds[i])
                    zmq_setsockopt(runner->subscriber, ZMQ_SUBSCRIBE, options->telemetryKinds[i],
                                   strlen(options->telemetryKinds[i]));
        } else {
            zmq_setsockopt(runner->subscriber, ZMQ_SUBSCRIBE, "", 0);
        }
        // The runner's own requests and telemetry go straight to the transport's sockets beside
        // the two paths (in this private folder), past the gates that bound the other
        // connections: each message then skips one relay on its way.
        const std::string directControl = control + zem::internal::innerSocketSuffix,
                          directTelemetry = telemetry + zem::internal::innerSocketSuffix;
        if (zmq_connect(runner->request, directControl.c_str()) != 0 ||
            zmq_connect(runner->subscriber, directTelemetry.c_str()) != 0 || !handshake(runner)) {
            if (hasExited(runner))
                ZemUserLog("The composition '%s' ended during start-up (status %d).", executable, runner->exitStatus);
            else
                ZemUserLog("The composition '%s' did not answer within %g seconds.", executable, runner->timeout);
            killComposition(runner);
            ZemRunner_free(runner);
            return nullptr;
        }
        return runner;
    });
}

void ZemRunner_free(ZemRunner *runner)
{
    if (!runner)
        return;
    if (!hasExited(runner) && !ZemRunner_stop(runner, nullptr))
        killComposition(runner);
    closeChannels(runner);
    if (runner->pipeWrite >= 0)
        close(runner->pipeWrite);
    if (!runner->folder.empty()) {
        // A composition that was killed leaves its socket and lock files behind.
        for (const char *file : runnerFolderFiles)
            unlink((runner->folder + "/" + file).c_str());
        rmdir(runner->folder.c_str());
    }
    delete runner;
}

pid_t ZemRunner_getPid(ZemRunner *runner)
{
    return runner ? runner->pid : -1;
}

char *ZemRunner_request(ZemRunner *runner, const char *requestText)
{
    return guarded<char *>(nullptr, [&]() -> char * {
        std::string reply;
        if (!runner || !requestText || !roundTrip(runner, requestText, deadlineAfter(runner->timeout), reply))
            return nullptr;
        return strdup(reply.c_str());
    });
}

bool ZemRunner_pause(ZemRunner *runner)
{
    return succeeds(runner, makeRequest(ZEM_RUNNER_OP_PAUSE));
}
bool ZemRunner_unpause(ZemRunner *runner)
{
    return succeeds(runner, makeRequest(ZEM_RUNNER_OP_UNPAUSE));
}

bool ZemRunner_setPublishedInputPortValue(ZemRunner *runner, const char *name, const char *value)
{
    json_object *request = makeRequest(ZEM_RUNNER_OP_SET_PUBLISHED_INPUT_PORT_VALUE);
    addText(request, ZEM_RUNNER_KEY_NAME, name);
    addText(request, ZEM_RUNNER_KEY_VALUE, value);
    return succeeds(runner, request);
}

}  // extern "C"

namespace {

json_object *makeFireRequest(const char *const *names, unsigned int count)
{
    json_object *request = makeRequest(ZEM_RUNNER_OP_FIRE_PUBLISHED_INPUT_PORT_EVENT);
    json_object *array = json_object_new_array();
    for (unsigned int i = 0; names && i < count; ++i)
        json_object_array_add(array, json_object_new_string(names[i] ? names[i] : ""));
    json_object_object_add(request, ZEM_RUNNER_KEY_NAMES, array);
    return request;
}

json_object *makeSetRequest(const char *name, const char *value)
{
    json_object *request = makeRequest(ZEM_RUNNER_OP_SET_PUBLISHED_INPUT_PORT_VALUE);
    addText(request, ZEM_RUNNER_KEY_NAME, name);
    addText(request, ZEM_RUNNER_KEY_VALUE, value);
    return request;
}

std::string textOf(json_object *request)
{
    std::string text = json_object_to_json_string_ext(request, JSON_C_TO_STRING_PLAIN);
    json_object_put(request);
    return text;
}

}  // namespace

extern "C" {

bool ZemRunner_firePublishedInputPortEvent(ZemRunner *runner, const char *const *names, unsigned int count)
{
    return succeeds(runner, makeFireRequest(names, count));
}

bool ZemRunner_setPublishedInputPortValueAndFire(ZemRunner *runner, const char *name, const char *value,
                                                 const char *const *names, unsigned int count)
{
    return guarded<bool>(false, [&] {
        if (!runner)
            return false;
        const std::string setText = textOf(makeSetRequest(name, value)),
                          fireText = textOf(makeFireRequest(names, count));
        // Both go out before either reply is awaited: the composition takes the fire as soon
        // as the set is done, without a round trip between them.
        uint64_t setId, fireId;
        if (!sendRequest(runner, setText, setId))
            return false;
        if (!sendRequest(runner, fireText, fireId))
            return false;
        const auto deadline = deadlineAfter(runner->timeout);
        std::string setReply, fireReply;
        const bool setAnswered = awaitReply(runner, setId, deadline, setReply);
        const bool fireAnswered = awaitReply(runner, fireId, deadline, fireReply);
        const bool setOk = setAnswered && replyIsOk(setText, setReply);
        const bool fireOk = fireAnswered && replyIsOk(fireText, fireReply);
        return setOk && fireOk;
    });
}

char *ZemRunner_getPublishedOutputPortValueThenSetAndFire(ZemRunner *runner, const char *outputName, int serialization,
                                                          const char *name, const char *value, const char *const *names,
                                                          unsigned int count, bool *fired)
{
    if (fired)
        *fired = false;
    return guarded<char *>(nullptr, [&]() -> char * {
        if (!runner)
            return nullptr;
        const std::string getText =
            textOf(makeValueRequest(ZEM_RUNNER_OP_GET_PUBLISHED_OUTPUT_PORT_VALUE, outputName, serialization));
        const std::string setText = textOf(makeSetRequest(name, value)),
                          fireText = textOf(makeFireRequest(names, count));
        // All three go out before any reply is awaited: the composition answers the get, then
        // takes the set and the fire at once, without a round trip between them.
        uint64_t getId = 0, setId = 0, fireId = 0;
        const bool getSent = sendRequest(runner, getText, getId);
        const bool setSent = getSent && sendRequest(runner, setText, setId);
        const bool fireSent = setSent && sendRequest(runner, fireText, fireId);
        const auto deadline = deadlineAfter(runner->timeout);
        std::string getReply, setReply, fireReply;
        char *result = nullptr;
        if (getSent && awaitReply(runner, getId, deadline, getReply))
            result = valueOfReply(parseOkReply(getText, getReply));
        const bool setOk = setSent && awaitReply(runner, setId, deadline, setReply) && replyIsOk(setText, setReply);
        const bool fireOk =
            fireSent && awaitReply(runner, fireId, deadline, fireReply) && replyIsOk(fireText, fireReply);
        if (fired)
            *fired = setOk && fireOk;
        return result;
    });
}

bool ZemRunner_setInputPortValue(ZemRunner *runner, const char *portIdentifier, const char *value)
{
    json_object *request = makeRequest(ZEM_RUNNER_OP_SET_INPUT_PORT_VALUE);
    addText(request, ZEM_RUNNER_KEY_PORT, portIdentifier);
    addText(request, ZEM_RUNNER_KEY_VALUE, value);
    return succeeds(runner, request);
}

bool ZemRunner_subscribePortData(ZemRunner *runner, const char *portIdentifier, bool subscribe)
{
    json_object *request =
        makeRequest(subscribe ? ZEM_RUNNER_OP_SUBSCRIBE_PORT_DATA : ZEM_RUNNER_OP_UNSUBSCRIBE_PORT_DATA);
    addText(request, ZEM_RUNNER_KEY_PORT, portIdentifier);
    return succeeds(runner, request);
}

bool ZemRunner_isPaused(ZemRunner *runner)
{
    json_object *reply = call(runner, makeRequest(ZEM_RUNNER_OP_PING));
    json_object *paused = nullptr;
    bool result =
        reply && json_object_object_get_ex(reply, ZEM_RUNNER_KEY_PAUSED, &paused) && json_object_get_boolean(paused);
    json_object_put(reply);
    return result;
}

char *ZemRunner_getPublishedInputPortValue(ZemRunner *runner, const char *name, int serialization)
{
    return valueOf(runner, ZEM_RUNNER_OP_GET_PUBLISHED_INPUT_PORT_VALUE, name, serialization);
}

char *ZemRunner_getPublishedOutputPortValue(ZemRunner *runner, const char *name, int serialization)
{
    return valueOf(runner, ZEM_RUNNER_OP_GET_PUBLISHED_OUTPUT_PORT_VALUE, name, serialization);
}

char *ZemRunner_getPublishedPorts(ZemRunner *runner)
{
    return guarded<char *>(nullptr, [&]() -> char * {
        json_object *reply = call(runner, makeRequest(ZEM_RUNNER_OP_GET_PUBLISHED_PORTS));
        if (!reply)
            return nullptr;
        json_object_object_del(reply, ZEM_RUNNER_KEY_OK);
        char *result = strdup(json_object_to_json_string_ext(reply, JSON_C_TO_STRING_PLAIN));
        json_object_put(reply);
        return result;
    });
}

bool ZemRunner_waitForExit(ZemRunner *runner, double timeoutSeconds, int *exitStatus)
{
    if (!runner)
        return false;
    auto deadline = deadlineAfter(timeoutSeconds);
    while (!hasExited(runner)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (exitStatus)
        *exitStatus = runner->exitStatus;
    return true;
}

bool ZemRunner_stop(ZemRunner *runner, int *exitStatus)
{
    if (!runner)
        return false;
    if (!hasExited(runner))
        succeeds(runner, makeRequest(ZEM_RUNNER_OP_STOP));
    if (ZemRunner_waitForExit(runner, runner->timeout, exitStatus))
        return true;
    ZemUserLog("The composition (pid %d) did not stop within %g seconds; killing it.", (int)runner->pid,
               runner->timeout);
    killComposition(runner);
    if (exitStatus)
        *exitStatus = runner->exitStatus;
    return false;
}

bool ZemRunner_receiveTelemetry(ZemRunner *runner, double timeoutSeconds, char **kind, char **body)
{
    return guarded<bool>(false, [&]() -> bool {
        std::string k, b;
        if (!runner || !receiveTelemetry(runner, deadlineAfter(timeoutSeconds), k, b))
            return false;
        if (kind)
            *kind = strdup(k.c_str());
        if (body)
            *body = strdup(b.c_str());
        return true;
    });
}

void ZemRunner_stopReceivingTelemetry(ZemRunner *runner, const char *kind)
{
    if (runner && runner->subscriber && kind)
        zmq_setsockopt(runner->subscriber, ZMQ_UNSUBSCRIBE, kind, strlen(kind));
}

bool ZemRunner_waitForTelemetry(ZemRunner *runner, const char *kind, double timeoutSeconds, char **body)
{
    return guarded<bool>(false, [&]() -> bool {
        if (!runner || !kind)
            return false;
        auto deadline = deadlineAfter(timeoutSeconds);
        std::string k, b;
        while (receiveTelemetry(runner, deadline, k, b)) {
            if (k == kind) {
                if (body)
                    *body = strdup(b.c_str());
                return true;
            }
        }
        return false;
    });
}

}  // extern "C"
