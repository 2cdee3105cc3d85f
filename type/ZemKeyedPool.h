/**
 * A thread-safe map from a key to a shared instance, made on first request by the pool's
 * make function: the way node instances share one expensive object per key (one open audio
 * device per device id). C++ only (a header template).
 *
 * Every member runs synchronously on the pool's own serial queue, labelled with the pool's
 * name. The make function runs on that queue, so two requests for absent keys are made one
 * after the other and a second request for a key gets the first result without a second
 * make; it must not call the same pool. The pool stores whatever the make function returns,
 * null included: a key whose make returned null answers null until it is removed.
 *
 * The pool counts no references and never frees an instance. An instance that is a value
 * registered with the reference-counting heap takes itself out of the pool when it is
 * destroyed (`removeSharedInstance(key, this)`); the pool never hands out such an instance
 * once its last reference has gone and it is being destroyed: that entry counts as absent
 * and a new instance is made. Any other instance (a plain value, or a pointer that was not
 * a heap value when the make function answered it) stays its key's until it is removed,
 * and the make function is never called for that key again meanwhile. Use
 * `retainSharedInstance` to take a reference in the same step as the look-up: between
 * `getSharedInstance` returning and the caller's own retain, another thread's last release
 * could still destroy the instance.
 */
#pragma once

#ifdef __cplusplus

#include <map>
#include <string>
#include <type_traits>

#include "platform/ZemHeap.h"
#include "type/ZemSerialQueue_internal.h"

template <typename K, typename V>
class ZemKeyedPool {
public:
    typedef V (*MakeFunction)(K);

    /// `name` is copied; it labels the pool's queue.
    ZemKeyedPool(const char *name, MakeFunction make) : name(name ? name : ""), make(make), queue(this->name.c_str()) {}
    ZemKeyedPool(const ZemKeyedPool &) = delete;
    ZemKeyedPool &operator=(const ZemKeyedPool &) = delete;

    /// The instance stored under `key`, made by the make function when there is none.
    /// Lends it: no reference is taken.
    V getSharedInstance(K key)
    {
        V instance{};
        queue.sync([&] { instance = findOrMake(key); });
        return instance;
    }

    /// For heap instances: the instance stored under `key` (made when there is none) with one
    /// new reference taken for the caller in the same step, which the caller gives back with
    /// `ZemRelease`. Null when the make function answers null; an instance that is not a heap
    /// value is answered as it is, with no reference taken.
    V retainSharedInstance(K key)
    {
        static_assert(std::is_pointer_v<V>, "only heap instances can be retained");
        V instance{};
        queue.sync([&] {
            auto it = instances.find(key);
            if (it != instances.end()) {
                // An instance that is not a heap value has no reference to take.
                if (!it->second.isHeapValue || ZemTryRetain(it->second.instance)) {
                    instance = it->second.instance;
                    return;
                }
                // Its last reference went meanwhile: it is being destroyed and removes itself.
                instances.erase(it);
            }
            const Entry &made = store(key, make(key));
            instance = made.instance;
            if (made.isHeapValue)
                ZemRetain(instance);
        });
        return instance;
    }

    /// Erases `key` when present; the instance is neither freed nor released.
    void removeSharedInstance(K key)
    {
        queue.sync([&] { instances.erase(key); });
    }

    /// Erases `key` only while it still holds `instance`: what a dying instance calls, so
    /// that it never takes out a successor that was made for the same key meanwhile.
    void removeSharedInstance(K key, V instance)
    {
        queue.sync([&] {
            auto it = instances.find(key);
            if (it != instances.end() && it->second.instance == instance)
                instances.erase(it);
        });
    }

    const char *getName() const { return name.c_str(); }

private:
    /// A stored instance, and whether it was a heap value when it was stored: only such an
    /// instance can later be found dying, a pointer that never was one stays valid.
    struct Entry {
        V instance;
        bool isHeapValue;
    };

    /// On the queue: stores `instance` under `key` and answers the entry.
    const Entry &store(const K &key, V instance)
    {
        bool isHeapValue = false;
        if constexpr (std::is_pointer_v<V>)
            isHeapValue = instance && ZemHeap_isRegistered(instance);
        return instances.insert_or_assign(key, Entry{instance, isHeapValue}).first->second;
    }

    /// On the queue: the live stored instance, or a new one from the make function.
    V findOrMake(const K &key)
    {
        auto it = instances.find(key);
        if (it != instances.end()) {
            if constexpr (std::is_pointer_v<V>) {
                // A heap instance that has left the heap is being destroyed and will remove
                // itself; it must not be handed out again.
                if (it->second.isHeapValue && !ZemHeap_isRegistered(it->second.instance)) {
                    instances.erase(it);
                    it = instances.end();
                }
            }
            if (it != instances.end())
                return it->second.instance;
        }
        return store(key, make(key)).instance;
    }

    std::string name;
    MakeFunction make;
    std::map<K, Entry> instances;
    zem::internal::SerialQueue queue;
};

#endif
