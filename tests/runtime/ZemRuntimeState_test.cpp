// The runtime state in process: this test executable is its own composition (it exports the
// lifecycle entry points below), driven through the runtime's operations and, for the
// runner channel, through real ZeroMQ sockets.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <json-c/json.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zmq.h>

#include "platform/ZemApp.h"
#include "platform/ZemCompositionState.h"
#include "platform/ZemEventLoop.h"
#include "platform/ZemHeap.h"
#include "platform/ZemRunnerChannel.h"
#include "platform/ZemRuntimeState.h"
#include "runtime/ZemRuntime.h"
#include "runtime/support/ZemProcessTest.h"
#include "runtime/support/ZemTsanZeroMq.h"

namespace {

// Guards `calls`: the entry points record on the runtime's control thread, while the tests clear
// and read the list on their own.
std::mutex callsMutex;
std::vector<std::string> calls;
// Optional hook that `zemSetup` runs as its last step. `SetUp` resets it to null, so the hook of
// one test does not reach the next.
std::function<void()> onSetup;

void record(const char *call)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(call);
}

// Returns a copy taken under the lock, so a test can compare it while other threads go on
// recording.
std::vector<std::string> recorded()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    return calls;
}

const std::vector<std::string> startCalls = {"setup", "instanceInit", "triggerStart"};
// The fini callback is expected last, after `cleanup`, although `zemSetup` registers it at the
// very beginning. Comparing with the whole list also catches an entry point that runs twice.
const std::vector<std::string> wholeLife = {"setup",        "instanceInit", "triggerStart", "triggerStop",
                                            "instanceFini", "cleanup",      "fini callback"};

std::mutex logMutex;
std::string logText;

// Keeps only the message text, one per line, so that tests can search it for fragments. It takes
// its own mutex because messages may come from a thread other than the test's.
void captureLog(const char *, unsigned int, const char *, const char *message, void *)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logText += message;
    logText += "\n";
}

// The shape of a composition state: its first field is the runtime state.
struct CompositionStateRecord {
    ZemRuntimeState *runtimeState;
    char identifier[8];
};

// Each test begins with an empty call list and log, and must end with no runtime state, because
// `zemRuntimeState` is global to the process and a leftover would leak into the next test.
class ZemRuntimeStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            calls.clear();
        }
        onSetup = nullptr;
        logText.clear();
        ZemLog_setHandler(captureLog, nullptr);
        // A null path gives a handle for the running program itself, so names looked up through it
        // find the `extern "C"` functions below.
        handle = dlopen(nullptr, RTLD_NOW);
    }
    void TearDown() override
    {
        // Works whether the test never started a composition, left it running or already called
        // `zemFini`: without a runtime state null is passed on, and a repeated `zemFini` runs no
        // entry point again.
        zemFiniRuntimeState(zemFini());
        EXPECT_EQ(zemRuntimeState, nullptr);
        // Done after the shutdown, so that messages logged by it are still captured. The handle is
        // closed last because the runtime state was given it to find the entry points.
        ZemLog_setHandler(nullptr, nullptr);
        dlclose(handle);
    }
    void start(const char *control = nullptr, const char *telemetry = nullptr, bool paused = false, pid_t runnerPid = 0,
               const char *workingDirectory = "")
    {
        // The -1 stands for no runner pipe, and the last argument says that the system did not
        // launch the process. Tests that need other values for these call `zemInitInProcess`
        // directly.
        zemInitInProcess(nullptr, control, telemetry, paused, runnerPid, -1, false, workingDirectory, handle, nullptr,
                         false);
    }
    // The main loop of `main`, with a generous limit.
    bool runMainLoopUntilStopped()
    {
        // The limit makes a composition that does not stop fail its test instead of hanging it.
        // The state is asked once more after the loop, so a stop that completes in the last round
        // still counts.
        for (int i = 0; i < 600 && !zemIsCurrentCompositionStopped(); ++i)
            ZemEventLoop_processEvent(0);
        return zemIsCurrentCompositionStopped();
    }
    std::string log()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logText;
    }

    void *handle = nullptr;
};

void finiCallback()
{
    record("fini callback");
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void zemSetup(void)
{
    record("setup");
    // Registered before the hook runs, so the callback is already in place if the hook asks for a
    // stop. The null state stands for the process's runtime state.
    zemAddCompositionFiniCallback(nullptr, finiCallback);
    if (onSetup)
        onSetup();
}
__attribute__((visibility("default"))) void zemInstanceInit(void)
{
    record("instanceInit");
}
__attribute__((visibility("default"))) void zemInstanceTriggerStart(void)
{
    record("triggerStart");
}
__attribute__((visibility("default"))) void zemInstanceTriggerStop(void)
{
    record("triggerStop");
}
__attribute__((visibility("default"))) void zemInstanceFini(void)
{
    record("instanceFini");
}
__attribute__((visibility("default"))) void zemCleanup(void)
{
    record("cleanup");
}
// Stands in for the application layer's initialiser, which the runtime looks up by name when
// the system launched the process.
__attribute__((visibility("default"))) void ZemApp_init(bool isApplication)
{
    // The flag becomes part of the recorded name, so one comparison checks both that the call
    // happened and which value it got.
    record(isApplication ? "ZemApp_init(true)" : "ZemApp_init(false)");
}
}

TEST_F(ZemRuntimeStateTest, RunsTheLifecycleInOrderAndStopsWhenAsked)
{
    // Having no runtime state counts as stopped, so a main loop built on this query would end at
    // once.
    EXPECT_TRUE(zemIsCurrentCompositionStopped());
    start();
    ASSERT_NE(zemRuntimeState, nullptr);
    EXPECT_EQ(recorded(), startCalls);                    // the start has run when zemInitInProcess returns
    EXPECT_EQ(zemGetCurrentCompositionState(), nullptr);  // the start-up's own state is gone again
    EXPECT_FALSE(zemIsCurrentCompositionStopped());

    std::thread stopper([] { zemStopComposition(nullptr); });  // any thread may ask
    // Joining only shows that the request was made. The rest of the life is checked after the main
    // loop has turned until the composition reports itself stopped.
    stopper.join();
    EXPECT_TRUE(runMainLoopUntilStopped());
    EXPECT_EQ(recorded(), wholeLife);

    zemStopComposition(nullptr);  // a second stop changes nothing
    // After a completed stop `zemFini` still returns the runtime state, which
    // `zemFiniRuntimeState` needs, but runs the stop sequence no second time.
    EXPECT_NE(zemFini(), nullptr);
    EXPECT_EQ(recorded(), wholeLife);
}

TEST_F(ZemRuntimeStateTest, ALaunchBySystemInitialisesTheApplicationFirst)
{
    zemInitInProcess(nullptr, nullptr, nullptr, false, 0, -1, false, "", handle, nullptr, true);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"ZemApp_init(true)", "setup", "instanceInit", "triggerStart"}));
}

TEST_F(ZemRuntimeStateTest, FiniStopsAStillRunningComposition)
{
    start();
    ASSERT_NE(zemRuntimeState, nullptr);
    // No main loop turns in this test, so `zemFini` has to carry out the whole stop sequence by
    // itself before it returns.
    zemFini();
    EXPECT_TRUE(zemIsCurrentCompositionStopped());
    EXPECT_EQ(recorded(), wholeLife);
}

TEST_F(ZemRuntimeStateTest, AStopAskedForDuringSetUpStopsRightAfterTheStart)
{
    // The hook runs inside `zemSetup`, before `instanceInit` and `triggerStart`. The full list is
    // still expected, so the request must wait for the start to finish rather than cut it short.
    onSetup = [] { zemStopComposition(nullptr); };
    start();
    EXPECT_TRUE(runMainLoopUntilStopped());
    EXPECT_EQ(recorded(), wholeLife);
}

TEST_F(ZemRuntimeStateTest, SetUpMayWaitForTheMainThread)
{
    // The entry points run on the runtime's control thread while the main thread waits in
    // zemInitInProcess; work sent to the main thread must still run there.
    static std::atomic<bool> ranOnMainThread{false};
    // The inner lambda is passed as a plain function pointer and so cannot capture; it reaches the
    // flag because that is static. The flag is read right after `start`, so the work must have run
    // by then.
    onSetup = [] { ZemApp_executeOnMainThread(nullptr, [](void *) { ranOnMainThread = ZemDispatch_isMainThread(); }); };
    start();
    EXPECT_TRUE(ranOnMainThread);
    EXPECT_EQ(recorded(), startCalls);
}

TEST_F(ZemRuntimeStateTest, WithoutARuntimeStateEveryOperationAnswersItsNoneValue)
{
    // The other checks rest on this: `SetUp` starts nothing, and the previous `TearDown` must have
    // cleared the global.
    ASSERT_EQ(zemRuntimeState, nullptr);
    EXPECT_EQ(zemGetRunnerPid(nullptr), -1);
    EXPECT_TRUE(zemIsCurrentCompositionStopped());
    EXPECT_FALSE(zemIsPaused(nullptr));
    EXPECT_FALSE(zemShouldSendPortDataTelemetry(nullptr, "A:b"));
    EXPECT_EQ(zemFini(), nullptr);
    zemStopComposition(nullptr);
    zemDisableTermination(nullptr);
    zemEnableTermination(nullptr);
    zemAddCompositionFiniCallback(nullptr, finiCallback);
    zemSendNodeExecutionStarted(nullptr, "A");
    zemSendEventFinished(nullptr, 1);
    // The summary must come from the heap because the callee takes ownership of it, even when
    // there is nothing to send it to. The summaries of the node port calls stay with the caller,
    // which is why literals are passed there.
    zemSendPublishedOutputPortsUpdated(nullptr, "out", true, strdup("summary"));  // freed
    char *directory = zemGetWorkingDirectory(nullptr);
    // With a null buffer `getcwd` allocates the result, so both strings belong to the test and are
    // freed.
    char *current = getcwd(nullptr, 0);
    EXPECT_STREQ(directory, current);
    free(directory);
    free(current);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ZemRuntimeStateTest, AnswersTheSettingsItWasStartedWith)
{
    pid_t parent = getppid();
    start(nullptr, nullptr, true, parent, "/some/working/directory");
    ASSERT_NE(zemRuntimeState, nullptr);
    EXPECT_EQ(zemGetRunnerPid(nullptr), parent);
    EXPECT_TRUE(zemIsPaused(nullptr));
    char *directory = zemGetWorkingDirectory(nullptr);
    EXPECT_STREQ(directory, "/some/working/directory");
    free(directory);
    // This variant takes no composition state, yet must give the same answer, again as a string
    // the caller frees.
    directory = ZemGetWorkingDirectory();
    EXPECT_STREQ(directory, "/some/working/directory");
    free(directory);

    // A composition state's own runtime state is used; a null one stands for the process's.
    CompositionStateRecord own{zemRuntimeState, "Top"};
    CompositionStateRecord none{nullptr, "Top"};
    EXPECT_EQ(zemGetRunnerPid(&own), parent);
    EXPECT_EQ(zemGetRunnerPid(&none), parent);
    EXPECT_TRUE(zemIsPaused(&own));
}

TEST_F(ZemRuntimeStateTest, AFailedInitialisationLeavesNoRuntimeStateAndSaysWhy)
{
    struct Case {
        const char *id;
        const char *control;
        const char *telemetry;
        const char *message;
    } cases[] = {
        {"tcp", "tcp://127.0.0.1:6000", nullptr, "bad control address 'tcp://127.0.0.1:6000'"},
        {"inproc", "inproc://x", nullptr, "only local ipc:// addresses"},
        {"telemetry", nullptr, "ipc://relative", "bad telemetry address"},
    };
    // A failed start leaves nothing to shut down, so the next case can start straight away. The
    // log is cleared each time so that an earlier case's message cannot satisfy a later check.
    for (const Case &c : cases) {
        logText.clear();
        start(c.control, c.telemetry);
        EXPECT_EQ(zemRuntimeState, nullptr) << c.id;
        EXPECT_TRUE(zemIsCurrentCompositionStopped()) << c.id;
        EXPECT_NE(log().find("couldn't be started"), std::string::npos) << c.id << ": " << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << c.id << ": " << log();
    }
    // The runner pipe must be open.
    logText.clear();
    // 987 is taken as a descriptor number that is not open in the test process; unlike -1 it
    // claims that a pipe exists.
    zemInitInProcess(nullptr, nullptr, nullptr, false, 0, 987, false, "", handle, nullptr, false);
    EXPECT_EQ(zemRuntimeState, nullptr);
    EXPECT_NE(log().find("bad runner pipe 987"), std::string::npos) << log();
    // An executable without the entry points.
    void *libc = dlopen("libc.so.6", RTLD_NOW);
    logText.clear();
    // A lookup through this handle searches libc and its dependencies, not the test executable, so
    // `zemSetup` is not found even though this program exports it.
    zemInitInProcess(nullptr, nullptr, nullptr, false, 0, -1, false, "", libc, nullptr, false);
    dlclose(libc);
    EXPECT_EQ(zemRuntimeState, nullptr);
    EXPECT_NE(log().find("does not export the composition entry point zemSetup"), std::string::npos) << log();
    // All the cases must fail before any entry point runs.
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ZemRuntimeStateTest, TerminationCanBeDisabledAndEnabledAgain)
{
    start();
    ASSERT_NE(zemRuntimeState, nullptr);
    CompositionStateRecord own{zemRuntimeState, "Top"};
    zemDisableTermination(&own);
    // Null and `&own` lead to the same runtime state, so these are two disables of one thing, and
    // both are matched by an enable before the stop is asked for.
    zemDisableTermination(nullptr);
    zemEnableTermination(nullptr);
    zemEnableTermination(&own);
    zemStopComposition(&own);
    EXPECT_TRUE(runMainLoopUntilStopped());
}

// ---- the runner channel, in process ----

namespace {

// A runner's two sockets, connected to the runtime state under test.
class Peer {
public:
    // `topics`: the telemetry subscriptions (prefixes of kinds; "" is every kind).
    Peer(const std::string &control, const std::string &telemetry, const std::vector<std::string> &topics = {""})
    {
        context_ = zmq_ctx_new();
        request_ = zmq_socket(context_, ZMQ_REQ);
        subscriber_ = zmq_socket(context_, ZMQ_SUB);
        int zero = 0;
        // Without a zero linger, `zmq_ctx_term` in the destructor could block on messages that
        // were not delivered.
        zmq_setsockopt(request_, ZMQ_LINGER, &zero, sizeof(zero));
        zmq_setsockopt(subscriber_, ZMQ_LINGER, &zero, sizeof(zero));
        // Each topic is a prefix filter, and a SUB socket without any filter receives nothing.
        for (const std::string &topic : topics)
            zmq_setsockopt(subscriber_, ZMQ_SUBSCRIBE, topic.data(), topic.size());
        // Connecting returns before the connection is established. Requests simply queue until
        // then, but telemetry published in the meantime is lost, which is why tests call
        // `handshake` first.
        zmq_connect(request_, control.c_str());
        zmq_connect(subscriber_, telemetry.c_str());
    }
    ~Peer()
    {
        // Both sockets must be closed first, because `zmq_ctx_term` waits until the context has no
        // open sockets.
        zmq_close(request_);
        zmq_close(subscriber_);
        zmq_ctx_term(context_);
    }
    std::string request(const std::string &text, const std::string &secondFrame = "")
    {
        // Despite its name, `secondFrame` goes out first, flagged as having more to follow, and
        // `text` closes the message.
        if (!secondFrame.empty())
            zmq_send(request_, secondFrame.data(), secondFrame.size(), ZMQ_SNDMORE);
        zmq_send(request_, text.data(), text.size(), 0);
        zmq_pollitem_t item{request_, 0, ZMQ_POLLIN, 0};
        // A REQ socket has to alternate between sending and receiving, so after a timeout here
        // later requests on this peer fail as well.
        if (zmq_poll(&item, 1, 30000) != 1)
            return "(no reply)";
        char buffer[4096];
        int n = zmq_recv(request_, buffer, sizeof(buffer), 0);
        // `zmq_recv` returns the full size of the message even when it had to cut it, so the
        // length is limited to what the buffer holds.
        return n < 0 ? "(no reply)" : std::string(buffer, std::min<size_t>(n, sizeof(buffer)));
    }
    // The next telemetry message as "kind body", or "" after a generous wait.
    std::string next(int milliseconds = 30000)
    {
        zmq_pollitem_t item{subscriber_, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, milliseconds) != 1)
            return "";
        char kind[256], body[4096];
        // A telemetry message has two frames, the kind and then the JSON body. The kind comes
        // first because subscriptions match the beginning of a message.
        int k = zmq_recv(subscriber_, kind, sizeof(kind), 0);
        int b = zmq_recv(subscriber_, body, sizeof(body), 0);
        if (k < 0 || b < 0)
            return "";
        return std::string(kind, k) + " " + std::string(body, b);
    }
    // As `next`, passing over the pongs of other runners' handshakes.
    std::string nextBesidesPongs()
    {
        std::string message = next();
        // `rfind` with position 0 tests for a prefix. The empty string of a timeout does not
        // match, so the loop ends there too.
        while (message.rfind("pong ", 0) == 0)
            message = next();
        return message;
    }
    // Pings until the pong arrives: from then on no telemetry is lost.
    bool handshake()
    {
        // A pong published before the subscription has arrived is lost, so each round pings with a
        // new token. If pong 1 is lost, `next(100)` returns empty after 100 ms and token 2 is
        // tried. Other messages met on the way are dropped; those after the matching pong stay
        // queued.
        for (int token = 1; token < 300; ++token) {
            request("{\"op\":\"ping\",\"token\":" + std::to_string(token) + "}");
            std::string expected = "pong {\"token\":" + std::to_string(token) + "}";
            for (std::string message = next(100); !message.empty(); message = next(100))
                if (message == expected)
                    return true;
        }
        return false;
    }

private:
    void *context_, *request_, *subscriber_;
};

}  // namespace

// Telemetry of a kind nobody subscribed to is not built (the port summaries for it neither),
// and a subscriber that has seen its pong gets everything of its kinds from then on.
TEST_F(ZemRuntimeStateTest, TelemetryIsBuiltOnlyForTheKindsSubscribedTo)
{
    zemtest::TemporaryFolder folder;
    std::string control = "ipc://" + folder.path() + "/control", telemetry = "ipc://" + folder.path() + "/telemetry";
    start(control.c_str(), telemetry.c_str());
    ASSERT_NE(zemRuntimeState, nullptr);
    CompositionStateRecord state{zemRuntimeState, "Top"};

    // `event` is a prefix of both `eventFinished` and `eventDropped`. `pong` is needed as well, or
    // the handshake could not succeed.
    Peer events(control, telemetry, {"pong", "event"});
    ASSERT_TRUE(events.handshake());
    zemSendNodeExecutionStarted(&state, "Render");
    zemSendInputPortsUpdated(&state, "Render:width", false, true, "640");
    zemSendEventFinished(&state, 7);
    zemSendPublishedOutputPortsUpdated(&state, "outputImage", true, strdup("an image"));
    zemSendEventDropped(&state, "Audio:received");
    // Messages from one publisher arrive in order, so getting this one first shows that the two
    // sent before it were not delivered to this peer.
    EXPECT_EQ(events.next(), "eventFinished {\"eventId\":7}");
    EXPECT_EQ(events.next(), "eventDropped {\"port\":\"Audio:received\"}");
    EXPECT_EQ(events.next(300), "");

    // Port data asked for, but nobody takes the messages that carry it: no summary is made.
    EXPECT_EQ(events.request("{\"op\":\"subscribePortData\",\"port\":\"*\"}"), "{\"ok\":true}");
    // Two conditions must hold: the port was asked for, and somebody subscribes to the kinds that
    // carry its data. Here only the first does.
    EXPECT_FALSE(zemShouldSendPortDataTelemetry(&state, "Render:width"));

    {
        // A second runner taking everything: built (for it alone) from its handshake on.
        Peer everything(control, telemetry);
        ASSERT_TRUE(everything.handshake());
        EXPECT_TRUE(zemShouldSendPortDataTelemetry(&state, "Render:width"));
        zemSendNodeExecutionStarted(&state, "Render");
        zemSendEventFinished(&state, 8);
        EXPECT_EQ(everything.next(), "nodeExecutionStarted {\"node\":\"Render\"}");
        EXPECT_EQ(everything.next(), "eventFinished {\"eventId\":8}");
        // This peer also subscribed to `pong` and so receives those of the second runner's
        // handshake, which have to be skipped.
        EXPECT_EQ(events.nextBesidesPongs(), "eventFinished {\"eventId\":8}");
    }
    // Once it has gone, the kinds only it took are no longer built.
    bool noticed = false;
    // The runtime learns of the disconnection some time after the peer's sockets close, so this
    // polls, for 3000 × 10 ms or about 30 seconds at most.
    for (int i = 0; i < 3000 && !noticed; ++i) {
        noticed = !zemShouldSendPortDataTelemetry(&state, "Render:width");
        if (!noticed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(noticed);
    zemSendNodeExecutionFinished(&state, "Render");
    zemSendEventFinished(&state, 9);
    EXPECT_EQ(events.next(), "eventFinished {\"eventId\":9}");

    // The reply arrives although the main loop turns only on the next line, so requests must be
    // answered without the main thread's help.
    EXPECT_EQ(events.request("{\"op\":\"stop\"}"), "{\"ok\":true}");
    EXPECT_TRUE(runMainLoopUntilStopped());
    zemFini();
}

TEST_F(ZemRuntimeStateTest, TelemetryAndControlTravelOverPrivateSockets)
{
    zemtest::TemporaryFolder folder;
    std::string controlPath = folder.path() + "/control", telemetryPath = folder.path() + "/telemetry";
    start(("ipc://" + controlPath).c_str(), ("ipc://" + telemetryPath).c_str());
    ASSERT_NE(zemRuntimeState, nullptr);
    for (const std::string &path : {controlPath, telemetryPath}) {
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_TRUE(S_ISSOCK(info.st_mode)) << path;
        // Only the owner may read or write, so other ordinary users cannot connect. The sockets
        // must already have this mode when `start` returns.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }

    Peer peer("ipc://" + controlPath, "ipc://" + telemetryPath);
    ASSERT_TRUE(peer.handshake());

    CompositionStateRecord state{zemRuntimeState, "Top"};
    char *summary = strdup("640x360 image");
    zemSendNodeExecutionStarted(&state, "Render");
    zemSendNodeExecutionFinished(&state, "Render");
    zemSendInputPortsUpdated(&state, "Render:width", false, true, "640");
    zemSendOutputPortsUpdated(&state, "Render:image", true, false, nullptr);
    zemSendPublishedOutputPortsUpdated(&state, "outputImage", true, summary);
    // The largest 64-bit value, 2^64 - 1. Passing through a signed integer would print it as -1,
    // and a double would round it to 18446744073709551616.
    zemSendEventFinished(&state, 18446744073709551615ull);
    zemSendEventDropped(nullptr, "Audio:received");
    const char *expected[] = {
        "nodeExecutionStarted {\"node\":\"Render\"}",
        "nodeExecutionFinished {\"node\":\"Render\"}",
        "inputPortsUpdated {\"port\":\"Render:width\",\"event\":false,\"data\":true,\"summary\":\"640\"}",
        "outputPortsUpdated {\"port\":\"Render:image\",\"event\":true,\"data\":false,\"summary\":null}",
        "publishedOutputPortsUpdated {\"name\":\"outputImage\",\"data\":true,\"summary\":\"640x360 image\"}",
        "eventFinished {\"eventId\":18446744073709551615}",
        "eventDropped {\"port\":\"Audio:received\"}",
    };
    for (const char *message : expected)
        EXPECT_EQ(peer.next(), message);

    // Pause and port-data subscriptions.
    EXPECT_FALSE(zemIsPaused(&state));
    EXPECT_EQ(peer.request("{\"op\":\"pause\"}"), "{\"ok\":true}");
    // Checked directly after the reply, so the change must be in effect before the runtime
    // answers.
    EXPECT_TRUE(zemIsPaused(&state));
    EXPECT_EQ(peer.request("{\"op\":\"ping\"}"), "{\"ok\":true,\"paused\":true,\"stopped\":false}");
    EXPECT_EQ(peer.request("{\"op\":\"unpause\"}"), "{\"ok\":true}");
    EXPECT_FALSE(zemIsPaused(&state));

    EXPECT_FALSE(zemShouldSendPortDataTelemetry(&state, "Render:width"));
    EXPECT_EQ(peer.request("{\"op\":\"subscribePortData\",\"port\":\"Render:width\"}"), "{\"ok\":true}");
    EXPECT_TRUE(zemShouldSendPortDataTelemetry(&state, "Render:width"));
    EXPECT_FALSE(zemShouldSendPortDataTelemetry(&state, "Render:height"));
    EXPECT_EQ(peer.request("{\"op\":\"subscribePortData\",\"port\":\"*\"}"), "{\"ok\":true}");
    EXPECT_TRUE(zemShouldSendPortDataTelemetry(&state, "Render:height"));
    // The wildcard and the named port are separate entries: removing `*` leaves `Render:width`
    // subscribed, so both must go before the query turns false.
    EXPECT_EQ(peer.request("{\"op\":\"unsubscribePortData\",\"port\":\"*\"}"), "{\"ok\":true}");
    EXPECT_EQ(peer.request("{\"op\":\"unsubscribePortData\",\"port\":\"Render:width\"}"), "{\"ok\":true}");
    EXPECT_FALSE(zemShouldSendPortDataTelemetry(&state, "Render:width"));

    // This composition exports no published ports: asking for them is an error, not a crash.
    EXPECT_EQ(peer.request("{\"op\":\"getPublishedOutputPortValue\",\"name\":\"x\"}"),
              "{\"ok\":false,\"error\":\"the composition does not export getPublishedOutputPortValue\"}");
    EXPECT_EQ(peer.request("{\"op\":\"getPublishedPorts\"}"),
              "{\"ok\":false,\"error\":\"the composition does not export its published ports\"}");

    // A request in two frames is refused as a whole.
    EXPECT_EQ(peer.request("{\"op\":\"pause\"}", "{\"op\":\"pause\"}"),
              "{\"ok\":false,\"error\":\"a request is one frame\"}");
    // Both frames asked for a pause, so this shows that neither of them was carried out.
    EXPECT_FALSE(zemIsPaused(&state));

    // Stop: the reply comes first, then the composition stops.
    EXPECT_EQ(peer.request("{\"op\":\"stop\"}"), "{\"ok\":true}");
    EXPECT_TRUE(runMainLoopUntilStopped());
    EXPECT_EQ(recorded(), wholeLife);
    // The channel outlives the composition: between the stop and `zemFini` requests still get an
    // answer, here a refusal.
    EXPECT_EQ(peer.request("{\"op\":\"stop\"}"), "{\"ok\":false,\"error\":\"the composition is not running\"}");
    zemFini();
    struct stat info;
    EXPECT_NE(stat(controlPath.c_str(), &info), 0) << "the socket file outlived the runtime state";
}

TEST_F(ZemRuntimeStateTest, EveryControlRequestGetsAWellFormedReply)
{
    // Mutations of valid requests (fixed seed): whatever arrives, the reply is a JSON object
    // with a boolean "ok", and the runtime keeps answering.
    zemtest::TemporaryFolder folder;
    std::string control = "ipc://" + folder.path() + "/c", telemetry = "ipc://" + folder.path() + "/t";
    start(control.c_str(), telemetry.c_str());
    ASSERT_NE(zemRuntimeState, nullptr);
    Peer peer(control, telemetry);
    // `stop` is left out on purpose, since it would end the composition partway through the run.
    const std::string seeds[] = {
        "{\"op\":\"ping\",\"token\":12}",
        "{\"op\":\"pause\"}",
        "{\"op\":\"unpause\"}",
        "{\"op\":\"subscribePortData\",\"port\":\"A:b\"}",
        "{\"op\":\"setPublishedInputPortValue\",\"name\":\"width\",\"value\":\"640\"}",
        "{\"op\":\"firePublishedInputPortEvent\",\"names\":[\"time\",\"width\"]}",
        "{\"op\":\"getPublishedOutputPortValue\",\"name\":\"outputImage\",\"serialization\":2}",
    };
    // JSON punctuation, digits and the letters of `true` and `false` keep many mutations close to
    // valid, while 0x01 is not allowed raw in a JSON string and 0xff does not occur in UTF-8.
    const char alphabet[] = "{}[]\":,0123456789-.eE\\ntrufalsopig \x01\xff";
    uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around, so every run sends the
    // same requests. The first value is 3554416254, which modulo 7 is 4 and picks the
    // `setPublishedInputPortValue` seed.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 1500; ++i) {
        std::string request = seeds[next() % std::size(seeds)];
        int edits = 1 + next() % 4;
        // Stops once the request is empty, because the modulo by its size below would divide by
        // zero. The empty request is still sent and needs a proper reply too.
        for (int e = 0; e < edits && !request.empty(); ++e) {
            size_t at = next() % request.size();
            switch (next() % 3) {
            // Removes one to three bytes; `erase` stops at the end of the string if fewer are
            // left.
            case 0: request.erase(at, 1 + next() % 3); break;
            case 1: request.insert(at, 1, alphabet[next() % (sizeof(alphabet) - 1)]); break;
            default: request[at] = alphabet[next() % (sizeof(alphabet) - 1)]; break;
            }
        }
        std::string reply = peer.request(request);
        // The "(no reply)" of a timeout is not JSON and parses to null, so a runtime that stops
        // answering fails here as well.
        json_object *parsed = json_tokener_parse(reply.c_str());
        json_object *ok = nullptr;
        ASSERT_TRUE(parsed && json_object_is_type(parsed, json_type_object) &&
                    json_object_object_get_ex(parsed, "ok", &ok) && json_object_is_type(ok, json_type_boolean))
            << "request " << i << ": " << request << " -> " << reply;
        // Releases the whole tree, including `ok`, which is only borrowed from it.
        json_object_put(parsed);
    }
    // A mutated request may still have been a valid pause, so the state is unknown until this. The
    // exact reply also shows that the channel still works normally.
    EXPECT_EQ(peer.request("{\"op\":\"unpause\"}"), "{\"ok\":true}");
    EXPECT_FALSE(zemIsPaused(nullptr));
}
