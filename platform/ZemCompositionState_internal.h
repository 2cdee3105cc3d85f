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

    // Null (after a log line) for an index beyond maxNodes. Inline for the chunks made
    // already: a chain asks for a lock at every node it passes.
    NodeLock *get(uint64_t nodeIndex)
    {
        if (nodeIndex < maxNodes) {
            if (NodeLock *chunk = chunks_[nodeIndex / chunkSize].load(std::memory_order_acquire))
                return &chunk[nodeIndex % chunkSize];
        }
        return getOrMake(nodeIndex);
    }

private:
    NodeLock *getOrMake(uint64_t nodeIndex);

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

// A list that keeps its first `N` items inside itself and moves to the heap only beyond
// them (keeping that room when cleared): an event's tables sit in its record's own cache
// lines, which the threads running the event's chains pass between them.
template <typename T, size_t N>
class InlineList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return onHeap_ ? heap_.data() : inline_; }
    T &operator[](size_t i) { return data()[i]; }
    T *begin() { return data(); }
    T *end() { return data() + size_; }
    void resize(size_t n, T value)
    {
        if (n <= N && !onHeap_) {
            for (size_t i = size_; i < n; ++i)
                inline_[i] = value;
        } else {
            moveToHeap();
            heap_.resize(n, value);
        }
        size_ = n;
    }
    void push_back(T value)
    {
        if (size_ < N && !onHeap_) {
            inline_[size_++] = value;
            return;
        }
        moveToHeap();
        heap_.push_back(value);
        ++size_;
    }
    void erase(size_t i)
    {
        T *items = data();
        for (size_t k = i + 1; k < size_; ++k)
            items[k - 1] = items[k];
        --size_;
        if (onHeap_)
            heap_.pop_back();
    }
    void clear()
    {
        size_ = 0;
        heap_.clear();
        onHeap_ = false;
    }

private:
    void moveToHeap()
    {
        if (onHeap_)
            return;
        heap_.assign(inline_, inline_ + size_);
        onHeap_ = true;
    }

    T inline_[N] = {};
    uint32_t size_ = 0;
    bool onHeap_ = false;
    std::vector<T> heap_;
};

struct EventRecord {
    uint64_t unended = 0;                  // chains Awaited or Scheduled
    uint64_t chainCount = 0;               // as the trigger worker's scheduling announced (0: unknown)
    InlineList<ChainStatus, 16> chains;    // by chain index
    InlineList<ParkedChain, 1> parked;     // in the order they were scheduled

    void reset()
    {
        chains.clear();
        parked.clear();
        unended = 0;
        chainCount = 0;
    }
};

// The records of the executing events. An event's record is made by the thread that
// starts the event and read and removed by the threads that end its chains, so each cache
// line it touches moves between cores once or twice per event: the first few events at a
// time have their records inside the scheduler itself, found through ids kept in the
// mutex's own cache line; more events at once go to an index whose nodes come from a pool,
// with records kept (with their tables' room) for the next events. Once a few events have
// run, an event allocates nothing.
struct alignas(64) Scheduler {
    static constexpr size_t nearCount = 3;
    static constexpr size_t sparesKept = 64;

    std::mutex mutex;
    uint64_t nearIds[nearCount] = {};  // the event of each near record; 0: free
    EventRecord near[nearCount];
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
    // The record of an event, or null when it has none. Under `mutex`.
    EventRecord *find(uint64_t eventId);
    // Removes an event's record (found by `find` or `recordOf`). Under `mutex`.
    void erase(uint64_t eventId, EventRecord &record);
    // How many events have a record. Under `mutex`.
    size_t size() const;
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

// The context of a state found by its identifier (a record filled in by hand). Null for a
// null state.
ZemCompositionContext *contextOfUnlinkedState(const ZemCompositionState *state);

// The context of a state, made on first use for its identifier. Null for a null state.
// Inline: every node lock and scheduling call asks for it.
inline ZemCompositionContext *contextOf(const ZemCompositionState *state)
{
    if (state && state->context)
        return state->context;
    return contextOfUnlinkedState(state);
}

// The context of a composition identifier, made on first use. Never null.
ZemCompositionContext *contextForIdentifier(const char *identifier);

// Removes an event from the executing set (the scheduler calls this when an event ends).
void finishExecutingEvent(ZemCompositionContext *context, uint64_t eventId);

}  // namespace zem::internal
