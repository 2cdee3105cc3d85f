// The audio library against a real private PulseAudio server: a null sink ("ZemNullSink",
// whose monitor is the default source) with a 440 Hz tone playing into it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

namespace {

using namespace std::chrono_literals;

// Drives the library's C interface for listing, matching, stream sharing, device notices and
// output mixing. The fixture starts one server for the whole suite, and the tests share it
// together with a log capture. The triggers get no context pointer, so they append to globals
// under a mutex while the test thread polls those globals with ZemAudioTest_waitFor. Counts of
// streams, records and heap values are compared with a baseline read inside the same test. Tests
// that load a sink or stop the tone undo it at their end, because others expect one sink, its
// monitor and the tone.
ZemAudioServer *server = nullptr;

// Made before the check for the tools, so it exists even when there is no server. It collects
// lines over the whole suite, so a test clears it just before the step whose lines it looks for.
ZemAudioLogCapture *log = nullptr;

class ZemAudioOnServer : public ::testing::Test {
protected:
    // Leaves server null when the tools are absent or the start fails, and SetUp hands that
    // pointer to the skip macro. A failed start is also reported as a test failure; absent tools
    // are not.
    static void SetUpTestSuite()
    {
        setenv("ZEM_DEBUG", "1", 1);  // the matching passes log what they matched
        log = new ZemAudioLogCapture();
        if (!ZemAudioServer::toolsPresent())
            return;
        server = new ZemAudioServer();
        if (!server->start()) {
            ADD_FAILURE() << "private PulseAudio: " << server->error();
            delete server;
            server = nullptr;
            return;
        }
        // Comes before the first test body, since the tests expect the private server's devices
        // and not those of the user's session.
        server->useInThisProcess();
        // ATriggerOnTheMonitorHearsTheTone depends on these values: it expects 440 Hz within 2 Hz
        // and a peak of 0.5 within 0.03.
        server->playTone(440, 3600, 0.5);
    }
    // Both pointers go back to null, so a repeated run in the same process does not meet a deleted
    // server or log.
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete log;
        log = nullptr;
    }
    void SetUp() override { ZEM_SKIP_WITHOUT_AUDIO_TOOLS(server); }
};

// Parses a device request from JSON text. The text null gives an empty request, which the library
// answers with the default device. Tests that keep a request or a realised device longer bracket
// it with retain and release.
ZemAudioInputDevice inputRequest(const char *json)
{
    return ZemAudioInputDevice_makeFromString(json);
}

// Takes a fresh list from the library at each call, so it can be polled while devices come and go.
std::vector<std::pair<long long, std::string>> inputDevices()
{
    std::vector<std::pair<long long, std::string>> names;
    ZemList_ZemAudioInputDevice list = ZemAudio_getInputDevices();
    ZemList_ZemAudioInputDevice_retain(list);
    for (uint64_t i = 1; i <= ZemListGetCount_ZemAudioInputDevice(list); ++i) {
        // List indexes start at 1, and the count itself is the last valid index.
        ZemAudioInputDevice d = ZemListGetValue_ZemAudioInputDevice(list, i);
        // The name is a C string, so it is copied into a std::string before the list is released
        // below.
        names.emplace_back(d.id, d.name);
    }
    ZemList_ZemAudioInputDevice_release(list);
    return names;
}

long long idOfInput(const std::string &name)
{
    for (auto &[id, n] : inputDevices())
        if (n == name)
            return id;
    // Negative for an absent device, so callers test presence with >= 0 and absence with < 0.
    return -2;
}

// ---- listing ----

TEST_F(ZemAudioOnServer, ListsTheServersDevicesWithModelIdentifiers)
{
    ZemList_ZemAudioInputDevice inputs = ZemAudio_getInputDevices();
    ZemList_ZemAudioInputDevice_retain(inputs);
    // The suite's null sink gives one monitor. MatchingTable and the notices test unload the sinks
    // they add, so that this stays true for whichever test runs next.
    ASSERT_EQ(ZemListGetCount_ZemAudioInputDevice(inputs), 1u);
    ZemAudioInputDevice monitor = ZemListGetValue_ZemAudioInputDevice(inputs, 1);
    EXPECT_STREQ(monitor.name, "Monitor of ZemNullSink");
    EXPECT_STREQ(monitor.modelUid, "zemsink.monitor") << "a null sink has no product or card: its server name";
    EXPECT_EQ(monitor.channelCount, 2);
    ZemList_ZemAudioInputDevice_release(inputs);

    ZemList_ZemAudioOutputDevice outputs = ZemAudio_getOutputDevices();
    ZemList_ZemAudioOutputDevice_retain(outputs);
    ASSERT_EQ(ZemListGetCount_ZemAudioOutputDevice(outputs), 1u);
    ZemAudioOutputDevice sink = ZemListGetValue_ZemAudioOutputDevice(outputs, 1);
    EXPECT_STREQ(sink.name, "ZemNullSink");
    EXPECT_STREQ(sink.modelUid, "zemsink");
    EXPECT_EQ(sink.channelCount, 2);
    // The sink and its monitor are separate devices to the library, so an id must tell them apart
    // even across the two lists.
    EXPECT_NE(sink.id, monitor.id);
    ZemList_ZemAudioOutputDevice_release(outputs);
}

// ---- live input ----

std::mutex inputLock;
// Item 1 of the received lists, joined end to end. The audio thread appends while the test thread
// reads, so this and the three values below are used under inputLock.
std::vector<double> firstChannel;
int listsReceived = 0;
// Nothing sets this back to true, so one badly shaped list among hundreds still shows when the
// test looks at the end. shapeProblem keeps the latest problem found.
bool shapeOk = true;
std::string shapeProblem;

// Trigger for live input, called on the audio thread. It notes a wrong shape in globals and leaves
// the verdict to the test thread. The expected shape is two items of 512 samples at 48000 per
// second, about 10.7 ms of sound per list.
void recordInput(const ZemList_ZemAudioSamples list)
{
    std::lock_guard<std::mutex> g(inputLock);
    ++listsReceived;
    if (ZemListGetCount_ZemAudioSamples(list) != 2) {
        shapeOk = false;
        shapeProblem = "items: " + std::to_string(ZemListGetCount_ZemAudioSamples(list));
        // The code below reads items 1 and 2, so a list of another length is counted but adds no
        // samples.
        return;
    }
    for (uint64_t c = 1; c <= 2; ++c) {
        ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(list, c);
        if (s.sampleCount != 512 || s.samplesPerSecond != 48000.0 || !s.samples) {
            shapeOk = false;
            shapeProblem = "samples " + std::to_string(s.sampleCount) + " at " + std::to_string(s.samplesPerSecond);
        }
    }
    // Samples are kept even if their count or rate was wrong. The recording then still grows, and
    // the test reports the shape instead of a timeout.
    ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(list, 1);
    if (s.samples)
        firstChannel.insert(firstChannel.end(), s.samples, s.samples + s.sampleCount);
}

size_t recordedSamples()
{
    std::lock_guard<std::mutex> g(inputLock);
    return firstChannel.size();
}

// Waits for 3 * 48000 = 144000 samples, which takes 282 lists of 512, and measures the last 48000
// of them.
TEST_F(ZemAudioOnServer, ATriggerOnTheMonitorHearsTheTone)
{
    {
        // The block ends before the trigger is added, because recordInput needs the same mutex.
        std::lock_guard<std::mutex> g(inputLock);
        firstChannel.clear();
        listsReceived = 0;
    }
    ZemAudioIn in = ZemAudioIn_getShared(inputRequest("null"));
    ASSERT_NE(in, nullptr);
    ZemAudioIn_addTrigger(in, recordInput);
    bool enough = ZemAudioTest_waitFor([] { return recordedSamples() >= 3 * 48000; }, 30);
    // The trigger goes while the reference is still held, and both are given up before the
    // assertion on enough. A timeout therefore leaves no open stream to disturb the stream counts
    // of later tests.
    ZemAudioIn_removeTrigger(in, recordInput);
    ZemRelease(in);
    ASSERT_TRUE(enough) << "no audio arrived";

    // At least 144000 samples are present after the assertion, so stepping back 48000 from the end
    // stays inside the vector.
    std::lock_guard<std::mutex> g(inputLock);
    EXPECT_TRUE(shapeOk) << shapeProblem;
    // The last second: the tone settles after the stream's first buffers.
    std::vector<double> last(firstChannel.end() - 48000, firstChannel.end());
    double f = ZemAudioMeasure_frequency(last, 48000);
    std::printf("monitor: %d lists, %.2f Hz, peak %.4f, rms %.4f\n", listsReceived, f, ZemAudioMeasure_peak(last),
                ZemAudioMeasure_rms(last));
    EXPECT_NEAR(f, 440.0, 2.0);
    EXPECT_NEAR(ZemAudioMeasure_peak(last), 0.5, 0.03);
}

// ---- matching ----

TEST_F(ZemAudioOnServer, MatchingTable)
{
    // Receives what pactl prints on loading, the module's index, which is needed to unload it at
    // the end.
    std::string moduleIndex;
    ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=zemother", "rate=48000",
                             "sink_properties=device.description=ZemOther"},
                            &moduleIndex),
              0);
    // The new monitor may appear in the list some time after pactl returns, so its name is polled
    // for.
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return idOfInput("Monitor of ZemOther") >= 0; }));
    const long long monitor = idOfInput("Monitor of ZemNullSink");
    const long long other = idOfInput("Monitor of ZemOther");
    ASSERT_GE(monitor, 0);
    ASSERT_NE(monitor, other);
    // The server hands out the ids, so the winner of an ambiguous request is worked out here. With
    // monitor 3 and other 1, first is 1 and firstName is "Monitor of ZemOther".
    const long long first = std::min(monitor, other);
    const std::string firstName = first == monitor ? "Monitor of ZemNullSink" : "Monitor of ZemOther";

    // One row per request. log is the line the search must write, or null where it is not checked;
    // name is not read when found is false. Texts match as case-sensitive parts: "zemsink.mon"
    // finds "zemsink.monitor". A request for model "zemother" and name "ZemNullSink" fits no
    // device on both counts, so the pass for either text runs; both monitors fit it and the lower
    // id wins.
    const struct {
        const char *id;
        std::string json;
        bool found;
        long long device;
        std::string name;
        const char *log;
    } cases[] = {
        {"by id", "{\"id\":" + std::to_string(other) + "}", true, other, "Monitor of ZemOther",
         "Matched by ID:             "},
        {"model and name beat model or name", R"({"modelUid":"zemother","name":"Monitor"})", true, other,
         "Monitor of ZemOther", "Matched by model and name: "},
        {"model or name: the first in id order", R"({"name":"Monitor"})", true, first, firstName,
         "Matched by model or name:  "},
        {"model only", R"({"modelUid":"zemsink.mon"})", true, monitor, "Monitor of ZemNullSink",
         "Matched by model or name:  "},
        {"name when model and name match no one device", R"({"modelUid":"zemother","name":"ZemNullSink"})", true, first,
         firstName, "Matched by model or name:  "},
        {"nothing gives the default", "null", true, monitor, "Monitor of ZemNullSink", "Using default device:      "},
        {"absent id with a name", R"({"id":99,"name":"ZemOther"})", true, other, "Monitor of ZemOther",
         "Matched by model or name:  "},
        {"absent id without texts", R"({"id":99})", false, 0, "", "No matching device found."},
        {"case matters", R"({"name":"monitor of zemother"})", false, 0, "", "No matching device found."},
        {"no match gives null", R"({"name":"Nothing like it"})", false, 0, "", "No matching device found."},
        {"model and name of the second device", R"({"name":"ZemOther","modelUid":"zemother"})", true, other,
         "Monitor of ZemOther", nullptr},
        {"realised: copied unchanged", R"({"id":42,"modelUid":"M","name":"N","channelCount":2})", true, 42, "N",
         nullptr},
    };
    for (const auto &c : cases) {
        // Without this, a line logged by an earlier row could satisfy the check for this one.
        log->clear();
        ZemAudioInputDevice request = inputRequest(c.json.c_str());
        ZemAudioInputDevice_retain(request);
        // The value -7 is a mark that no row expects as a device id, so a write made despite a
        // false result shows up.
        ZemAudioInputDevice realized = {-7, nullptr, nullptr, -7};
        bool found = ZemAudioInputDevice_realize(request, &realized);
        ZemAudioInputDevice_release(request);
        EXPECT_EQ(found, c.found) << c.id;
        if (c.log) {
            EXPECT_TRUE(log->has(c.log)) << c.id << ": no log line \"" << c.log << "\"";
        }
        if (!found) {
            EXPECT_EQ(realized.id, -7) << c.id << ": not written on false";
            continue;
        }
        ZemAudioInputDevice_retain(realized);
        EXPECT_EQ(realized.id, c.device) << c.id;
        EXPECT_EQ(std::string(realized.name), c.name) << c.id;
        EXPECT_GE(realized.channelCount, 1) << c.id;
        ZemAudioInputDevice_release(realized);

        // A request that realises opens that device; one that does not answers null.
        if (c.device != 42) {
            // Device 42 exists only in its request and could not be opened. Rows without a match
            // have already left through the continue above, so a failing request is tried once
            // after the loop.
            ZemAudioIn in = ZemAudioIn_getShared(inputRequest(c.json.c_str()));
            EXPECT_NE(in, nullptr) << c.id;
            ZemRelease(in);
        }
    }
    EXPECT_EQ(ZemAudioIn_getShared(inputRequest(R"({"name":"Nothing like it"})")), nullptr);

    // The output side has its own default.
    ZemAudioOutputDevice realizedOut;
    ASSERT_TRUE(ZemAudioOutputDevice_realize(ZemAudioOutputDevice_makeFromString("null"), &realizedOut));
    ZemAudioOutputDevice_retain(realizedOut);
    EXPECT_STREQ(realizedOut.name, "ZemNullSink");
    ZemAudioOutputDevice_release(realizedOut);
    EXPECT_FALSE(
        ZemAudioOutputDevice_realize(ZemAudioOutputDevice_makeFromString(R"({"name":"Monitor"})"), &realizedOut))
        << "monitors have no outputs";

    // std::atoi stops at the first character that is not a digit, so a line end after the index
    // stays out of the command: "25\n" becomes "25".
    server->pactl({"unload-module", std::to_string(std::atoi(moduleIndex.c_str()))});
    // Waits until the monitor is gone, because the notices test compares its first list with
    // exactly one name.
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return idOfInput("Monitor of ZemOther") < 0; }));
}

// ---- sharing ----

TEST_F(ZemAudioOnServer, TwoUsersShareOneStreamThatTheLastReleaseCloses)
{
    const int before = ZemAudio_getOpenStreamCount();
    ZemAudioIn a = ZemAudioIn_getShared(inputRequest("null"));
    // Worded differently from the first request but realised to the same device. Sharing must
    // follow the device and not the text.
    ZemAudioIn b = ZemAudioIn_getShared(inputRequest(R"({"name":"Monitor of ZemNullSink"})"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before + 1);
    EXPECT_TRUE(ZemAudio_isStreamRunning(a));

    // a and b are one pointer with two references, one from each request. The first release must
    // leave the stream running for the other user.
    ZemRelease(a);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before + 1);
    EXPECT_TRUE(ZemAudio_isStreamRunning(b));
    ZemRelease(b);
    // Read without waiting: when the last release comes from this thread, the stream must be
    // closed by the time the call returns.
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before);

    // The next request opens the device again.
    ZemAudioIn c = ZemAudioIn_getShared(inputRequest("null"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before + 1);
    ZemRelease(c);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before);
}

// Eight threads ask for the same device at once, half by default and half by name. If looking up
// and opening were not one step, two of them could each open a stream.
TEST_F(ZemAudioOnServer, FirstRequestsFromManyThreadsOpenOneStream)
{
    const int before = ZemAudio_getOpenStreamCount();
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves under them.
    std::vector<ZemAudioIn> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] {
            got[i] = ZemAudioIn_getShared(inputRequest(i % 2 ? "null" : R"({"name":"Monitor of ZemNullSink"})"));
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    for (ZemAudioIn in : got)
        EXPECT_EQ(in, got[0]);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before + 1);
    // Each request gave its caller a reference, so eight releases are due even though the pointers
    // are equal.
    for (ZemAudioIn in : got)
        ZemRelease(in);
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before);
}

// Users racing first requests against last releases: each request answers a record the
// caller holds a reference to (never one that another thread's last release is destroying),
// and when all are done every stream is closed.
TEST_F(ZemAudioOnServer, RequestsRacingLastReleasesNeverGetAFreedRecord)
{
    const int before = ZemAudio_getOpenStreamCount();
    ZemAudioInputDevice device;
    ASSERT_TRUE(ZemAudioInputDevice_realize(inputRequest("null"), &device));
    ZemAudioInputDevice_retain(device);  // realised: requests open it without listing devices
    log->clear();
    // The workers count problems in atomics and the test thread judges them after the joins, so
    // 200 requests end in one verdict each for nulls and unheld.
    std::atomic<int> nulls{0}, unheld{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                ZemAudioIn in = ZemAudioIn_getShared(device);
                if (!in) {
                    ++nulls;
                    continue;
                }
                // This thread holds a reference at this point, so a count below 1 means that the
                // record was already on its way out.
                if (ZemHeap_getReferenceCount(in) < 1)
                    ++unheld;
                // Yields in a third of the rounds, shifted by thread: thread 0 at i = 0, 3, 6 and
                // thread 1 at i = 2, 5, 8. References are thus held for differing times, and last
                // releases fall between other threads' requests.
                if ((i + t) % 3 == 0)
                    std::this_thread::yield();
                ZemRelease(in);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Comes after the joins because the workers read device by reference.
    ZemAudioInputDevice_release(device);
    EXPECT_EQ(nulls.load(), 0);
    EXPECT_EQ(unheld.load(), 0);
    EXPECT_FALSE(log->has("was not registered")) << "a request answered a record that was being freed";
    EXPECT_FALSE(log->has("released more times")) << "a reference was given back twice";
    EXPECT_EQ(ZemAudio_getOpenStreamCount(), before);
}

// Carries the test's single reference over to the trigger. The trigger is called for buffer after
// buffer, and the exchange with null lets just one of those calls release it.
std::atomic<ZemAudioIn> releasedFromTrigger{nullptr};
void releaseFromTrigger(const ZemList_ZemAudioSamples)
{
    // The trigger holds the last reference and gives it back on the audio thread.
    if (ZemAudioIn in = releasedFromTrigger.exchange(nullptr))
        ZemRelease(in);
}

TEST_F(ZemAudioOnServer, TheLastReleaseMayComeFromTheAudioThread)
{
    const int before = ZemAudio_getOpenStreamCount();
    ZemAudioIn in = ZemAudioIn_getShared(inputRequest("null"));
    ASSERT_NE(in, nullptr);
    // Read while the record is alive, so it is included; one less is expected once it has been
    // destroyed.
    const int records = ZemAudio_getRecordCount();
    // Hands the reference over. Once the trigger is added the record may vanish at any moment, so
    // the test does not use or release in after that call.
    releasedFromTrigger = in;
    ZemAudioIn_addTrigger(in, releaseFromTrigger);
    // Polled, unlike the releases made on the test thread, because this one happens on the audio
    // thread at a time the test does not control.
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemAudio_getOpenStreamCount() == before; }, 30))
        << "the stream was not closed";
    // The record is destroyed on a thread of its own once its stream is closed: the test ends
    // when it is wholly gone, names and queues released.
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemAudio_getRecordCount() == records - 1; }, 30))
        << "the record was not destroyed";
}

TEST_F(ZemAudioOnServer, ADeviceThatFailsToOpenIsTriedAgain)
{
    log->clear();
    // The channel count makes the library take this request as already realised, like id 42 in the
    // table. It skips matching and reaches the opening step, which fails.
    ZemAudioInputDevice absent = inputRequest(R"({"id":77,"name":"Gone","channelCount":2})");
    EXPECT_EQ(ZemAudioIn_getShared(absent), nullptr);
    EXPECT_TRUE(log->has("Failed to open the audio device (77): "));
    // A remembered failure could also answer null. With the log cleared, the line can come only
    // from a second attempt to open.
    log->clear();
    EXPECT_EQ(ZemAudioIn_getShared(absent), nullptr);
    EXPECT_TRUE(log->has("Failed to open the audio device (77): ")) << "the second request tried again";
}

// ---- device-list notices ----

std::mutex noticeLock;
std::condition_variable noticeWake;
// One entry per notice, holding the device names of that moment. The notice functions append under
// noticeLock.
std::vector<std::vector<std::string>> inputNotices, outputNotices;

// Copies the names, so a notice stays readable after the library has released the list.
std::vector<std::string> namesOf(const ZemList_ZemAudioInputDevice list)
{
    std::vector<std::string> names;
    for (uint64_t i = 1; i <= ZemListGetCount_ZemAudioInputDevice(list); ++i)
        names.emplace_back(ZemListGetValue_ZemAudioInputDevice(list, i).name);
    return names;
}

// Called once before ZemAudio_addDevicesChangedTriggers returns and later by the watcher, while
// the test thread reads the same vector.
void onInputDevices(const ZemList_ZemAudioInputDevice list)
{
    std::lock_guard<std::mutex> g(noticeLock);
    inputNotices.push_back(namesOf(list));
}

void onOutputDevices(const ZemList_ZemAudioOutputDevice list)
{
    std::vector<std::string> names;
    for (uint64_t i = 1; i <= ZemListGetCount_ZemAudioOutputDevice(list); ++i)
        names.emplace_back(ZemListGetValue_ZemAudioOutputDevice(list, i).name);
    std::lock_guard<std::mutex> g(noticeLock);
    outputNotices.push_back(names);
}

/// Whether the last of the notices names the device.
bool lastNoticeHas(const std::vector<std::vector<std::string>> &notices, const std::string &name)
{
    // The vector comes in by reference and must not be read before this lock. The test for an
    // empty vector stands first because back() needs at least one element.
    std::lock_guard<std::mutex> g(noticeLock);
    return !notices.empty() && std::find(notices.back().begin(), notices.back().end(), name) != notices.back().end();
}

bool lastInputNoticeHas(const std::string &name)
{
    return lastNoticeHas(inputNotices, name);
}

// Counts input notices alone. It takes and frees the lock itself, so it must not be called with
// noticeLock held.
size_t noticeCount()
{
    std::lock_guard<std::mutex> g(noticeLock);
    return inputNotices.size();
}

TEST_F(ZemAudioOnServer, LoadingAndUnloadingASinkFiresNotices)
{
    // The count is taken once no record of an earlier test is still being destroyed (a last
    // release from the audio thread ends on a thread of its own, after the test that made it).
    ASSERT_TRUE(ZemAudioTest_waitFor([] { return ZemAudio_getRecordCount() == 0; }, 30))
        << ZemAudio_getRecordCount() << " records of earlier tests are still alive";
    // Taken before the watcher and triggers exist, so the comparison at the end shows what this
    // test left behind.
    const size_t live = ZemHeap_getLiveCount();
    ZemAudio_use();
    ZemAudio_use();  // counted: one watcher
    ZemAudio_addDevicesChangedTriggers(onInputDevices, onOutputDevices);
    {
        // Held for these checks only, since the notice functions need the same lock once the sink
        // is loaded.
        std::lock_guard<std::mutex> g(noticeLock);
        ASSERT_EQ(inputNotices.size(), 1u) << "called at once with the current list";
        ASSERT_EQ(outputNotices.size(), 1u);
        EXPECT_EQ(inputNotices[0], (std::vector<std::string>{"Monitor of ZemNullSink"}));
        EXPECT_EQ(outputNotices[0], (std::vector<std::string>{"ZemNullSink"}));
    }

    std::string moduleIndex;
    ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=zemextra",
                             "sink_properties=device.description=ZemExtra"},
                            &moduleIndex),
              0);
    // The watcher fires the input list, then the output list: the test may look between them.
    EXPECT_TRUE(ZemAudioTest_waitFor([] { return lastInputNoticeHas("Monitor of ZemExtra"); }))
        << "no notice of the new sink's monitor";
    EXPECT_TRUE(ZemAudioTest_waitFor([] { return lastNoticeHas(outputNotices, "ZemExtra"); }))
        << "no notice of the new sink";
    // Loading may give several notices, so the removal is looked for in one that comes after this
    // count.
    const size_t afterLoad = noticeCount();
    server->pactl({"unload-module", std::to_string(std::atoi(moduleIndex.c_str()))});
    EXPECT_TRUE(ZemAudioTest_waitFor([&] {
        return noticeCount() > afterLoad && !lastInputNoticeHas("Monitor of ZemExtra");
    })) << "no notice of the removed sink";

    // The triggers go first, then two disuses balance the two uses. The third is one too many on
    // purpose, and the log is cleared before it so that the error line can only be its own.
    ZemAudio_removeDevicesChangedTriggers(onInputDevices, onOutputDevices);
    ZemAudio_disuse();
    ZemAudio_disuse();
    log->clear();
    ZemAudio_disuse();
    EXPECT_TRUE(log->has("Error: Unbalanced ZemAudio_use() / _disuse() calls."));
    // Every fired list was released after its firing (the watcher has ended with the last
    // disuse; the wait only bounds the check).
    EXPECT_TRUE(ZemAudioTest_waitFor([&] { return ZemHeap_getLiveCount() == live; }))
        << ZemHeap_getLiveCount() << " heap values live against " << live << " at the start";
}

// ---- output ----

int senderA, senderB;
// Phases run on from buffer to buffer. At 440 Hz, 512 samples hold about 4.69 periods, so starting
// again at zero would break the sine at each border and add other frequencies.
double phaseA = 0, phaseB = 0;
// sendTones gets no context and reads the output from here. It is set before that trigger is added
// and set to null after the trigger is removed.
ZemAudioOut sharedOut = nullptr;

// Makes one list of 512 samples and moves *phase on by 512 steps, so successive calls with the
// same phase give an unbroken tone.
ZemList_ZemAudioSamples tone(double *phase, double hertz, double amplitude)
{
    ZemAudioSamples s = ZemAudioSamples_alloc(512);
    s.samplesPerSecond = 48000;
    for (int i = 0; i < 512; ++i) {
        s.samples[i] = amplitude * std::sin(*phase);
        *phase += 2 * M_PI * hertz / 48000.0;
    }
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    ZemListAppendValue_ZemAudioSamples(list, s);  // one item: played on both channels
    return list;
}

// Sends two lists in one call. The addresses of senderA and senderB only tell the senders apart:
// under a single address these would not be two sources to mix.
void sendTones(double)
{
    ZemAudioOut_sendChannels(sharedOut, tone(&phaseA, 440, 0.3), &senderA);
    ZemAudioOut_sendChannels(sharedOut, tone(&phaseB, 660, 0.2), &senderB);
}

TEST_F(ZemAudioOnServer, TwoSendersAreHeardMixedOnTheMonitor)
{
    // The suite's own 440 Hz tone plays into the same sink and would be added to the 440 Hz
    // measured here. It is started again below for the other tests.
    server->stopTone();
    sharedOut = ZemAudioOut_getShared(ZemAudioOutputDevice_makeFromString("null"));
    ASSERT_NE(sharedOut, nullptr);
    ZemAudioIn in = ZemAudioIn_getShared(inputRequest("null"));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(static_cast<void *>(in), static_cast<void *>(sharedOut));
    ZemAudioOut_addTrigger(sharedOut, sendTones);
    {
        std::lock_guard<std::mutex> g(inputLock);
        firstChannel.clear();
    }
    ZemAudioIn_addTrigger(in, recordInput);
    // Both tones at full level on the monitor: the last second of four.
    bool enough = ZemAudioTest_waitFor([] { return recordedSamples() >= 4 * 48000; }, 40);
    // Both triggers are removed before the streams are released, and sharedOut becomes null last,
    // because sendTones reads it without a lock. The assertion on enough waits until this and the
    // restarted tone are done.
    ZemAudioIn_removeTrigger(in, recordInput);
    ZemAudioOut_removeTrigger(sharedOut, sendTones);
    ZemRelease(in);
    ZemRelease(sharedOut);
    sharedOut = nullptr;
    server->playTone(440, 3600, 0.5);
    ASSERT_TRUE(enough);

    // The quarter second (whole periods of both tones) where the 440 Hz tone is strongest
    // among the last two seconds: a short gap in the sound on a loaded machine is skipped.
    std::lock_guard<std::mutex> g(inputLock);
    // At 48000 samples per second this is 0.25 s: 110 periods of 440 Hz, 165 of 660 Hz and also
    // 138 of 552 Hz, the frequency that should be silent.
    const size_t window = 12000;
    std::vector<double> best;
    // Lower than any amplitude, so the first window is taken and best does not stay empty.
    double best440 = -1;
    // At least 192000 samples are present, so the unsigned subtraction of 96000 cannot wrap. The
    // start moves by 3000, which gives 29 windows, each sharing three quarters with the next.
    for (size_t start = firstChannel.size() - 2 * 48000; start + window <= firstChannel.size(); start += window / 4) {
        std::vector<double> w(firstChannel.begin() + static_cast<long>(start),
                              firstChannel.begin() + static_cast<long>(start + window));
        double a = ZemAudioMeasure_amplitudeAt(w, 48000, 440);
        if (a > best440)
            best440 = a, best = w;
    }
    double a440 = ZemAudioMeasure_amplitudeAt(best, 48000, 440), a660 = ZemAudioMeasure_amplitudeAt(best, 48000, 660),
           a552 = ZemAudioMeasure_amplitudeAt(best, 48000, 552);
    std::printf("mixed: 440 Hz %.4f, 660 Hz %.4f, 552 Hz %.4f, peak %.4f\n", a440, a660, a552,
                ZemAudioMeasure_peak(best));
    EXPECT_NEAR(a440, 0.3, 0.02);
    EXPECT_NEAR(a660, 0.2, 0.02);
    EXPECT_LT(a552, 0.01) << "nothing but the two tones";
    // One tone replacing the other would peak at 0.3 or 0.2. The sum can come near 0.3 + 0.2 =
    // 0.5, and since the two crests need not meet exactly, it may stay a little below.
    EXPECT_NEAR(ZemAudioMeasure_peak(best), 0.5, 0.05) << "summed, not replaced";
}

}  // namespace
