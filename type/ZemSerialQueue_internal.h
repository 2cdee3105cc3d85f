/**
 * A private serial dispatch queue that runs C++ callables synchronously: the guard of the
 * trigger-set and keyed-pool templates. C++ only; included by those header templates.
 */
#pragma once

#include <utility>

#include "platform/ZemDispatch.h"

namespace zem::internal {

class SerialQueue {
public:
    explicit SerialQueue(const char *label) : queue(ZemDispatchQueue_create(label, ZemDispatchQueueAttribute_Serial)) {}
    ~SerialQueue() { ZemDispatchQueue_release(queue); }
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    /// Runs `work` on the queue and returns after it has run, on the calling thread (so
    /// triggers run on the firing thread). Work items of one queue run one at a time, in the
    /// order they reach it; called from one of its own work items, `work` runs at once.
    template <typename Work>
    void sync(Work &&work)
    {
        ZemDispatch_sync(queue, &work,
                         [](void *context) { (*static_cast<std::remove_reference_t<Work> *>(context))(); });
    }

    const char *label() const { return ZemDispatchQueue_getLabel(queue); }

private:
    ZemDispatchQueue queue;
};

}  // namespace zem::internal
