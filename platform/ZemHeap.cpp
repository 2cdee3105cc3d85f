/*
 * Keeps reference counts outside the values themselves, in a table from pointer to Entry, and
 * writes the process log. Registering inserts an entry with count 0, retain and release change the
 * count under the lock of the pointer's shard, and the release that reaches 0 erases the entry
 * before calling the destructor. Problems are noted under the shard lock but logged after it is
 * dropped, because a log handler may call back into the heap. The log has a separate recursive
 * mutex that covers the handler, its context and the output.
 */
#include "platform/ZemHeap.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Entry {
    ZemDeallocateFunction destructor;
    int count;
    bool singleton;
};

// The registry is sharded by pointer so that unrelated values do not contend.
// Lock order: a shard's mutex is never held while another shard's is taken, and never
// while a destructor or the log runs.
constexpr size_t shardCount = 64;

struct Shard {
    std::mutex mutex;
    std::unordered_map<const void *, Entry> entries;
};

std::array<Shard, shardCount> &shards()
{
    static auto *s = new std::array<Shard, shardCount>();  // immortal: outlives static destructors
    return *s;
}

// Allocated addresses share zero low bits, so using them directly would crowd a few shards. The
// multiplication spreads the differences upwards, and bits 32 to 37 of the product pick one of the
// 64 shards.
Shard &shardFor(const void *pointer)
{
    auto p = reinterpret_cast<uintptr_t>(pointer);
    p ^= p >> 17;
    p *= 0x9E3779B97F4A7C15ull;
    return shards()[(p >> 32) % shardCount];
}

// Changed just after the shard lock is released, so a concurrent reader may briefly see a value
// that trails the table.
std::atomic<size_t> liveCount{0};

std::recursive_mutex logMutex;  // recursive: a handler may log
ZemLogHandler logHandler = nullptr;
void *logHandlerContext = nullptr;

// For example "platform/ZemHeap.cpp" gives "ZemHeap.cpp"; a path without a slash is returned
// whole.
const char *baseName(const char *path)
{
    if (!path)
        return "";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

extern "C" {

void ZemRegisterF(const void *pointer, ZemDeallocateFunction destructor, const char *file, unsigned int line,
                  const char *function, const char *variable)
{
    if (!pointer)
        return;
    Shard &shard = shardFor(pointer);
    bool inserted;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        // When the pointer is already present, emplace changes nothing: the first destructor and
        // the current count stay.
        inserted = shard.entries.emplace(pointer, Entry{destructor, 0, false}).second;
    }
    if (inserted)
        ++liveCount;
    else
        ZemLog(file, line, function, "%s (%p) is already registered; ignoring the second registration",
               variable ? variable : "value", pointer);
}

void ZemRegisterSingletonF(const void *pointer, const char *file, unsigned int line, const char *function,
                           const char *variable)
{
    if (!pointer)
        return;
    Shard &shard = shardFor(pointer);
    bool inserted;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto [it, fresh] = shard.entries.emplace(pointer, Entry{nullptr, 0, true});
        // A value already registered the ordinary way becomes a singleton in place and keeps its
        // count. From then on ZemRelease does not erase it, so its destructor no longer runs.
        if (!fresh)
            it->second.singleton = true;
        inserted = fresh;
    }
    if (inserted)
        ++liveCount;
}

void ZemRetain(const void *pointer)
{
    if (!pointer)
        return;
    Shard &shard = shardFor(pointer);
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.entries.find(pointer);
        if (it != shard.entries.end()) {
            ++it->second.count;
            return;
        }
    }
    ZemLog(__FILE__, __LINE__, __func__, "Object %p was not registered (or was already freed); not retaining it",
           pointer);
}

void ZemRelease(const void *pointer)
{
    if (!pointer)
        return;
    Shard &shard = shardFor(pointer);
    ZemDeallocateFunction destructor = nullptr;
    bool known = false, free = false, underflow = false;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.entries.find(pointer);
        if (it != shard.entries.end()) {
            known = true;
            Entry &e = it->second;
            // The count of a singleton goes down but stops at 0, and surplus releases pass without
            // a log line.
            if (e.singleton) {
                if (e.count > 0)
                    --e.count;
            } else if (e.count <= 0) {
                underflow = true;
            } else if (--e.count == 0) {
                // The destructor is copied out first because erasing the entry invalidates e. With
                // the entry gone, ZemTryRetain fails for this value, and the address can be
                // registered again as soon as the destructor has freed it.
                destructor = e.destructor;
                shard.entries.erase(it);
                free = true;
            }
        }
    }
    if (!known) {
        ZemLog(__FILE__, __LINE__, __func__, "Object %p was not registered (or was already freed); not releasing it",
               pointer);
        return;
    }
    if (underflow) {
        ZemLog(__FILE__, __LINE__, __func__, "Object %p was released more times than it was retained", pointer);
        return;
    }
    if (free) {
        --liveCount;
        // Runs without the shard lock, since a destructor may release other values that fall in
        // the same shard. It may be null, in which case the value just leaves the table.
        if (destructor)
            destructor(const_cast<void *>(pointer));
    }
}

bool ZemTryRetain(const void *pointer)
{
    if (!pointer)
        return false;
    Shard &shard = shardFor(pointer);
    // The lookup and the increment share one lock, so the last release on another thread comes
    // either wholly before, and this returns false, or after, and the value survives.
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    if (it == shard.entries.end())
        return false;
    ++it->second.count;
    return true;
}

bool ZemHeap_isRegistered(const void *pointer)
{
    if (!pointer)
        return false;
    Shard &shard = shardFor(pointer);
    std::lock_guard<std::mutex> lock(shard.mutex);
    return shard.entries.count(pointer) != 0;
}

int ZemHeap_getReferenceCount(const void *pointer)
{
    if (!pointer)
        return -1;
    Shard &shard = shardFor(pointer);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.entries.find(pointer);
    // A snapshot: other threads may change the count as soon as the lock is dropped.
    return it == shard.entries.end() ? -1 : it->second.count;
}

size_t ZemHeap_getLiveCount(void)
{
    return liveCount.load();
}

void ZemLog(const char *file, unsigned int line, const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is formatted twice, first to measure it and then to fill a string of that size. The
    // first pass uses up its argument list, hence the copy.
    va_list copy;
    va_copy(copy, args);
    int length = format ? vsnprintf(nullptr, 0, format, copy) : 0;
    va_end(copy);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);

    // Held while the handler runs, so lines from different threads do not mix. It also makes
    // ZemLog_setHandler wait for a handler call in progress on another thread, after which the old
    // context is no longer used.
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    if (logHandler) {
        logHandler(file, line, function, message.c_str(), logHandlerContext);
        return;
    }
    fprintf(stderr, "%s:%u %s() %s\n", baseName(file), line, function ? function : "", message.c_str());
}

void ZemLog_backtrace(void)
{
    void *frames[64];
    int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    // Starts at 1 to leave out this function's own frame. The symbol strings live in a single
    // allocated block, so one free releases them all.
    for (int i = 1; i < count; ++i)
        ZemLog(__FILE__, __LINE__, __func__, "%d %s", i, symbols ? symbols[i] : "?");
    ::free(symbols);
}

void ZemLog_setHandler(ZemLogHandler handler, void *context)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex);
    logHandler = handler;
    logHandlerContext = context;
}

double ZemLogGetTime(void)
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double ZemLogGetElapsedTime(void)
{
    using namespace std::chrono;
    // Set on the first call, which therefore returns about zero. The steady clock does not jump
    // when the system time is changed.
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

bool ZemIsDebugEnabled(void)
{
    // Evaluated on the first call only, so later changes to the environment have no effect. "1"
    // and "00" turn it on, "0" and an empty value do not.
    static const bool enabled = [] {
        const char *v = getenv("ZEM_DEBUG");
        return v && *v && strcmp(v, "0") != 0;
    }();
    return enabled;
}

}  // extern "C"
