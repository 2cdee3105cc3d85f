/**
 * A private serial dispatch queue that runs C++ callables synchronously: the guard of the
 * trigger-set and keyed-pool templates. C++ only; included by those header templates.
 */
#pragma once

#include <mutex>
#include <utility>

#include "platform/ZemDispatch.h"

namespace zem::internal {

class SerialQueue {
public:
    explicit SerialQueue(const char *label) : queue(ZemDispatchQueue_create(label, ZemDispatchQueueAttribute_Serial)) {}
    ~SerialQueue() { ZemDispatchQueue_release(queue); }
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    /// Runs `work` on the queue and returns after it has run. Work items of one queue run one
    /// at a time, in the order they reach it; called from one of its own work items, `work`
    /// runs at once on the calling thread.
    template <typename Work>
    void sync(Work &&work)
    {
        // Callers are admitted one at a time, so the queue is idle whenever a caller reaches
        // it and the work runs on the caller's own thread (triggers run on the firing
        // thread). The lock is recursive because a work item may call back into its own
        // queue, which then runs the nested item at once.
        std::lock_guard<std::recursive_mutex> admitted(admission);
        ZemDispatch_sync(queue, &work, [](void *context) { (*static_cast<std::remove_reference_t<Work> *>(context))(); });
    }

    const char *label() const { return ZemDispatchQueue_getLabel(queue); }

private:
    std::recursive_mutex admission;
    ZemDispatchQueue queue;
};

}  // namespace zem::internal
