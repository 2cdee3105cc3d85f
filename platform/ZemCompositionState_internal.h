// The composition context: everything the runtime services keep per composition.
// Shared by the platform modules behind ZemRuntimeServices.h; not a public interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ZemCompositionState.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemNodeContext.h"

namespace zem::internal {

// ---- node locks ----

// Taken and freed with one atomic operation when nobody waits; the mutex and condition
// are only for events that wait for the node.
struct NodeLock {
    std::mutex mutex;
    std::condition_variable freed;
    std::atomic<uint64_t> holder{0};  // event id, 0 when free
    std::atomic<int> waiters{0};      // changed only with the mutex held
};

// Locks are made on first use, in chunks that never move or go away, so that a lock is
// found without taking any table-wide mutex.
class NodeLockTable {
public:
    static constexpr uint64_t chunkSize = 64;
    static constexpr uint64_t chunkCount = 1024;
    static constexpr uint64_t maxNodes = chunkSize * chunkCount;

    NodeLockTable() = default;
    NodeLockTable(const NodeLockTable &) = delete;
    NodeLockTable &operator=(const NodeLockTable &) = delete;
    ~NodeLockTable();

    // Null (after a log line) for an index beyond maxNodes.
    NodeLock *get(uint64_t nodeIndex);

private:
    std::atomic<NodeLock *> chunks_[chunkCount] = {};
};

// ---- executing events ----

struct ExecutingEvents {
    std::mutex mutex;
    std::unordered_set<uint64_t> ids;
};

// ---- scheduler ----

struct ParkedChain {
    uint64_t chainIndex;
    std::vector<uint64_t> upstream;
    ZemDispatchQueue queue;
    void *context;
    ZemDispatchFunction worker;
};

enum class ChainStatus : uint8_t { Unknown, Awaited, Scheduled, Ended };

struct EventRecord {
    std::vector<ChainStatus> chains;  // by chain index
    std::vector<ParkedChain> parked;  // in the order they were scheduled
    uint64_t unended = 0;             // chains Awaited or Scheduled
    uint64_t chainCount = 0;          // as the trigger worker's scheduling announced (0: unknown)
};

struct Scheduler {
    std::mutex mutex;
    std::unordered_map<uint64_t, EventRecord> events;
    ZemDispatchGroup triggerWorkers = nullptr;
};

// ---- graph ----

struct PortMetadata {
    std::string identifier;
    std::string name;
    uint64_t typeIndex;
    std::string initialValue;
};

struct NodeMetadata {
    std::string identifier;
    ZemCreateContextForNodeFunction createContextForNode;
    ZemSetPortValueFunction setPortValue;
    ZemGetPortValueFunction getPortValue;
    ZemFireTriggerPortEventFunction fireTriggerPortEvent;
    ZemReleasePortDataFunction releasePortData;
    std::vector<PortMetadata> ports;
};

struct PortLocation {
    uint64_t nodeIndex;
    uint64_t portIndex;
    uint64_t typeIndex;
};

struct Graph {
    std::vector<NodeMetadata> nodes;
    std::unordered_map<std::string, PortLocation> ports;
    std::vector<ZemNodeContext *> contexts;  // empty until init
    bool initialised = false;
};

}  // namespace zem::internal

struct ZemCompositionContextImpl {
    uint64_t uniqueIdentifier;
    std::string identifier;
    zem::internal::NodeLockTable locks;
    zem::internal::ExecutingEvents executing;
    zem::internal::Scheduler scheduler;
    zem::internal::Graph graph;
};

namespace zem::internal {

// The context of a state, made on first use for its identifier. Null for a null state.
ZemCompositionContext *contextOf(const ZemCompositionState *state);

// The context of a composition identifier, made on first use. Never null.
ZemCompositionContext *contextForIdentifier(const char *identifier);

// Removes an event from the executing set (the scheduler calls this when an event ends).
void finishExecutingEvent(ZemCompositionContext *context, uint64_t eventId);

}  // namespace zem::internal
