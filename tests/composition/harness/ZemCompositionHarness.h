/**
 * Test harness of the composition: an in-process telemetry sink (it stands in for the
 * runtime state's telemetry calls in the composition's tests only), the pause flag, the
 * set of listened ports, and the composition's start and stop as the runtime drives them.
 */
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zem::test {

enum class Kind { Started, Finished, InputUpdated, OutputUpdated, PublishedOutputUpdated, EventFinished, EventDropped };

struct Record {
    Kind kind;
    std::string id;  ///< node identifier, port identifier or published name ("" for events)
    uint64_t eventId = 0;
    bool event = false;
    bool data = false;
    bool hasSummary = false;
    std::string summary;
};

/// Everything sent since the last clear, in the order it was sent.
std::vector<Record> telemetry();
void clearTelemetry();
/// Waits (up to `seconds`) until `count` EventFinished records have been sent since the last
/// clear; answers whether they were.
bool waitForFinished(size_t count, double seconds = 120);
/// The ports whose data someone listens for (zemShouldSendPortDataTelemetry).
void setListenedPorts(const std::set<std::string> &ports);
void setPaused(bool paused);

/// Waits (up to `seconds`) until the heap holds `count` live values again: a worker's last
/// release of its context may follow the end of its last chain. Answers the count then.
size_t waitForLiveCount(size_t count, double seconds = 30);

/// Set-up, instance init and trigger start; and the reverse. The first start points the
/// process at no audio server unless the test has chosen one (PULSE_SERVER set).
void startComposition();
void stopComposition();

std::string describe(const Record &record);

}  // namespace zem::test
