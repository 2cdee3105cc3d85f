#include "platform/ZemNodeLocks.h"

#include <chrono>
#include <cinttypes>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

namespace zem::internal {

NodeLockTable::~NodeLockTable()
{
    for (auto &chunk : chunks_)
        delete[] chunk.load();
}

NodeLock *NodeLockTable::get(uint64_t nodeIndex)
{
    if (nodeIndex >= maxNodes) {
        ZemUserLog("Node index %" PRIu64 " is beyond the %" PRIu64 " nodes a composition can have.", nodeIndex,
                   maxNodes);
        return nullptr;
    }
    std::atomic<NodeLock *> &slot = chunks_[nodeIndex / chunkSize];
    NodeLock *chunk = slot.load(std::memory_order_acquire);
    if (!chunk) {
        auto *made = new NodeLock[chunkSize];
        if (slot.compare_exchange_strong(chunk, made, std::memory_order_acq_rel))
            chunk = made;
        else
            delete[] made;  // another thread made it first; `chunk` now holds theirs
    }
    return &chunk[nodeIndex % chunkSize];
}

}  // namespace zem::internal

namespace {

using zem::internal::NodeLock;

constexpr auto longWait = std::chrono::seconds(30);

NodeLock *lockOf(const ZemCompositionState *state, uint64_t nodeIndex)
{
    ZemCompositionContext *context = zem::internal::contextOf(state);
    if (!context) {
        ZemUserLog("No composition state: node %" PRIu64 " has no lock.", nodeIndex);
        return nullptr;
    }
    return context->locks.get(nodeIndex);
}

void lock(const ZemCompositionState *state, NodeLock *node, uint64_t nodeIndex, uint64_t eventId)
{
    uint64_t free = 0;
    if (node->holder.compare_exchange_strong(free, eventId))
        return;
    if (free == eventId)
        return;  // the holder asks again: it has the node already
    std::unique_lock guard(node->mutex);
    // Counted as waiting before each try, so that a holder freeing the node in between
    // sees the waiter and wakes it (the holder takes the mutex to notify).
    node->waiters.fetch_add(1);
    for (;;) {
        free = 0;
        if (node->holder.compare_exchange_strong(free, eventId))
            break;
        bool freed = node->freed.wait_for(guard, longWait, [node] { return node->holder.load() == 0; });
        if (!freed)
            ZemUserLog("Event %" PRIu64 " has waited %lld s for node %" PRIu64 " of \"%s\", held by event %" PRIu64 ".",
                       eventId, static_cast<long long>(longWait.count()), nodeIndex, state->compositionIdentifier,
                       node->holder.load());
    }
    node->waiters.fetch_sub(1);
}

void unlock(NodeLock *node)
{
    // An exchange rather than a store: as sequentially consistent as the store (a waiter
    // counted before its last try is seen below), without the full fence a compiler puts
    // after a sequentially consistent store.
    node->holder.exchange(0);
    if (node->waiters.load() > 0) {
        // Taking the mutex orders this notification after a waiter's check of the holder.
        {
            std::lock_guard guard(node->mutex);
        }
        node->freed.notify_all();
    }
}

}  // namespace

extern "C" {

void zemLockNode(const ZemCompositionState *state, uint64_t nodeIndex, uint64_t eventId)
{
    if (eventId == 0) {
        ZemUserLog("Event id 0 is not an event; node %" PRIu64 " is not locked.", nodeIndex);
        return;
    }
    if (NodeLock *node = lockOf(state, nodeIndex))
        lock(state, node, nodeIndex, eventId);
}

void zemLockNodes(const ZemCompositionState *state, const uint64_t *nodeIndices, uint64_t count, uint64_t eventId)
{
    if (count > 0 && !nodeIndices) {
        ZemUserLog("No array of node indices.");
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        // Only ascending sets are free of deadlock; say so where one is not.
        if (i > 0 && nodeIndices[i] <= nodeIndices[i - 1] && ZemIsDebugEnabled())
            ZemUserLog("Event %" PRIu64 " takes node %" PRIu64 " after node %" PRIu64 ": the set is not ascending.",
                       eventId, nodeIndices[i], nodeIndices[i - 1]);
        zemLockNode(state, nodeIndices[i], eventId);
    }
}

void zemUnlockNode(const ZemCompositionState *state, uint64_t nodeIndex)
{
    if (NodeLock *node = lockOf(state, nodeIndex))
        unlock(node);
}

void zemUnlockNodes(const ZemCompositionState *state, const uint64_t *nodeIndices, uint64_t count)
{
    if (count > 0 && !nodeIndices) {
        ZemUserLog("No array of node indices.");
        return;
    }
    for (uint64_t i = 0; i < count; ++i)
        zemUnlockNode(state, nodeIndices[i]);
}

uint64_t zemGetNodeLockHolder(const ZemCompositionState *state, uint64_t nodeIndex)
{
    NodeLock *node = lockOf(state, nodeIndex);
    return node ? node->holder.load() : 0;
}

}  // extern "C"
