#include "platform/ZemNodeLocks.h"

#include <chrono>
#include <cinttypes>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ZemCompositionState_internal.h"
#include "platform/ZemHeap.h"

namespace zem::internal {

NodeLockTable::~NodeLockTable()
{
    for (auto &chunk : chunks_)
        delete[] chunk.load();
}

NodeLock *NodeLockTable::getOrMake(uint64_t nodeIndex)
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

// Freeing a node must not miss an event that has just started to wait for it: the freeing
// thread stores "free", then reads the count of waiters; the waiting thread counts itself,
// then reads the holder. Each side needs its store ordered before its load. Events free
// nodes far more often than they wait for one (a chain frees every node it passes), so the
// fence goes to the waiting side: after counting itself, a waiter has the kernel run a
// memory barrier on every thread of the process (membarrier), and a thread freeing a node
// needs no fence of its own. Where the kernel refuses, freeing uses an atomic exchange,
// which fences by itself.
bool fenceOnWaitingSide()
{
    static const bool registered =
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
}

// Orders the waiter's count before its next read of the holder, against every thread
// freeing the node at the same time. False when that could not be done.
bool fenceAllThreads()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// A waiter looks at the node again this often even without a wake-up: only a kernel that
// took the registration and then refused the barrier could leave a wake-up missed.
constexpr auto recheckEvery = std::chrono::milliseconds(100);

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
    const bool fenced = fenceOnWaitingSide();
    bool sure = !fenced || fenceAllThreads();
    if (!sure) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            ZemUserLog("The kernel refused a memory barrier; waits for nodes look again every %lld ms.",
                       static_cast<long long>(recheckEvery.count()));
    }
    const std::chrono::milliseconds slice = sure ? std::chrono::milliseconds(longWait) : recheckEvery;
    std::chrono::milliseconds waited{0};
    for (;;) {
        free = 0;
        if (node->holder.compare_exchange_strong(free, eventId))
            break;
        if (node->freed.wait_for(guard, slice, [node] { return node->holder.load() == 0; }))
            continue;
        waited += slice;
        if (waited >= longWait) {
            ZemUserLog("Event %" PRIu64 " has waited %lld s for node %" PRIu64 " of \"%s\", held by event %" PRIu64 ".",
                       eventId, static_cast<long long>(longWait.count()), nodeIndex, state->compositionIdentifier,
                       node->holder.load());
            waited = std::chrono::milliseconds(0);
        }
    }
    node->waiters.fetch_sub(1);
}

void unlock(NodeLock *node)
{
    if (fenceOnWaitingSide()) {
        // A plain store: the waiter's barrier orders it (see fenceOnWaitingSide); only the
        // compiler must keep the store before the read.
        node->holder.store(0, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        node->holder.exchange(0);
    }
    if (node->waiters.load(std::memory_order_relaxed) > 0) {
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
