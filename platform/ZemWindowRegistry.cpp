/*
 * Keeps a mutex-guarded map from window address to a copy of its functions; an address is only a
 * lookup key until found there, and only then is it retained or handed to a callback.
 */
#include "platform/ZemWindowRegistry.h"

#include <mutex>
#include <unordered_map>

#include "platform/ZemHeap.h"

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, ZemWindowRegistryFunctions> windows;
};

/// Never destroyed: windows may unregister while the process ends.
Registry &registry()
{
    static auto *r = new Registry;
    return *r;
}

}  // namespace

extern "C" {

void ZemWindowRegistry_add(void *window, const ZemWindowRegistryFunctions *functions)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> g(registry().lock);
    // Without functions the window still counts as live; it just has no title to give.
    registry().windows[window] = functions ? *functions : ZemWindowRegistryFunctions{};
}

void ZemWindowRegistry_remove(void *window)
{
    std::lock_guard<std::mutex> g(registry().lock);
    registry().windows.erase(window);
}

bool ZemWindowRegistry_isLive(const void *window)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> g(registry().lock);
    return registry().windows.count(window) != 0;
}

bool ZemWindowRegistry_tryRetain(const void *window)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> g(registry().lock);
    // One lock spans lookup and retain, so ZemWindowRegistry_remove cannot complete between them.
    return registry().windows.count(window) != 0 && ZemTryRetain(window);
}

char *ZemWindowRegistry_copyTitle(void *window)
{
    ZemWindowRegistryFunctions functions{};
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto it = registry().windows.find(window);
        if (it == registry().windows.end())
            return nullptr;
        functions = it->second;
    }
    // Called with the lock released: the mutex is not recursive, so a callback that used the
    // registry would deadlock.
    return functions.copyTitle ? functions.copyTitle(window) : nullptr;
}
}
