// The composition context: everything the runtime services keep per composition.
// Shared by the platform modules behind ZemRuntimeServices.h; not a public interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <memory_resource>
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

// The set's nodes come from a pool kept for the composition's life, so that an event's
// entry and removal allocate nothing once the set has reached its usual size.
struct ExecutingEvents {
    std::mutex mutex;
    std::pmr::unsynchronized_pool_resource memory;  // used under `mutex` only
    std::pmr::unordered_set<uint64_t> ids{&memory};
};

// ---- scheduler ----

struct ParkedChain {
    uint64_t chainIndex;
    uint64_t *upstream;  // the scheduling caller's malloc'ed list, owned from then on
    uint64_t upstreamCount;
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

// Records of ended events are kept (with their tables' room) for the next events, and the
// index's nodes come from a pool, so that an event allocates nothing once a few have run.
struct Scheduler {
    static constexpr size_t sparesKept = 64;

    std::mutex mutex;
    std::pmr::unsynchronized_pool_resource memory;  // used under `mutex` only
    std::pmr::unordered_map<uint64_t, EventRecord *> events{&memory};
    std::vector<EventRecord *> spares;
    ZemDispatchGroup triggerWorkers = nullptr;

    Scheduler() { spares.reserve(sparesKept); }
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;
    ~Scheduler();

    // The record of an event, made (or taken from the spares) when it has none. Under `mutex`.
    EventRecord &recordOf(uint64_t eventId);
    // Removes an event's record, keeping it as a spare. Under `mutex`.
    void erase(std::pmr::unordered_map<uint64_t, EventRecord *>::iterator found);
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
