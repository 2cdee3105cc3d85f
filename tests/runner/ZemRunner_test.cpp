// The runner library and tool driving the toy composition over real sockets.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <string>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zmq.h>

#include "platform/ZemRunnerChannel.h"
#include "platform/ZemRunnerChannel_internal.h"
#include "platform/ZemSurface.h"
#include "runner/ZemRunner.h"
#include "runtime/support/ZemProcessTest.h"
#include "runtime/support/ZemTsanZeroMq.h"
#include "support/ZemAudioServerFixture.h"

extern char **environ;

using zemtest::TemporaryFolder;
using zemtest::toyComposition;

namespace {

constexpr double generous = 30;  // seconds; a wait that long means a fault, not a slow machine

// One telemetry message, copied out of the C strings that the runner hands over.
struct Telemetry {
    std::string kind, body;
};

// Receives telemetry until `kind` arrives (included), or nothing more comes.
std::vector<Telemetry> receiveUntil(ZemRunner *runner, const char *kind)
{
    // The deadline applies to each message, not to the whole loop. When it runs out, the result
    // simply ends without the wanted kind, so callers look at the last element or the full list.
    std::vector<Telemetry> received;
    char *k = nullptr, *b = nullptr;
    while (ZemRunner_receiveTelemetry(runner, generous, &k, &b)) {
        // The strings are copied before they are freed; both belong to the caller after a
        // successful receive.
        received.push_back({k, b});
        free(k);
        free(b);
        if (received.back().kind == kind)
            break;
    }
    return received;
}

// Takes ownership of a malloc'd text and returns it as a string. Null becomes "(null)", so a
// missing value can be compared like any other instead of crashing the std::string constructor.
std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    free(text);
    return result;
}

// Reads the output as it stands and waits for no event, so a test first waits for the telemetry of
// the event whose result it wants.
std::string sum(ZemRunner *runner)
{
    return take(ZemRunner_getPublishedOutputPortValue(runner, "sum", 1));
}

// Fires one event on the named inputs and returns once an event has finished. A failed ASSERT
// leaves only this helper, not the test that called it.
void fireAndWait(ZemRunner *runner, std::vector<const char *> names)
{
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, names.data(), (unsigned)names.size()));
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED, generous, nullptr));
}

// Stops the composition, expects it to exit 0 by itself, and frees the runner.
void stopCleanly(ZemRunner *runner)
{
    // The status starts at -1 so that a stop that never writes it is not taken for a clean exit.
    int status = -1;
    EXPECT_TRUE(ZemRunner_stop(runner, &status));
    EXPECT_EQ(status, 0);
    ZemRunner_free(runner);
}

// Only the timeout is overwritten; the other options pass through as the caller gave them. The
// result can be null, so callers assert on it before they use the runner.
ZemRunner *startToy(ZemRunnerOptions options = {})
{
    options.timeoutSeconds = generous;
    return ZemRunner_start(toyComposition().c_str(), &options);
}

}  // namespace

TEST(ZemRunner, StartsSetsFiresReadsAndStopsTheComposition)
{
    TemporaryFolder folder;
    // The variable is set just for the start, so this composition inherits it and those started by
    // later tests do not write a trace.
    std::string trace = folder.path() + "/trace";
    setenv("ZEM_TOY_TRACE", trace.c_str(), 1);
    ZemRunner *runner = startToy();
    unsetenv("ZEM_TOY_TRACE");
    ASSERT_NE(runner, nullptr);
    EXPECT_GT(ZemRunner_getPid(runner), 0);

    // The details are JSON texts inside JSON, which is why their quotes are escaped twice in this
    // literal.
    EXPECT_EQ(take(ZemRunner_getPublishedPorts(runner)),
              "{\"inputs\":[{\"name\":\"a\",\"type\":\"ZemReal\",\"details\":\"{\\\"default\\\":1}\"},"
              "{\"name\":\"b\",\"type\":\"ZemReal\",\"details\":\"{\\\"default\\\":2}\"}],"
              "\"outputs\":[{\"name\":\"sum\",\"type\":\"ZemReal\",\"details\":\"{}\"}]}");
    // Inputs begin at their defaults, 1 and 2, but the sum still reads 0 and not 3: no event has
    // run the node yet. An unknown name reads as null.
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "a", 1)), "1");
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "nope", 1)), "(null)");
    EXPECT_EQ(sum(runner), "0");

    // Values travel as JSON texts. Setting them changes the inputs without running the node; that
    // takes an event.
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "2.5"));
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "b", "4"));
    // This stops at the first update, the one for "a". The update for "b" stays queued and
    // therefore heads the list of kinds collected after the event.
    auto set = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_INPUT_PORTS_UPDATED);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().body, "{\"port\":\"PublishedInputs:a\",\"event\":false,\"data\":true,\"summary\":\"2.5\"}");

    const char *names[] = {"a"};
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, names, 1));
    auto event = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED);
    std::vector<std::string> kinds;
    for (auto &t : event)
        kinds.push_back(t.kind);
    // The set of "b" reported first, then the event's own telemetry in order.
    EXPECT_EQ(kinds, (std::vector<std::string>{"inputPortsUpdated", "nodeExecutionStarted", "outputPortsUpdated",
                                               "inputPortsUpdated", "nodeExecutionFinished",
                                               "publishedOutputPortsUpdated", "eventFinished"}));
    // The comparison above does not end the test when it fails, so the size is checked again
    // before fixed positions are read.
    if (kinds.size() == 7) {
        EXPECT_EQ(event[1].body, "{\"node\":\"Add\"}");
        // No port is subscribed here, so the output port reports its event but neither data nor a
        // summary. The published output does carry one: 2.5 + 4 = 6.5.
        EXPECT_EQ(event[2].body, "{\"port\":\"Add:sum\",\"event\":true,\"data\":false,\"summary\":null}");
        EXPECT_EQ(event[5].body, "{\"name\":\"sum\",\"data\":true,\"summary\":\"6.5\"}");
        // The event id is not predicted; only the start of the body is compared.
        EXPECT_EQ(event[6].body.rfind("{\"eventId\":", 0), 0u) << event[6].body;
    }
    EXPECT_EQ(sum(runner), "6.5");

    // The composition has to exit before the trace is read, because its last three lines belong to
    // the shutdown.
    stopCleanly(runner);
    EXPECT_EQ(zemtest::readFile(trace), "setup\ninstanceInit\ntriggerStart\ntriggerStop\ninstanceFini\ncleanup\n");
}

// Each round subscribes, fires, looks for the summary and unsubscribes, so the second case cannot
// pass on the first one's subscription. A last event then checks that the summaries are gone
// again.
TEST(ZemRunner, PortDataIsSummarisedOnlyForSubscribedPorts)
{
    ZemRunner *runner = startToy();
    ASSERT_NE(runner, nullptr);
    // An event may name no inputs at all: null with a count of 0. The node still runs on the
    // current values, here the defaults, and gives 1 + 2 = 3.
    const char *const *none = nullptr;
    struct Case {
        const char *id;
        const char *subscribe;
        const char *expectedOutput;
    } cases[] = {
        {"the output port", "Add:sum", "{\"port\":\"Add:sum\",\"event\":true,\"data\":true,\"summary\":\"3\"}"},
        {"every port", "*", "{\"port\":\"Add:sum\",\"event\":true,\"data\":true,\"summary\":\"3\"}"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(ZemRunner_subscribePortData(runner, c.subscribe, true)) << c.id;
        ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, none, 0));
        auto event = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED);
        // The wanted message is searched for among all those of the event, since other kinds
        // arrive around it.
        bool found = false;
        for (auto &t : event)
            found = found || (t.kind == "outputPortsUpdated" && t.body == c.expectedOutput);
        EXPECT_TRUE(found) << c.id;
        ASSERT_TRUE(ZemRunner_subscribePortData(runner, c.subscribe, false)) << c.id;
    }
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, none, 0));
    auto event = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED);
    for (auto &t : event) {
        if (t.kind == "outputPortsUpdated") {
            EXPECT_EQ(t.body, "{\"port\":\"Add:sum\",\"event\":true,\"data\":false,\"summary\":null}");
        }
    }
    stopCleanly(runner);
}

TEST(ZemRunner, OnlyTheTelemetryKindsAskedForArrive)
{
    // eventFinished is let through by the shorter text "event", while the second entry gives a
    // kind in full. The array is a local that outlives the start call, which receives only a
    // pointer to it.
    const char *const kinds[] = {"event", ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED};
    ZemRunnerOptions options{};
    options.telemetryKinds = kinds;
    options.telemetryKindCount = 2;
    ZemRunner *runner = startToy(options);
    ASSERT_NE(runner, nullptr);
    // This set would normally send inputPortsUpdated; the exact lists below show that it is held
    // back.
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "2.5"));
    const char *names[] = {"a"};
    // The second round changes no value, yet the same two messages must arrive: the output is
    // reported for each event, not only when it differs.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, names, 1));
        auto event = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED);
        std::vector<std::string> received;
        for (auto &t : event)
            received.push_back(t.kind);
        EXPECT_EQ(received, (std::vector<std::string>{"publishedOutputPortsUpdated", "eventFinished"})) << i;
    }
    EXPECT_EQ(sum(runner), "4.5");
    stopCleanly(runner);
}

// Sends set and fire without a separate round trip for each, then mixes in single requests. If one
// reply were left unread or read twice, the next getter would return the answer to another
// request.
TEST(ZemRunner, SetAndFireGoOutTogetherAndEachReplyMeetsItsRequest)
{
    ZemRunner *runner = startToy();
    ASSERT_NE(runner, nullptr);
    const char *names[] = {"a"};
    // With "b" at its default, the sum is 2.5 + 2 = 4.5.
    ASSERT_TRUE(ZemRunner_setPublishedInputPortValueAndFire(runner, "a", "2.5", names, 1));
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED, generous, nullptr));
    EXPECT_EQ(sum(runner), "4.5");

    // A refused request in between (not JSON) and the pipelined pair after it: each reply
    // still answers its own request.
    EXPECT_EQ(take(ZemRunner_request(runner, "not json")), "{\"ok\":false,\"error\":\"a request is a JSON object\"}");
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "a", 1)), "2.5");
    // The fired input is "a" although "b" was set: the node adds the current values of both, 2.5 +
    // 10 = 12.5.
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValueAndFire(runner, "b", "10", names, 1));
    ASSERT_TRUE(ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED, generous, nullptr));
    EXPECT_EQ(sum(runner), "12.5");
    stopCleanly(runner);
}

// A player's frame loop: each event's output is read in the batch of requests that sets and
// fires the next event, and is still that event's own output (the requests are answered in
// order); every event fired is read, once.
TEST(ZemRunner, AReadSentWithTheNextSetAndFireSeesTheOutputOfTheEventBefore)
{
    ZemRunner *runner = startToy();
    ASSERT_NE(runner, nullptr);
    const char *names[] = {"a"};
    // The first event has no predecessor to read, so it goes out alone and gives 1 + 2 = 3, which
    // the first pass of the loop reads.
    ASSERT_TRUE(ZemRunner_setPublishedInputPortValueAndFire(runner, "a", "1", names, 1));
    ASSERT_TRUE(
        ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED, generous, nullptr));
    // Counts the event already fired above, so that it can be compared with the number of outputs
    // read at the end.
    int fired = 1;
    std::vector<std::string> read;
    for (int a = 2; a <= 6; ++a) {
        bool ok = false;
        // The pass with a = 2 reads "3", the result of a = 1, and then fires the event that gives
        // 4. The temporary string made from a lives until the whole call expression ends, so its
        // pointer stays valid during the call.
        read.push_back(take(ZemRunner_getPublishedOutputPortValueThenSetAndFire(
            runner, "sum", 1, "a", std::to_string(a).c_str(), names, 1, &ok)));
        EXPECT_TRUE(ok) << "a = " << a;
        fired += ok ? 1 : 0;
        ASSERT_TRUE(
            ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED, generous, nullptr));
    }
    // The loop always lags one event behind; this read fetches the result of a = 6, which is 8,
    // and brings the reads level with the events.
    read.push_back(sum(runner));  // the last event's output, read alone
    EXPECT_EQ(read, (std::vector<std::string>{"3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(long(read.size()), fired);

    // An unknown output reads as null; the set and the fire are done all the same.
    bool ok = false;
    // "a" is still 6 from the loop, so the event fired here gives 6 + 10 = 16 even though the read
    // beside it found nothing.
    EXPECT_EQ(take(ZemRunner_getPublishedOutputPortValueThenSetAndFire(runner, "nope", 1, "b", "10", names, 1, &ok)),
              "(null)");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(
        ZemRunner_waitForTelemetry(runner, ZEM_RUNNER_TELEMETRY_PUBLISHED_OUTPUT_PORTS_UPDATED, generous, nullptr));
    EXPECT_EQ(sum(runner), "16");

    // Without a runner: nothing, and `fired` says so.
    ok = true;
    // The flag was set to true just before, so the false below must have been written by the call.
    EXPECT_EQ(ZemRunner_getPublishedOutputPortValueThenSetAndFire(nullptr, "sum", 1, "a", "1", names, 1, &ok), nullptr);
    EXPECT_FALSE(ok);
    stopCleanly(runner);
}

// Follows the sum through two pauses: values set while paused are kept, events fired while paused
// finish, but the node runs only for an event fired after unpausing.
TEST(ZemRunner, PausedEventsFinishWithoutRunningNodes)
{
    ZemRunnerOptions options{};
    // The composition is paused from the start, so not even its first event can run a node.
    options.paused = true;
    ZemRunner *runner = startToy(options);
    ASSERT_NE(runner, nullptr);
    EXPECT_TRUE(ZemRunner_isPaused(runner));

    ASSERT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "10"));
    const char *names[] = {"a"};
    ASSERT_TRUE(ZemRunner_firePublishedInputPortEvent(runner, names, 1));
    auto event = receiveUntil(runner, ZEM_RUNNER_TELEMETRY_EVENT_FINISHED);
    for (auto &t : event) {
        EXPECT_NE(t.kind, "nodeExecutionStarted") << "a paused composition ran a node";
    }
    // The input is already 10, but the output keeps its initial 0 because the node did not run.
    EXPECT_EQ(sum(runner), "0");

    ASSERT_TRUE(ZemRunner_unpause(runner));
    EXPECT_FALSE(ZemRunner_isPaused(runner));
    // The event fired after the pause uses the value set during it: 10 + 2 = 12.
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "12");

    ASSERT_TRUE(ZemRunner_pause(runner));
    EXPECT_TRUE(ZemRunner_isPaused(runner));
    // Under the second pause the sum stays at 12 although "b" is now 100; the event after
    // unpausing brings it to 10 + 100 = 110.
    ASSERT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "b", "100"));
    fireAndWait(runner, {"b"});
    EXPECT_EQ(sum(runner), "12");
    ASSERT_TRUE(ZemRunner_unpause(runner));
    fireAndWait(runner, {"b"});
    EXPECT_EQ(sum(runner), "110");

    stopCleanly(runner);
}

// Sends raw texts past the typed calls. They cover broken JSON, valid JSON that is no object,
// unknown operations, and members that are missing, of the wrong type or out of range. A null
// member counts as missing.
TEST(ZemRunner, MalformedRequestsGetAnErrorReplyAndTheCompositionKeepsRunning)
{
    ZemRunner *runner = startToy();
    ASSERT_NE(runner, nullptr);
    struct Case {
        const char *request;
        // Searched for in the raw reply, which is JSON itself, so quotes inside the message appear
        // there with a backslash.
        const char *error;
    } cases[] = {
        {"", "a request is a JSON object"},
        {"not json", "a request is a JSON object"},
        {"[1,2]", "a request is a JSON object"},
        {"\"ping\"", "a request is a JSON object"},
        {"{\"op\":\"ping\"} trailing", "a request is a JSON object"},
        {"{\"op\":\"ping\"", "a request is a JSON object"},
        {"{}", "missing member \\\"op\\\""},
        {"{\"op\":7}", "member \\\"op\\\" has the wrong type"},
        {"{\"op\":\"explode\"}", "unknown op \\\"explode\\\""},
        {"{\"op\":\"setPublishedInputPortValue\",\"name\":\"a\"}", "missing member \\\"value\\\""},
        {"{\"op\":\"setPublishedInputPortValue\",\"name\":\"a\",\"value\":5}",
         "member \\\"value\\\" has the wrong type"},
        {"{\"op\":\"firePublishedInputPortEvent\"}", "missing member \\\"names\\\""},
        {"{\"op\":\"firePublishedInputPortEvent\",\"names\":\"a\"}", "member \\\"names\\\" has the wrong type"},
        {"{\"op\":\"firePublishedInputPortEvent\",\"names\":[\"a\",1]}", "holds something other than texts"},
        {"{\"op\":\"getPublishedOutputPortValue\",\"name\":\"sum\",\"serialization\":\"x\"}",
         "member \\\"serialization\\\" has the wrong type"},
        {"{\"op\":\"getPublishedOutputPortValue\",\"name\":\"sum\",\"serialization\":99999999999}", "out of range"},
        {"{\"op\":\"subscribePortData\",\"port\":null}", "missing member \\\"port\\\""},
        {"{\"op\":\"ping\",\"token\":\"t\"}", "member \\\"token\\\" has the wrong type"},
    };
    for (const Case &c : cases) {
        std::string reply = take(ZemRunner_request(runner, c.request));
        // The reply must begin with these exact bytes, so the order of its members matters as
        // well.
        EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":\"", 0), 0u) << c.request << " -> " << reply;
        EXPECT_NE(reply.find(c.error), std::string::npos) << c.request << " -> " << reply;
    }
    // Nothing was changed, and the composition still works.
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "a", 1)), "1");
    // A normal set and event after all the refusals: 5 + 2 = 7.
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "5"));
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "7");
    stopCleanly(runner);
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const std::string &text)
{
    // Unsigned bytes are needed: with a signed char, bytes from 0x80 up would be negative and the
    // shifts below would go wrong.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        unsigned c = *p++;
        // The lead byte tells how many bytes follow: 0xE2 >> 4 is 14, so two more. A continuation
        // byte in lead position, or 0xF8 and above, matches no pattern and gives -1.
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The remaining length is checked before the following bytes are read, so a sequence cut
        // off at the end is refused without reading past it.
        if (more < 0 || end - p < more)
            return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes.
        unsigned value = more == 0 ? c : c & (0x3F >> more);
        for (int i = 0; i < more; ++i, ++p) {
            // Each following byte has to start with the bits 10 and adds six bits to the value.
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3F);
        }
        // The smallest value that needs each length. C0 AF decodes to 0x2F, below 0x80, and is
        // refused as overlong; ED A0 80 gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000,
        // past the end of Unicode.
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

// Texts are taken whole: a NUL inside a name or an op is no shorter name or op. Replies that
// echo a request's text stay valid UTF-8 JSON whatever bytes it held, and a request over the
// size cap is answered with an error instead of dropped.
TEST(ZemRunner, RequestTextsAreTakenWholeAndEveryReplyIsValidJson)
{
    ZemRunner *runner = startToy();
    ASSERT_NE(runner, nullptr);
    struct Case {
        // The NULs are written as JSON escapes, so the C string passed on holds no zero byte and
        // reaches the composition in full.
        std::string request;
        const char *error;
    } cases[] = {
        {"{\"op\":\"ping\\u0000x\"}", "unknown op"},
        {"{\"op\":\"pause\\u0000\"}", "unknown op"},
        {"{\"op\":\"setPublishedInputPortValue\",\"name\":\"a\\u0000junk\",\"value\":\"9\"}", "unknown name"},
        {"{\"op\":\"setPublishedInputPortValue\",\"name\":\"a\",\"value\":\"9\\u0000\"}", "NUL"},
        {"{\"op\":\"firePublishedInputPortEvent\",\"names\":[\"a\\u0000b\"]}", "unknown name"},
        {"{\"op\":\"subscribePortData\",\"port\":\"x\\u0000y\"}", "unknown name"},
        {"{\"op\":\"\xff\xfe\xc0\xaf\"}", "unknown op"},
        {"{\"op\":\"e\xcc\"}", "unknown op"},
        {"{\"op\":\"\xed\xa0\x80\xf4\x90\x80\x80\"}", "unknown op"},
        {"{\"op\":\"ping\",\"token\":\"\xff\"}", "wrong type"},
        {"\xff\xff", "a request is a JSON object"},
    };
    for (const Case &c : cases) {
        std::string reply = take(ZemRunner_request(runner, c.request.c_str()));
        EXPECT_TRUE(isValidUtf8(reply)) << c.request << " -> " << reply;
        // The bytes may be valid UTF-8 and still not be JSON, so the reply is parsed too.
        // json_object_put accepts null, so a failed parse needs no branch of its own.
        json_object *parsed = json_tokener_parse(reply.c_str());
        EXPECT_NE(parsed, nullptr) << c.request << " -> " << reply;
        json_object_put(parsed);
        EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":\"", 0), 0u) << c.request << " -> " << reply;
        EXPECT_NE(reply.find(c.error), std::string::npos) << c.request << " -> " << reply;
    }
    // The request "pause" followed by a NUL must not have been cut down to a real pause.
    EXPECT_FALSE(ZemRunner_isPaused(runner));

    // The padding alone is as long as the cap, so the members around it push the request over. It
    // is otherwise well formed, so the size is the only ground for refusing it.
    std::string big =
        "{\"op\":\"ping\",\"token\":1,\"padding\":\"" + std::string(ZEM_RUNNER_MAX_MESSAGE_BYTES, 'x') + "\"}";
    std::string reply = take(ZemRunner_request(runner, big.c_str()));
    // Only the first 200 bytes are printed on failure, in case the reply echoes the huge request.
    EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":\"", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("larger than"), std::string::npos) << reply.substr(0, 200);

    // Nothing was changed, and the composition still works.
    EXPECT_EQ(take(ZemRunner_getPublishedInputPortValue(runner, "a", 1)), "1");
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "3");
    stopCleanly(runner);
}

// A flood of local connections to the control socket, more than the usual descriptor limit
// of 1024 that the composition starts with: the composition takes a bounded number of them,
// refuses the rest (they read the end of the stream) and keeps answering (libzmq aborts the
// process when it runs out of descriptors). Once the flood is gone, new peers are taken again.
TEST(ZemRunner, AFloodOfConnectionsLeavesTheCompositionServing)
{
    // Saved so that the limit lowered for the composition can be put back in this process.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    constexpr int kConnections = 2000;
    // This process holds its own end of each connection, so its hard limit must leave room for
    // 2000 sockets and some spare descriptors.
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < kConnections + 200) {
        if (getenv("CI"))
            FAIL() << "the hard descriptor limit " << original.rlim_max << " is too low for the test";
        GTEST_SKIP() << "the hard descriptor limit " << original.rlim_max << " is too low for the test";
    }
    TemporaryFolder folder;
    // The runner creates its socket folder under TMPDIR. An empty folder of our own makes the
    // control socket below easy to find.
    setenv("TMPDIR", folder.path().c_str(), 1);
    rlimit low = original;
    // Only the soft limit is lowered, because an unprivileged process may not raise a hard limit
    // again. The composition inherits 1024 when it is started, and the old limit is restored right
    // afterwards.
    low.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ZemRunner *runner = startToy();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    unsetenv("TMPDIR");
    ASSERT_NE(runner, nullptr);

    // The folder's full name is not known here, so each entry is tried for a "control" inside it.
    std::string control;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        if (std::filesystem::exists(entry.path() / "control"))
            control = (entry.path() / "control").string();
    ASSERT_FALSE(control.empty());
    std::vector<int> held;
    for (int i = 0; i < kConnections; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << strerror(errno);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array is copied; the structure was zeroed, so the path stays
        // terminated.
        strncpy(address.sun_path, control.c_str(), sizeof(address.sun_path) - 1);
        // A full backlog makes the connect wait until the composition has taken the others.
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            // A connection that fails is dropped and not counted; the check after the loop makes
            // sure enough of them succeeded.
            close(fd);
            continue;
        }
        held.push_back(fd);
    }
    // More connections than the 1024 descriptors the composition started with, so it cannot have
    // kept them all under that limit.
    EXPECT_GT(held.size(), size_t(1100));

    // Every connection over the bound is closed by the composition: its peer reads the end
    // of the stream. One that is taken may read the transport's greeting.
    auto isOpen = [](int fd) {
        // Peeking leaves the greeting in the socket, so the same connection can be asked again in
        // the next round. A result of 0 is the end of the stream and counts as closed, EAGAIN
        // means open but silent, and other errors count as closed.
        char bytes[16];
        ssize_t n = recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && errno == EAGAIN);
    };
    auto openPeers = [&] {
        size_t open = 0;
        for (int fd : held)
            open += isOpen(fd) ? 1 : 0;
        return open;
    };
    // Starts from the full count and polls up to 200 times, 50 ms apart, about ten seconds. The
    // loop ends as soon as the number is within the limit.
    size_t open = held.size();
    for (int i = 0; i < 200 && open > zem::internal::controlConnectionLimit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open = openPeers();
    }
    std::printf("%zu connections made, %zu left open by the composition\n", held.size(), open);
    // (The runner's own requests reach the transport's socket directly, past the gate.)
    EXPECT_LE(open, zem::internal::controlConnectionLimit) << "the flood was not refused";

    // Sent while the remaining connections are still open, so the answer shows service under load.
    // The event after it gives 40 + 2 = 42.
    std::string pong = take(ZemRunner_request(runner, "{\"op\":\"ping\"}"));
    EXPECT_EQ(pong.rfind("{\"ok\":true", 0), 0u) << pong;
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "40"));
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "42");
    for (int fd : held)
        close(fd);

    // With the flood gone, a new peer is taken and kept (tried again while the composition
    // may not have seen every close yet).
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, control.c_str(), sizeof(address.sun_path) - 1);
    bool taken = false;
    // At most twenty attempts, each waiting up to two seconds for the greeting, and the first
    // success ends the loop.
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // connect() has to succeed even for a peer that will be refused, since the refusal comes
        // afterwards as a close.
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0) << strerror(errno);
        // poll() also reports a closed peer as readable, so readiness alone proves nothing; recv()
        // must return at least one byte.
        pollfd p{fd, POLLIN, 0};
        char bytes[16];
        // Taken: the transport greets it (the gate closes a refused one at once).
        taken = poll(&p, 1, 2000) > 0 && recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT) > 0;
        close(fd);
    }
    EXPECT_TRUE(taken) << "a new peer was refused after the flood";
    pong = take(ZemRunner_request(runner, "{\"op\":\"ping\"}"));
    EXPECT_EQ(pong.rfind("{\"ok\":true", 0), 0u) << pong;
    stopCleanly(runner);
}

namespace {

// Starts the toy composition with its runner folder in `folder` and gives the folder's path
// ("" when it cannot be found). `executable` may stand in for the toy (a wrapper of it).
ZemRunner *startToyIn(const TemporaryFolder &folder, std::string &runnerFolder, std::string executable = "")
{
    setenv("TMPDIR", folder.path().c_str(), 1);
    ZemRunnerOptions options{};
    options.timeoutSeconds = generous;
    ZemRunner *runner =
        ZemRunner_start(executable.empty() ? toyComposition().c_str() : executable.c_str(), &options);
    unsetenv("TMPDIR");
    runnerFolder.clear();
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().rfind("zem-runner-", 0) == 0)
            runnerFolder = entry.path().string();
    return runner;
}

// A local stream connection to the socket file `path` (-1 when refused).
int connectStream(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool isOk(const std::string &reply)
{
    return reply.rfind("{\"ok\":true", 0) == 0;
}

}  // namespace

// A peer that sends garbage costs no other client its replies: after 64 KiB of seeded random
// bytes from a new peer (then gone), on the control socket or on the runner's own socket
// beside it, a client connected before it and the runner each get the reply to their ping.
TEST(ZemRunner, AGarbagePeerCostsNoOtherClientItsReply)
{
    TemporaryFolder folder;
    std::string runnerFolder;
    ZemRunner *runner = startToyIn(folder, runnerFolder);
    ASSERT_NE(runner, nullptr);
    ASSERT_FALSE(runnerFolder.empty());

    void *context = zmq_ctx_new();
    auto connectClient = [&] {
        void *client = zmq_socket(context, ZMQ_REQ);
        int zero = 0;
        zmq_setsockopt(client, ZMQ_LINGER, &zero, sizeof zero);
        zmq_connect(client, ("ipc://" + runnerFolder + "/control").c_str());
        return client;
    };
    void *client = connectClient();
    // The client's ping and its reply (a new client replaces one whose reply never came).
    auto ping = [&](int token) {
        std::string request = "{\"op\":\"ping\",\"token\":" + std::to_string(token) + "}";
        zmq_send(client, request.data(), request.size(), 0);
        zmq_pollitem_t item{client, 0, ZMQ_POLLIN, 0};
        char reply[256] = {};
        if (zmq_poll(&item, 1, 10000) == 1 && zmq_recv(client, reply, sizeof reply - 1, 0) >= 0)
            return std::string(reply);
        zmq_close(client);
        client = connectClient();
        return std::string("(no reply within 10 s)");
    };
    ASSERT_TRUE(isOk(ping(0)));

    struct Case {
        const char *socket;
        int firstSeed, lastSeed;
    } cases[] = {
        {"control", 1, 30},      // through the gate
        {"control.zmq", 1, 30},  // the runner's own socket
    };
    int lost = 0;
    for (const Case &c : cases) {
        for (int seed = c.firstSeed; seed <= c.lastSeed && lost < 4; ++seed) {
            std::mt19937 random(static_cast<unsigned>(seed));
            std::string garbage(64 * 1024, '\0');
            for (char &byte : garbage)
                byte = static_cast<char>(random());
            int peer = connectStream(runnerFolder + "/" + c.socket);
            ASSERT_GE(peer, 0) << c.socket;
            for (size_t sent = 0; sent < garbage.size();) {
                ssize_t n = send(peer, garbage.data() + sent, garbage.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;  // the composition hung up on it
                sent += size_t(n);
            }
            close(peer);
            std::string reply = ping(seed);
            EXPECT_TRUE(isOk(reply)) << c.socket << ", seed " << seed << ": the client got " << reply;
            std::string own = take(ZemRunner_request(runner, "{\"op\":\"ping\"}"));
            EXPECT_TRUE(isOk(own)) << c.socket << ", seed " << seed << ": the runner got " << own;
            lost += (isOk(reply) ? 0 : 1) + (isOk(own) ? 0 : 1);
        }
    }
    zmq_close(client);
    zmq_ctx_term(context);

    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "40"));
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "42");
    stopCleanly(runner);
}

// Under a descriptor limit of 256 (set in the composition's own process), a flood of 500
// connections on each socket the composition listens at, from another process, is refused
// and logged: the two public sockets take a bounded number, the transport's own sockets
// beside them take none, nothing aborts, and the runner is served throughout.
TEST(ZemRunner, AFloodOnEverySocketUnderALowDescriptorLimitIsRefused)
{
    TemporaryFolder folder;
    const std::string log = folder.path() + "/composition.log", wrapper = folder.path() + "/limited";
    {
        FILE *script = fopen(wrapper.c_str(), "w");
        ASSERT_NE(script, nullptr);
        fprintf(script, "#!/bin/sh\nulimit -n 256 || exit 97\nexec '%s' \"$@\" 2>>'%s'\n", toyComposition().c_str(),
                log.c_str());
        fclose(script);
        chmod(wrapper.c_str(), 0700);
    }
    std::string runnerFolder;
    ZemRunner *runner = startToyIn(folder, runnerFolder, wrapper);
    ASSERT_NE(runner, nullptr) << zemtest::readFile(log);
    ASSERT_FALSE(runnerFolder.empty());
    const char *sockets[] = {"control", "control.zmq", "telemetry", "telemetry.zmq"};
    constexpr int kConnections = 500;

    // The flood comes from a child process (the runner's own connections are let through):
    // it holds what it could connect and reports, per socket, how many the composition left
    // open, once no more than a bound are (or after 20 s), then waits to be told to end.
    int report[2], end[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(end, O_CLOEXEC), 0);
    std::string paths[4];
    for (int s = 0; s < 4; ++s)
        paths[s] = runnerFolder + "/" + sockets[s];
    pid_t flooder = fork();
    ASSERT_GE(flooder, 0);
    if (flooder == 0) {
        // It ends when told to, or with the test process (the pipe's last writer).
        close(end[1]);
        close(report[0]);
        rlimit most{};
        getrlimit(RLIMIT_NOFILE, &most);
        most.rlim_cur = most.rlim_max;
        setrlimit(RLIMIT_NOFILE, &most);
        static int held[4][kConnections];
        int counts[8] = {};
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < kConnections; ++i)
                if ((held[s][i] = connectStream(paths[s])) >= 0)
                    ++counts[s];
        for (int s = 0; s < 4; ++s) {
            for (int round = 0; round < 400; ++round) {
                counts[4 + s] = 0;
                for (int i = 0; i < kConnections; ++i) {
                    char byte;
                    ssize_t n = held[s][i] < 0 ? 0 : recv(held[s][i], &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                    counts[4 + s] += (n > 0 || (n < 0 && errno == EAGAIN)) ? 1 : 0;
                }
                if (counts[4 + s] <= int(zem::internal::controlConnectionLimit))
                    break;
                usleep(50000);
            }
        }
        if (write(report[1], counts, sizeof counts) != ssize_t(sizeof counts))
            _exit(1);
        char byte;
        while (read(end[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(report[1]);
    close(end[0]);
    int counts[8] = {};
    pollfd reported{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&reported, 1, 120000), 1) << "the flood did not end";
    ASSERT_EQ(read(report[0], counts, sizeof counts), ssize_t(sizeof counts));
    close(report[0]);
    for (int s = 0; s < 4; ++s) {
        std::printf("%s: %d connections made, %d left open\n", sockets[s], counts[s], counts[4 + s]);
        EXPECT_LE(counts[4 + s], int(zem::internal::controlConnectionLimit)) << sockets[s] << ": the flood was kept";
    }
    // The runner is served while the flood is held.
    EXPECT_TRUE(isOk(take(ZemRunner_request(runner, "{\"op\":\"ping\"}"))));
    EXPECT_TRUE(ZemRunner_setPublishedInputPortValue(runner, "a", "40"));
    fireAndWait(runner, {"a"});
    EXPECT_EQ(sum(runner), "42");
    close(end[1]);
    EXPECT_EQ(zemtest::waitForChild(flooder, generous), 0);
    stopCleanly(runner);
    const std::string logged = zemtest::readFile(log);
    for (const char *role : {"control", "telemetry"}) {
        // A gate refuses at its bound, or earlier when the transport's own socket behind it is
        // flooded too and cannot take what the gate passes on (seen on a loaded machine).
        const std::string gate = std::string("The ") + role + " socket ";
        EXPECT_TRUE(logged.find(gate + "refuses new connections") != std::string::npos ||
                    logged.find(gate + "could not pass a connection on") != std::string::npos)
            << logged;
        EXPECT_NE(logged.find(std::string("The ") + role + " socket's transport refuses connections"),
                  std::string::npos)
            << logged;
    }
}

TEST(ZemRunner, UnknownAndIgnoredCompositionOptionsDoNotStopStartUp)
{
    // One option that the composition does not know and one that it ignores; a readable output
    // shows that it started all the same.
    const char *extra[] = {"--bogus", "--zem-loader=anything"};
    ZemRunnerOptions options{};
    options.extraArguments = extra;
    options.extraArgumentCount = 2;
    ZemRunner *runner = startToy(options);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(sum(runner), "0");
    stopCleanly(runner);
}

TEST(ZemRunner, AnExecutableThatCannotStartGivesNull)
{
    // The options may be null. A missing file and an empty path both give null rather than a
    // runner that fails later.
    EXPECT_EQ(ZemRunner_start("/nonexistent/composition", nullptr), nullptr);
    EXPECT_EQ(ZemRunner_start("", nullptr), nullptr);
    // Exits at once: "--help" ends the process before it binds anything.
    const char *extra[] = {"--help"};
    ZemRunnerOptions options{};
    options.extraArguments = extra;
    options.extraArgumentCount = 1;
    options.timeoutSeconds = generous;
    EXPECT_EQ(ZemRunner_start(toyComposition().c_str(), &options), nullptr);
}

// ---- the runner tool, and the runner's death ----

namespace {

// A started runner tool. The test that starts it waits for the process and closes the descriptor.
struct ToolRun {
    pid_t tool = -1;
    int out = -1;  // read end of the tool's standard output
};

ToolRun startTool(const std::vector<std::string> &arguments, const std::string &tmpdir)
{
    // Both ends are close-on-exec, so unrelated children do not keep the pipe open; the write end
    // reaches the tool as its standard output.
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ToolRun run;
    run.tool = zemtest::spawnProcess(arguments, -1, {"TMPDIR=" + tmpdir}, fds[1]);
    // Without this close our own copy of the write end would keep the pipe open, and a read could
    // block after the tool has ended.
    close(fds[1]);
    run.out = fds[0];
    return run;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. End of stream
// or an error returns what has come so far; an empty line then becomes pid 0 through atoi and
// fails the caller's check.
std::string readLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

}  // namespace

TEST(ZemRunnerTool, DrivesTheCompositionFromTheCommandLine)
{
    // The commands run from left to right on one composition. The first sum is 2.5 + 4 = 6.5, the
    // second is still 6.5 because the event came while paused, and the third is 10 + 4 = 14. The
    // last line is the input "a" itself.
    auto result = zemtest::runProcess({zemtest::runnerTool(),
                                       "--timeout",
                                       "30",
                                       toyComposition(),
                                       "ports",
                                       "set",
                                       "a",
                                       "2.5",
                                       "set",
                                       "b",
                                       "4",
                                       "fire",
                                       "a,b",
                                       "get",
                                       "sum",
                                       "pause",
                                       "set",
                                       "a",
                                       "10",
                                       "fire",
                                       "-",
                                       "get",
                                       "sum",
                                       "text",
                                       "unpause",
                                       "fire",
                                       "a",
                                       "get",
                                       "sum",
                                       "get-input",
                                       "a",
                                       "summary",
                                       "stop"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"inputs\":[{\"name\":\"a\",\"type\":\"ZemReal\",\"details\":\"{\\\"default\\\":1}\"},"
                          "{\"name\":\"b\",\"type\":\"ZemReal\",\"details\":\"{\\\"default\\\":2}\"}],"
                          "\"outputs\":[{\"name\":\"sum\",\"type\":\"ZemReal\",\"details\":\"{}\"}]}\n"
                          "6.5\n6.5\n14\n10\n");

    // A wrong command gives exit status 2 and is named on standard error.
    result = zemtest::runProcess({zemtest::runnerTool(), toyComposition(), "frobnicate"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("unknown command 'frobnicate'"), std::string::npos) << result.err;
}

// What killed processes leave behind is cleared by the next one: a runner killed with its
// composition leaves its socket folder, which the next runner removes; a composition killed
// with a surface out leaves it in /dev/shm, which the next composition reclaims at start-up.
TEST(ZemRunnerTool, LeftoversOfKilledProcessesAreClearedByTheNext)
{
    TemporaryFolder folder;
    // Lists the socket folders that exist at the moment of the call, so it can be asked before and
    // after each step.
    auto runnerFolders = [&] {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("zem-runner-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    };
    // The tool prints the composition's pid and then waits, which keeps both processes alive until
    // they are killed here.
    ToolRun run = startTool({zemtest::runnerTool(), toyComposition(), "pid", "wait", "600"}, folder.path());
    pid_t composition = atoi(readLine(run.out).c_str());
    ASSERT_GT(composition, 0);
    // The composition goes first: if the runner died before it, it could notice and shut down in
    // an orderly way. SIGKILL gives neither of them a chance to clean up.
    ASSERT_EQ(kill(composition, SIGKILL), 0);
    ASSERT_EQ(kill(run.tool, SIGKILL), 0);
    // A death by signal is reported the way a shell does it, as 128 plus the signal number, here
    // 137.
    EXPECT_EQ(zemtest::waitForChild(run.tool, generous), 128 + SIGKILL);
    close(run.out);
    // The composition is the tool's child, not ours, so it cannot be waited for. Its pid is polled
    // instead, for up to ten seconds.
    for (int i = 0; i < 1000 && kill(composition, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> left = runnerFolders();
    ASSERT_EQ(left.size(), 1u) << "the killed runner left its folder";

    // A surface whose maker was killed.
    int ids[2];
    // The pipe carries the surface's id from the forked child to the test, which needs it to find
    // the file.
    ASSERT_EQ(pipe(ids), 0);
    pid_t maker = fork();
    if (maker == 0) {
        ZemSurfaceRef surface = ZemSurface_create(4, 4);
        ZemSurfaceId id = ZemSurface_getId(surface);
        if (write(ids[1], &id, sizeof id) != sizeof id)
            _exit(1);
        // _exit runs no destructors or exit handlers, so the surface is left behind as it would be
        // after a kill.
        _exit(0);
    }
    ZemSurfaceId id = 0;
    ASSERT_EQ(read(ids[0], &id, sizeof id), ssize_t(sizeof id));
    close(ids[0]);
    close(ids[1]);
    // Waiting also reaps the child, so its pid is gone and the surface is an orphan before the
    // next composition starts.
    zemtest::waitForChild(maker, generous);
    char name[64];
    // Builds the file name from the user id and the surface id as eight hex digits: 0x2a becomes
    // 0000002a. It has to match the naming used by the surface code.
    snprintf(name, sizeof name, "/dev/shm/zem-surface-%u-%08x", unsigned(getuid()), id);
    ASSERT_EQ(access(name, F_OK), 0) << "the orphan surface is there before";

    // The new runner must get the same TMPDIR, or it would look for stale folders somewhere else.
    setenv("TMPDIR", folder.path().c_str(), 1);
    ZemRunner *runner = startToy();
    unsetenv("TMPDIR");
    ASSERT_NE(runner, nullptr);
    EXPECT_FALSE(std::filesystem::exists(left[0])) << "the stale folder is removed";
    // The one folder left is the new runner's own; it must be gone too once that runner has
    // stopped.
    EXPECT_EQ(runnerFolders().size(), 1u);
    EXPECT_NE(access(name, F_OK), 0) << "the orphan surface is reclaimed at start-up";
    stopCleanly(runner);
    EXPECT_TRUE(runnerFolders().empty());
}

TEST(ZemRunnerTool, KillingTheRunnerStopsTheCompositionUnlessAskedToContinue)
{
    // Without this the orphan would pass to another process and waitForChild could not collect its
    // exit status.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned composition comes to us
    for (bool continueIfRunnerDies : {false, true}) {
        SCOPED_TRACE(continueIfRunnerDies ? "continue if the runner dies" : "stop when the runner dies");
        TemporaryFolder folder;
        std::vector<std::string> arguments = {zemtest::runnerTool()};
        if (continueIfRunnerDies)
            arguments.push_back("--continue-if-runner-dies");
        // The option has to stand before the composition's path, so the path and the commands are
        // appended after it.
        arguments.insert(arguments.end(), {toyComposition(), "pid", "wait", "600"});
        ToolRun run = startTool(arguments, folder.path());
        std::string line = readLine(run.out);
        pid_t composition = atoi(line.c_str());
        ASSERT_GT(composition, 0) << "the tool printed '" << line << "'";

        // The runner gets no chance to tell the composition anything, so the composition has to
        // notice the death by itself.
        ASSERT_EQ(kill(run.tool, SIGKILL), 0);
        EXPECT_EQ(zemtest::waitForChild(run.tool, generous), 128 + SIGKILL);
        close(run.out);
        if (!continueIfRunnerDies) {
            // Status 0 means that the composition ended in an orderly way and was not killed by a
            // signal.
            EXPECT_EQ(zemtest::waitForChild(composition, generous), 0);
            continue;
        }
        // It keeps running; a stop signal still ends it cleanly.
        EXPECT_EQ(zemtest::waitForChild(composition, 1.5), -1);
        // The -1 above means that the wait ran out with the process still alive, so it is there to
        // receive the signal.
        ASSERT_EQ(kill(composition, SIGTERM), 0);
        EXPECT_EQ(zemtest::waitForChild(composition, generous), 0);
    }
    // The setting belongs to the whole process, so it is undone to keep later tests from adopting
    // orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ---- numeric options ----

// Every numeric option of the two tools is range-checked before use: a value out of range,
// not finite or not a number is refused with a clear error and status 2, and the tool starts
// nothing (no runner folder is made).
TEST(ZemRunnerTool, NumericOptionsOutOfRangeAreRefusedWithStatus2)
{
    const std::string player = std::string(ZEM_BINARY_DIR) + "/quellora-play";
    struct Case {
        const char *id;
        std::vector<std::string> arguments;  // after the tool, before the executable
        const char *error;                   // a part of the error line
    } cases[] = {
        {"play: a width past the renderer's limit", {"--width", "16385"}, "--width takes a whole number from 1 to 16384"},
        {"play: a width of 100000", {"--width", "100000"}, "--width takes a whole number from 1 to 16384"},
        {"play: a width of 1e300", {"--width", "1e300"}, "--width takes a whole number"},
        {"play: a width of 0", {"--width", "0"}, "--width takes a whole number"},
        {"play: a height of inf", {"--height", "inf"}, "--height takes a whole number"},
        {"play: a height not whole", {"--height", "2.5"}, "--height takes a whole number"},
        {"play: 1e300 frames a second", {"--fps", "1e300"}, "--fps takes a number above 0 and at most 1000"},
        {"play: 1e9 frames a second", {"--fps", "1e9", "--seconds", "1"}, "--fps takes a number above 0 and at most 1000"},
        {"play: nan frames a second", {"--fps", "nan"}, "--fps takes a number"},
        {"play: 0 frames a second", {"--fps", "0"}, "--fps takes a number above 0"},
        {"play: 1e300 seconds", {"--seconds", "1e300"}, "--seconds takes a number above 0 and at most 86400"},
        {"play: infinite seconds", {"--seconds", "inf"}, "--seconds takes a number"},
        {"play: negative seconds", {"--seconds", "-1"}, "--seconds takes a number above 0"},
        {"play: a device of 1e300", {"--device", "1e300"}, "--device takes a whole number from 0 to 2147483647"},
        {"play: a negative device", {"--device", "-1"}, "--device takes a whole number from 0"},
        {"play: every 1e300th frame", {"--every", "1e300"}, "--every takes a whole number from 1"},
        {"play: an infinite hue shift", {"--hue-shift", "inf"}, "--hue-shift takes a number"},
        {"play: a hue shift of 1e300", {"--hue-shift", "1e300"}, "--hue-shift takes a number from -1e+06"},
        {"runner: an infinite time-out", {"--timeout", "inf"}, "--timeout takes a number of seconds above 0"},
        {"runner: a time-out of nan", {"--timeout", "nan"}, "--timeout takes a number of seconds"},
        {"runner: a time-out of 1e300", {"--timeout", "1e300"}, "at most 86400"},
        {"runner: a negative time-out", {"--timeout", "-1"}, "--timeout takes a number of seconds above 0"},
    };
    for (const Case &c : cases) {
        TemporaryFolder tmp;
        const bool isPlayer = std::string(c.id).rfind("play:", 0) == 0;
        std::vector<std::string> arguments = {isPlayer ? player : zemtest::runnerTool()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(toyComposition());
        auto result = zemtest::runProcess(arguments, {"TMPDIR=" + tmp.path()});
        EXPECT_EQ(result.status, 2) << c.id << "\n" << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.id << "\n" << result.err;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << c.id << ": something was started";
    }

    // The runner's commands take bounded numbers too: the composition is stopped, status 2.
    struct Command {
        const char *id;
        std::vector<std::string> commands;
        const char *error;
    } commands[] = {
        {"an infinite wait", {"wait", "inf"}, "the command 'wait' takes a number of seconds from 0 to 86400, not 'inf'"},
        {"a wait of 1e300", {"wait", "1e300"}, "the command 'wait' takes a number of seconds from 0 to 86400"},
        {"a negative wait", {"wait", "-1"}, "the command 'wait' takes a number of seconds"},
        {"telemetry for nan seconds", {"telemetry", "nan"}, "the command 'telemetry' takes a number of seconds"},
        {"a serialization past 32 bits", {"get", "sum", "99999999999"}, "the serialization of 'get' is 0, 1 or 2"},
        {"a serialization of 7", {"get-input", "a", "7"}, "the serialization of 'get-input' is 0, 1 or 2"},
    };
    for (const Command &c : commands) {
        std::vector<std::string> arguments = {zemtest::runnerTool(), "--timeout", "30", toyComposition()};
        arguments.insert(arguments.end(), c.commands.begin(), c.commands.end());
        auto result = zemtest::runProcess(arguments);
        EXPECT_EQ(result.status, 2) << c.id << "\n" << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.id << "\n" << result.err;
    }
}

// ---- the player ----

namespace {

const std::string playerTool = std::string(ZEM_BINARY_DIR) + "/quellora-play";
const std::string mainComposition = std::string(ZEM_BINARY_DIR) + "/quellora";

// The player running as a process group of its own (as a job a terminal runs), its two
// outputs collected, with its own TMPDIR for the runner folder.
class PlayerRun {
public:
    explicit PlayerRun(const std::vector<std::string> &arguments, const std::vector<std::string> &prefix = {})
    {
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        std::vector<std::string> all = prefix;
        all.push_back(playerTool);
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Everything the child needs is made before the fork: the child only runs the exec.
        std::vector<std::string> environment = {"TMPDIR=" + tmp.path()};
        for (char **entry = environ; *entry; ++entry)
            if (strncmp(*entry, "TMPDIR=", 7) != 0)
                environment.emplace_back(*entry);
        std::vector<char *> argv, envp;
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            dup2(null, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        setpgid(pid, pid);
        close(out[1]);
        close(err[1]);
        outReader = std::thread([this, fd = out[0]] { readAll(fd, output); });
        errReader = std::thread([this, fd = err[0]] { readAll(fd, errors); });
    }
    ~PlayerRun()
    {
        if (status < 0 && pid > 0) {
            kill(-pid, SIGKILL);
            zemtest::waitForChild(pid, generous);
        }
        if (outReader.joinable())
            outReader.join();
        if (errReader.joinable())
            errReader.join();
    }

    // Waits for the player to end; its status (-1 when it did not end in time).
    int finish(double seconds = 4 * generous)
    {
        status = zemtest::waitForChild(pid, seconds);
        if (status >= 0) {
            outReader.join();
            errReader.join();
        }
        return status;
    }

    // The composition it started (its one child), or -1 while there is none.
    pid_t composition() const
    {
        std::string children = zemtest::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                                 "/children");
        return children.empty() ? -1 : atoi(children.c_str());
    }

    // Whether the runner folder (or anything else) is left in its TMPDIR.
    bool leftSomething() const { return !std::filesystem::is_empty(tmp.path()); }

    pid_t pid = -1;
    int status = -1;
    std::string output, errors;

private:
    static void readAll(int fd, std::string &into)
    {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            into.append(buffer, size_t(n));
        close(fd);
    }

    TemporaryFolder tmp;
    std::thread outReader, errReader;
};

long numberAfter(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : atol(text.c_str() + at + label.size());
}

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The frame files in `folder`, whole PNGs of the size asked: how many, or -1 (with a
// failure) when one is not whole or any other file of the player's is there.
long wholeFrames(const std::string &folder, unsigned width, unsigned height)
{
    long frames = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".frame-", 0) == 0) {
            ADD_FAILURE() << "a temporary frame file was left: " << name;
            return -1;
        }
        if (name.rfind("frame-", 0) != 0)
            continue;
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        bool whole = png_image_begin_read_from_file(&image, entry.path().c_str());
        if (whole) {
            image.format = PNG_FORMAT_RGBA;
            std::string pixels(PNG_IMAGE_SIZE(image), '\0');
            whole = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) && image.width == width &&
                    image.height == height;
        }
        if (!whole) {
            ADD_FAILURE() << name << " is not a whole " << width << "x" << height << " PNG";
            return -1;
        }
        ++frames;
    }
    return frames;
}

// Waits until the frame file `frame` is in `folder`.
bool waitForFrame(const std::string &folder, long frame)
{
    char name[64];
    snprintf(name, sizeof name, "/frame-%05ld.png", frame);
    for (int i = 0; i < 100 * generous * 4; ++i) {
        if (access((folder + name).c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether a private mount namespace can be made here (root, unshare).
bool privateMountsWork()
{
    auto result = zemtest::runProcess({"/usr/bin/unshare", "-m", "/bin/true"});
    return result.status == 0;
}

#define ZEM_SKIP_WITHOUT_PRIVATE_MOUNTS()                                                                              \
    do {                                                                                                               \
        if (!privateMountsWork()) {                                                                                    \
            if (getenv("CI"))                                                                                          \
                FAIL() << "unshare -m does not work here (CI is set)";                                                 \
            GTEST_SKIP() << "unshare -m does not work here";                                                           \
        }                                                                                                              \
    } while (0)

}  // namespace

// `--device N` reaches the receive node: the player sets and fires Device, its summary names
// the device the composition uses, and a device that matches nothing is said so in one line
// while the frames go on.
TEST(ZemPlayer, TheDeviceAskedForIsFiredAndNamedInTheSummary)
{
    ZEM_SKIP_WITHOUT_AUDIO_TOOLS(ZemAudioServer::toolsPresent());
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    struct Case {
        const char *id, *device, *described;
        bool audio;
    } cases[] = {
        {"another system's built-in microphone", "1",
         "Device 1, The first audio input device of the same model as \"Apple Inc.: Micrófono integrado\"", false},
        {"the default input", "2", "Device 2, The default audio input device", true},
    };
    for (const Case &c : cases) {
        PlayerRun run({"--width", "64", "--height", "48", "--fps", "30", "--seconds", "2", "--device", c.device,
                       mainComposition});
        ASSERT_EQ(run.finish(), 0) << c.id << "\n" << run.output << run.errors;
        EXPECT_EQ(numberAfter(run.output, "frames fired:"), 60) << c.id << "\n" << run.output;
        EXPECT_NE(run.output.find("audio device:     " + std::string(c.described)), std::string::npos)
            << c.id << "\n" << run.output;
        const long audio = numberAfter(run.output, "audio events received:");
        const size_t unmatched = countOf(run.errors, "No audio input device matches {\"modelUid\":\"AppleHDA:128\"");
        if (c.audio) {
            EXPECT_GT(audio, 0) << c.id << "\n" << run.output;
            EXPECT_EQ(unmatched, 0u) << c.id << "\n" << run.errors;
        } else {
            EXPECT_EQ(audio, 0) << c.id << "\n" << run.output;
            EXPECT_EQ(unmatched, 1u) << c.id << "\n" << run.errors;
            EXPECT_NE(run.output.find("(no audio came from it)"), std::string::npos) << c.id << "\n" << run.output;
        }
    }
}

// The frames folder is checked before the composition starts: a file, a folder that cannot
// be made and a read-only folder are refused with status 2, and nothing is started.
TEST(ZemPlayer, AFramesFolderThatCannotTakeFramesIsRefusedBeforeTheStart)
{
    ZEM_SKIP_WITHOUT_PRIVATE_MOUNTS();
    ZemAudioServer_useNone();
    TemporaryFolder folder;
    const std::string file = folder.path() + "/a-file", readOnly = folder.path() + "/read-only";
    ASSERT_TRUE(zemtest::runProcess({"/bin/sh", "-c", "echo x > '" + file + "' && mkdir '" + readOnly + "'"}).status ==
                0);
    struct Case {
        const char *id;
        std::string frames;
        std::vector<std::string> prefix;  // runs the player in a private read-only mount
        const char *error;
    } cases[] = {
        {"a file", file, {}, "is not a folder"},
        {"a folder under a file", file + "/frames", {}, "cannot be made"},
        {"a read-only folder",
         readOnly,
         {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o ro tmpfs '" + readOnly + "' && exec \"$@\"", "sh"},
         "no file can be made in the frames folder"},
    };
    for (const Case &c : cases) {
        PlayerRun run({"--width", "64", "--height", "48", "--seconds", "1", "--frames", c.frames, mainComposition},
                      c.prefix);
        EXPECT_EQ(run.finish(), 2) << c.id << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.id << "\n" << run.errors;
        EXPECT_EQ(run.output.find("frames fired:"), std::string::npos) << c.id << ": the job ran\n" << run.output;
        EXPECT_FALSE(run.leftSomething()) << c.id << ": a runner folder was made";
    }
}

// A frame that cannot be written stops the job: on a full disk (a small private tmpfs) and
// past the file-size limit (SIGXFSZ is an ordinary write error there) the player says so
// once, writes no partial or later frame, tells how many it wrote, exits 1 and removes its
// runner folder.
TEST(ZemPlayer, AFrameThatCannotBeWrittenStopsTheJobWithNoPartialFrame)
{
    ZEM_SKIP_WITHOUT_PRIVATE_MOUNTS();
    ZemAudioServer_useNone();
    struct Case {
        const char *id;
        bool fullDisk;  // else a file-size limit set on the running player
        const char *error;
    } cases[] = {
        {"a full disk", true, "No space left on device"},
        {"a file-size limit", false, "File too large"},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        const std::string frames = folder.path() + "/frames", copy = folder.path() + "/copy";
        ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(copy.c_str(), 0755), 0);
        std::vector<std::string> prefix;
        if (c.fullDisk)  // 40 pages: room for a few dozen frames; the frames are copied out
            prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                      "mount -t tmpfs -o size=160k tmpfs '" + frames + "' || exit 99; \"$@\"; s=$?; cp -a '" + frames +
                          "'/. '" + copy + "'/; exit $s",
                      "sh"};
        PlayerRun run({"--width", "64", "--height", "48", "--fps", "30", "--seconds", "600", "--frames", frames,
                       mainComposition},
                      prefix);
        if (!c.fullDisk) {
            ASSERT_TRUE(waitForFrame(frames, 3)) << c.id;
            const rlimit limit{100, 100};  // bytes: less than a frame
            ASSERT_EQ(prlimit(run.pid, RLIMIT_FSIZE, &limit, nullptr), 0) << strerror(errno);
        }
        ASSERT_EQ(run.finish(), 1) << c.id << "\n" << run.output << run.errors;
        const std::string written = c.fullDisk ? copy : frames;
        EXPECT_EQ(countOf(run.errors, "could not be written"), 1u) << c.id << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.id << "\n" << run.errors;
        const long reported = numberAfter(run.output, "frames written:");
        EXPECT_GT(reported, 0) << c.id << "\n" << run.output;
        EXPECT_EQ(wholeFrames(written, 64, 48), reported) << c.id;
        EXPECT_FALSE(run.leftSomething()) << c.id << ": the runner folder was left";
    }
}

// SIGINT or SIGTERM to the job's process group (Ctrl+C in a terminal), or to the player
// alone, stops the job cleanly: the frames taken are written whole, the summary is printed,
// the runner folder is removed and the status is 128 plus the signal.
TEST(ZemPlayer, AStopSignalEndsTheJobWithItsSummary)
{
    ZemAudioServer_useNone();
    struct Case {
        const char *id;
        int signal;
        bool group;
    } cases[] = {
        {"SIGINT to the group", SIGINT, true},
        {"SIGTERM to the group", SIGTERM, true},
        {"SIGINT to the player alone", SIGINT, false},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        PlayerRun run({"--width", "64", "--height", "48", "--fps", "30", "--seconds", "600", "--frames",
                       folder.path(), mainComposition});
        ASSERT_TRUE(waitForFrame(folder.path(), 5)) << c.id;
        const pid_t composition = run.composition();
        ASSERT_GT(composition, 0) << c.id;
        ASSERT_EQ(kill(c.group ? -run.pid : run.pid, c.signal), 0);
        ASSERT_EQ(run.finish(), 128 + c.signal) << c.id << "\n" << run.output << run.errors;
        EXPECT_NE(run.output.find("frames fired:"), std::string::npos) << c.id << "\n" << run.output;
        EXPECT_EQ(run.output.find("composition exit status: 0\n") != std::string::npos, true)
            << c.id << "\n" << run.output;
        const long reported = numberAfter(run.output, "frames written:");
        EXPECT_GE(reported, 6) << c.id << "\n" << run.output;
        EXPECT_EQ(wholeFrames(folder.path(), 64, 48), reported) << c.id;
        EXPECT_FALSE(run.leftSomething()) << c.id << ": the runner folder was left";
        EXPECT_NE(kill(composition, 0), 0) << c.id << ": the composition still runs";
    }
}

// A composition stopped by SIGSTOP is said not to answer (naming it and its pid), not to have
// refused; it is killed, the summary printed, the runner folder removed, the status 1.
TEST(ZemPlayer, AStoppedCompositionIsSaidNotToAnswer)
{
    ZemAudioServer_useNone();
    TemporaryFolder folder;
    PlayerRun run({"--width", "64", "--height", "48", "--fps", "30", "--seconds", "600", "--frames", folder.path(),
                   mainComposition});
    ASSERT_TRUE(waitForFrame(folder.path(), 3));
    const pid_t composition = run.composition();
    ASSERT_GT(composition, 0);
    ASSERT_EQ(kill(composition, SIGSTOP), 0);
    ASSERT_EQ(run.finish(), 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("the composition " + mainComposition + " (pid " + std::to_string(composition) +
                              ") did not"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("its process is stopped"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("refused"), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("frames fired:"), std::string::npos) << run.output;
    EXPECT_FALSE(run.leftSomething()) << "the runner folder was left";
    EXPECT_NE(kill(composition, 0), 0) << "the stopped composition was left";
}

// A frames folder holds one run: the frame files an earlier run left there (and the
// temporary ones of a frame being written) are removed before the first frame, and nothing
// else of the folder is touched.
TEST(ZemPlayer, AnEarlierRunsFramesAreRemovedAndNothingElse)
{
    ZemAudioServer_useNone();
    TemporaryFolder folder, outside;
    const std::string dir = folder.path();
    auto write = [](const std::string &path) { ASSERT_TRUE(std::ofstream(path) << "earlier"); };
    for (int frame = 0; frame <= 50; ++frame) {
        char name[64];
        snprintf(name, sizeof name, "/frame-%05d.png", frame);
        write(dir + name);
    }
    write(dir + "/.frame-00007.png.Ab12Cd");
    const std::vector<std::string> others = {"keep.txt", "frame-1.png", "frame-00001.png.bak", "frame-00002.jpg"};
    for (const std::string &name : others)
        write(dir + "/" + name);
    ASSERT_EQ(mkdir((dir + "/frame-00060.png").c_str(), 0755), 0);
    write(outside.path() + "/target");
    ASSERT_EQ(symlink((outside.path() + "/target").c_str(), (dir + "/frame-00070.png").c_str()), 0);

    PlayerRun run({"--width", "64", "--height", "48", "--fps", "10", "--seconds", "0.5", "--frames", dir,
                   mainComposition});
    ASSERT_EQ(run.finish(), 0) << run.output << run.errors;
    EXPECT_EQ(numberAfter(run.output, "frames written:"), 5) << run.output;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00001.png.bak",
                                               "frame-00002.jpg", "frame-00002.png", "frame-00003.png",
                                               "frame-00004.png", "frame-00060.png", "frame-00070.png", "frame-1.png",
                                               "keep.txt"}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/frame-00070.png"));
    EXPECT_EQ(zemtest::readFile(outside.path() + "/target"), "earlier");
    for (int frame = 0; frame < 5; ++frame) {
        char name[64];
        snprintf(name, sizeof name, "/frame-%05d.png", frame);
        EXPECT_NE(zemtest::readFile(dir + name), "earlier") << name;
    }

    // What --seconds means is said plainly: a count of frames.
    auto help = zemtest::runProcess({playerTool, "--help"});
    EXPECT_NE(help.out.find("S counts frames, not time"), std::string::npos) << help.out;
}
