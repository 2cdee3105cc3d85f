// The composition tests' telemetry sink: these definitions take the place of the runtime
// state's telemetry calls in the test executables that link this harness.

#include "ZemCompositionHarness.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "composition/ZemComposition.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

#include <thread>

namespace zem::test {
namespace {

// One lock guards all the state below, because telemetry can arrive from worker threads while the
// test thread reads, clears or waits. It is not recursive, so a function that holds it must not
// call add() or another function that locks it.
std::mutex mutex;
std::condition_variable changed;
std::vector<Record> records;
// Kept beside the records so that the wait predicate need not scan them; clearTelemetry() resets
// both under one lock, which keeps them in step.
size_t finishedCount = 0;
std::set<std::string> listened;
bool paused = false;

void add(Record record)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (record.kind == Kind::EventFinished)
        ++finishedCount;
    records.push_back(std::move(record));
    changed.notify_all();
}

// Copies both texts, so the record stays valid once the caller's pointers are gone. A null id
// becomes "", while hasSummary keeps a null summary distinct from an empty one.
Record make(Kind kind, const char *id, bool event, bool data, const char *summary)
{
    Record record{kind, id ? id : ""};
    record.event = event;
    record.data = data;
    record.hasSummary = summary != nullptr;
    if (summary)
        record.summary = summary;
    return record;
}

}  // namespace

// Returns a copy taken under the lock, so a test can walk it while further records arrive.
std::vector<Record> telemetry()
{
    std::lock_guard<std::mutex> lock(mutex);
    return records;
}

void clearTelemetry()
{
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
    finishedCount = 0;
}

// The predicate is tested before sleeping, so a count already reached returns at once, and surplus
// finishes also satisfy it. An event still running when telemetry is cleared counts towards the
// next wait.
bool waitForFinished(size_t count, double seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finishedCount >= count; });
}

void setListenedPorts(const std::set<std::string> &ports)
{
    std::lock_guard<std::mutex> lock(mutex);
    listened = ports;
}

void setPaused(bool value)
{
    std::lock_guard<std::mutex> lock(mutex);
    paused = value;
}

size_t waitForLiveCount(size_t count, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ZemHeap_getLiveCount() != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ZemHeap_getLiveCount();
}

void startComposition()
{
    // The audio receive node opens no device of the machine's: without a server of the
    // test's own (its address in PULSE_SERVER), the process is pointed at none.
    static std::once_flag audio;
    // Decided once per process: changing PULSE_SERVER after the first start has no effect here.
    std::call_once(audio, [] {
        if (!std::getenv("PULSE_SERVER"))
            ZemAudioServer_useNone();
    });
    zemSetup();
    zemInstanceInit();
    zemInstanceTriggerStart();
}

void stopComposition()
{
    zemInstanceTriggerStop();
    zemInstanceFini();
    zemCleanup();
}

std::string describe(const Record &r)
{
    // Indexed by the numeric value of Kind, so the order must match the enum. An input update of
    // Multiply:values with data alone gives "In(Multiply:values,-,data,-)"; an event's number is
    // left out, giving "EventFinished()".
    static const char *const names[] = {"Started", "Finished", "In", "Out", "Published", "EventFinished", "Dropped"};
    std::string text = std::string(names[static_cast<int>(r.kind)]) + "(" + r.id;
    if (r.kind == Kind::InputUpdated || r.kind == Kind::OutputUpdated || r.kind == Kind::PublishedOutputUpdated)
        text += std::string(r.event ? ",event" : ",-") + (r.data ? ",data" : ",-") + (r.hasSummary ? ",summary" : ",-");
    return text + ")";
}

}  // namespace zem::test

using namespace zem::test;

extern "C" {

bool zemIsPaused(void *)
{
    std::lock_guard<std::mutex> lock(mutex);
    return paused;
}

void zemSendNodeExecutionStarted(void *, const char *node)
{
    add(make(Kind::Started, node, false, false, nullptr));
}
void zemSendNodeExecutionFinished(void *, const char *node)
{
    add(make(Kind::Finished, node, false, false, nullptr));
}

void zemSendInputPortsUpdated(void *, const char *port, bool receivedEvent, bool receivedData, const char *summary)
{
    add(make(Kind::InputUpdated, port, receivedEvent, receivedData, summary));
}

void zemSendOutputPortsUpdated(void *, const char *port, bool sentEvent, bool sentData, const char *summary)
{
    add(make(Kind::OutputUpdated, port, sentEvent, sentData, summary));
}

void zemSendPublishedOutputPortsUpdated(void *, const char *name, bool sentData, char *summary)
{
    // make() copies the summary into the record, which is why the text can be freed straight
    // after.
    add(make(Kind::PublishedOutputUpdated, name, false, sentData, summary));
    std::free(summary);  // the summary belongs to the runtime from the call on
}

void zemSendEventFinished(void *, uint64_t eventId)
{
    Record record{Kind::EventFinished, ""};
    record.eventId = eventId;
    add(record);
}

void zemSendEventDropped(void *, const char *port)
{
    add(make(Kind::EventDropped, port, false, false, nullptr));
}

bool zemShouldSendPortDataTelemetry(void *, const char *port)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The null test comes first because count() would otherwise build a std::string from a null
    // pointer.
    return port && listened.count(port) != 0;
}
}
