/**
 * A thread-safe set of trigger functions of one value type, fired with a value: the way a
 * library that owns an event source (an audio stream, a device list, a window's drags)
 * hands each event to every node instance that registered for it. C++ only (a header
 * template; every instantiation is compiled into the library that uses it).
 *
 * Every member runs synchronously on the set's own serial queue (labelled "ZemTriggerSet"),
 * so adding, removing, counting and firing never overlap and each caller returns only when
 * its change or its firing is complete. In particular, once `removeTrigger` returns, a
 * firing that was under way has finished and the set never calls that function again.
 *
 * Triggers run on the firing thread while the set is held: they must return promptly and
 * must not wait for a thread that is calling into the same set. A trigger may add or remove
 * triggers of its own set (the change takes effect at once: a trigger removed during a
 * firing is not called later in it).
 *
 * The set does not own the values it fires: a record is copied into each call, a pointer
 * (a list) is passed on unchanged, neither retained nor released.
 */
#pragma once

#ifdef __cplusplus

#include <cstdint>
#include <set>
#include <utility>

#include "type/ZemSerialQueue_internal.h"

template <typename T, typename C = void *>
class ZemTriggerSet {
public:
    typedef void (*Trigger)(T);
    typedef void (*ContextTrigger)(T, C);

    ZemTriggerSet() : queue("ZemTriggerSet") {}
    ZemTriggerSet(const ZemTriggerSet &) = delete;
    ZemTriggerSet &operator=(const ZemTriggerSet &) = delete;

    /// Adds `trigger`; a function already present stays once.
    void addTrigger(Trigger trigger)
    {
        queue.sync([&] { triggers.insert(trigger); });
    }

    /// Removes `trigger` and every (function, context) pair of it; an absent function changes
    /// nothing. Waits for a firing in progress.
    void removeTrigger(Trigger trigger)
    {
        queue.sync([&] {
            triggers.erase(trigger);
            for (auto it = contextTriggers.begin(); it != contextTriggers.end();)
                it = sameFunction(it->first, trigger) ? contextTriggers.erase(it) : std::next(it);
        });
    }

    /// Calls every trigger with `value`, in ascending order of function address, and returns
    /// when the last has returned. The (function, context) pairs are not called.
    void fire(T value)
    {
        queue.sync([&] {
            // Step by "the next function after the one just called" rather than by a held
            // iterator, so that a trigger that edits the set cannot leave the walk dangling.
            for (auto it = triggers.begin(); it != triggers.end();) {
                Trigger trigger = *it;
                trigger(value);
                it = triggers.upper_bound(trigger);
            }
        });
    }

    /// The number of triggers plus the number of (function, context) pairs.
    int32_t size()
    {
        int32_t count = 0;
        queue.sync([&] { count = (int32_t)(triggers.size() + contextTriggers.size()); });
        return count;
    }

private:
    static bool sameFunction(ContextTrigger a, Trigger b)
    {
        return reinterpret_cast<uintptr_t>(a) == reinterpret_cast<uintptr_t>(b);
    }

    // Declared before the queue so that the queue goes first when the set is destroyed.
    std::set<Trigger> triggers;
    std::set<std::pair<ContextTrigger, C>> contextTriggers;
    zem::internal::SerialQueue queue;
};

#endif
