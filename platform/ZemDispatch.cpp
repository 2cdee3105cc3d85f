#include "platform/ZemDispatch.h"

#include "platform/ZemHeap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

// Lock order, outermost first: timer-state mutex, timer-thread mutex, queue mutex, pool mutex.
// No lock of this file is held while a work item runs.

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nowNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// The clock's time points hold nanoseconds in an int64_t: a deadline from this one on (292
// years of uptime) cannot be one of them, and means forever, as ZEM_DISPATCH_TIME_FOREVER
// does. Every wait and every firing goes through `isForever` before it converts a deadline,
// so that no deadline wraps into the past (where a wait would end at once and the timer
// thread would spin on an item forever due).
constexpr ZemDispatchTime firstUnrepresentable = ZemDispatchTime(std::numeric_limits<int64_t>::max());

bool isForever(ZemDispatchTime t)
{
    return t >= firstUnrepresentable;
}

// A time point for a deadline that is not forever (one that is becomes the latest point).
Clock::time_point toTimePoint(ZemDispatchTime t)
{
    if (isForever(t))
        return Clock::time_point::max();
    return Clock::time_point(std::chrono::nanoseconds(int64_t(t)));
}

// `seconds` (> 0) as nanoseconds, clamped to `firstUnrepresentable` (1e300 s, infinity).
uint64_t clampedNanoseconds(double seconds)
{
    const double nanoseconds = seconds * 1e9;
    return nanoseconds >= double(firstUnrepresentable) ? firstUnrepresentable : uint64_t(nanoseconds);
}

// `t + step`, or forever when that is past the representable range.
ZemDispatchTime later(ZemDispatchTime t, uint64_t step)
{
    if (isForever(t) || step >= firstUnrepresentable - t)
        return ZEM_DISPATCH_TIME_FOREVER;
    return t + step;
}

// The thread that ran the library's static initialisers: the process's main thread.
const std::thread::id mainThreadId = std::this_thread::get_id();

struct WorkItem {
    void *context;
    ZemDispatchFunction work;
};

// A first-in first-out queue on one ring of slots that only grows: once it has held as many
// items as it usually does, queueing and taking allocate nothing.
template <typename T>
class Fifo {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T &front() { return slots_[head_]; }
    void push_back(T item)
    {
        if (count_ == slots_.size())
            grow();
        slots_[(head_ + count_) % slots_.size()] = std::move(item);
        ++count_;
    }
    void pop_front()
    {
        slots_[head_] = T();
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }

private:
    void grow()
    {
        std::vector<T> larger(std::max<size_t>(16, slots_.size() * 2));
        for (size_t i = 0; i < count_; ++i)
            larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<T> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// ---- the elastic pool behind the global queue and every serial queue ----
//
// A new worker thread starts whenever an item is queued and no worker can be claimed for
// it, so work items that block (on node locks, on the GL context, on each other) never
// starve the items that would unblock them. A worker that runs out of work spins for a
// moment before it sleeps, so that work arriving back to back (an event's next chain, the
// next audio buffer) is taken without a wake-up; idle workers leave after a while.
//
// The spinning worker holds out a mailbox: an item submitted while nothing else is queued
// goes straight into it, without the pool's mutex, so that handing it over moves one
// cache line from the submitter's core to the worker's (the pool's own lines stay with the
// worker). Only the worker that finished last spins; its cache holds what the next item
// most likely touches (a chain's node locks), and items alternating between two spinners
// would move all of that from core to core each time.
//
// Why a queued item always gets a worker. A worker is *claimed* when it has been told to
// come for the queue and is bound to take the pool's mutex and look at the queue before it
// does anything else: a thread started for an item, a sleeper woken for one (it takes a
// wake token), a spinner whose mailbox a submit turned from Open to Claimed. `claims`
// counts the claimed workers not yet arrived, and whenever the mutex is free
//
//     claims >= items.size()
//
// because every change of either is made under the mutex and keeps it:
// - a submit queues one item and, if `claims` would fall short, claims one worker more
//   (the spinner, else a sleeper, else a new thread);
// - a claimed worker that arrives drops its claim and takes one item if there is one;
// - any other worker (one that has just finished an item) may take an item, lowering only
//   `items.size()`.
// So while an item is queued a claimed worker is on its way, and it takes an item when it
// arrives: every queued item is taken, whatever the interleaving. Nothing counts a worker
// as available before it has been claimed, and a claim is never taken back; a worker that
// finds the queue emptied by others simply goes idle again.
//
// A spinner's mailbox leaves Open by one compare-and-swap only, so exactly one of three
// things ends a spin: a submitter hands it an item (Open -> Filling -> Full; the item is
// that worker's alone and never in the queue), a submit claims it for the queue (Open ->
// Claimed, under the mutex) or the worker gives the spin up (Open -> Closed). A spinner
// handed an item was never counted in `claims`, and a claimed one is never handed an item.
//
// Worked example (the interleaving that once stranded an item): W spins, S sleeps. A first
// submit hands item C to W through the mailbox. A second submit queues A: `claims` is 0 and
// W's mailbox is no longer Open, so it claims S (a wake token). A third queues B: `claims`
// is 1 with 2 items queued, no spinner is Open and no sleeper is left, so it starts a
// thread. W runs C, S takes A, the new thread takes B.

// The item the work item running on this thread left to run after it (see
// ZemDispatch_asyncContinuation), and whether the running item may leave one.
thread_local WorkItem continuation{nullptr, nullptr};
thread_local bool continuationAllowed = false;
// Set when the last item came from a submitter on this worker's own core.
thread_local bool sleepAtOnce = false;

// One worker's mailbox, on a cache line of its own. Mailboxes are never freed (a submitter
// may still hold the address of one whose worker has left): a leaving worker's goes back to
// the pool for the next worker.
struct alignas(64) Mailbox {
    enum State : int { Closed, Open, Filling, Full, Claimed };
    std::atomic<int> state{Closed};
    WorkItem item{nullptr, nullptr};  // written by the submitter that moved it Open -> Filling
    int submitterCpu = -1;            // likewise: the core it ran on
    Mailbox *nextFree = nullptr;      // under the pool's mutex
};

class Pool {
public:
    void submit(WorkItem item)
    {
        // Nothing queued and a worker spinning with its mailbox open: hand the item over.
        if (queued.load(std::memory_order_acquire) == 0) {
            if (Mailbox *box = spinner.load(std::memory_order_acquire)) {
                int open = Mailbox::Open;
                if (box->state.compare_exchange_strong(open, Mailbox::Filling, std::memory_order_acquire)) {
                    box->item = item;
                    box->submitterCpu = sched_getcpu();
                    box->state.store(Mailbox::Full, std::memory_order_release);
                    return;
                }
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        items.push_back(item);
        queued.store(items.size(), std::memory_order_release);
        if (claims >= items.size())
            return;  // a claimed worker not yet arrived will take it
        ++claims;
        // Claim the cheapest worker: the spinner (no wake-up), else a sleeper, else a new one.
        if (Mailbox *box = spinner.load(std::memory_order_relaxed)) {
            int open = Mailbox::Open;
            if (box->state.compare_exchange_strong(open, Mailbox::Claimed, std::memory_order_acq_rel))
                return;
        }
        if (sleepers > 0) {
            --sleepers;
            ++wakeTokens;
            lock.unlock();
            condition.notify_one();
            return;
        }
        ++threads;
        lock.unlock();
        std::thread([this] { run(); }).detach();
    }

    // Runs the item the last work item left behind, and the one that leaves, and so on.
    static void runContinuations()
    {
        while (continuation.work) {
            WorkItem next = continuation;
            continuation = {nullptr, nullptr};
            continuationAllowed = true;
            next.work(next.context);
            continuationAllowed = false;
        }
    }

private:
    enum class SpinEnd { Handed, Claimed, GaveUp };

    static void runItem(WorkItem item)
    {
        continuationAllowed = true;
        item.work(item.context);
        continuationAllowed = false;
        runContinuations();
    }

    // A worker's life: it starts claimed (a submit started it for an item).
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        Mailbox *box = freeMailboxes;
        if (box)
            freeMailboxes = box->nextFree;
        else
            box = new Mailbox;
        bool claimed = true;
        bool woken = false;  // claimed from sleep
        for (;;) {
            // Here the mutex is held and this worker runs nothing.
            if (claimed) {
                --claims;
                claimed = false;
            }
            if (!items.empty()) {
                WorkItem item = items.front();
                items.pop_front();
                queued.store(items.size(), std::memory_order_release);
                lock.unlock();
                runItem(item);
                lock.lock();
                woken = false;
                continue;
            }
            // A sleeper woken for an item that another worker took goes back to sleep at once:
            // the spinner, if any, is better placed, and a second spin would take a core.
            if (!sleepAtOnce && !woken) {
                // This worker, the last to finish, takes over the spin (and the mailbox) from
                // any other. The pointer is only written when it changes, so that submitters
                // keep reading it from their own caches.
                // Release: the last item's reads are done before a submitter writes the next.
                box->state.store(Mailbox::Open, std::memory_order_release);
                if (spinner.load(std::memory_order_relaxed) != box)
                    spinner.store(box, std::memory_order_release);
                lock.unlock();
                WorkItem handed{nullptr, nullptr};
                const SpinEnd end = spinWhileEmpty(box, handed);
                if (end == SpinEnd::Handed) {
                    runItem(handed);
                    lock.lock();
                    continue;
                }
                lockSoon(lock);
                if (end == SpinEnd::Claimed) {
                    claimed = true;
                    continue;
                }
                if (!items.empty())
                    continue;  // queued during the spin, for workers claimed elsewhere: help
            }
            // Sharing the submitter's core (sleepAtOnce), or the spin is over: sleep until a
            // submit claims this worker. The wake-up from sleep lets the kernel put this
            // worker on a core of its own.
            sleepAtOnce = false;
            if (spinner.load(std::memory_order_relaxed) == box)
                spinner.store(nullptr, std::memory_order_relaxed);
            ++sleepers;
            if (!condition.wait_for(lock, std::chrono::seconds(10), [this] { return wakeTokens > 0; })) {
                // No claim within 10 seconds (and none can come now: this worker no longer
                // counts as a sleeper): it leaves, and its mailbox is filed for the next.
                --sleepers;
                --threads;
                box->nextFree = freeMailboxes;
                freeMailboxes = box;
                return;
            }
            --wakeTokens;
            claimed = true;
            woken = true;
        }
    }

    // Takes the mutex, spinning a moment first: a spinner that has just been claimed most
    // often finds the submitter still holding it, and sleeping on the mutex for the few
    // instructions left would cost a wake-up.
    static void lockSoon(std::unique_lock<std::mutex> &lock)
    {
        for (int i = 0; i < 64; ++i) {
            if (lock.try_lock())
                return;
            __builtin_ia32_pause();
        }
        lock.lock();
    }

    // Takes the item in the mailbox (its submitter may still be writing it) and closes it;
    // `submitterCpu` is the core the submitter ran on (-1: not known).
    static WorkItem takeFrom(Mailbox *box, int &submitterCpu)
    {
        for (int i = 1; box->state.load(std::memory_order_acquire) != Mailbox::Full; ++i) {
            __builtin_ia32_pause();
            if ((i & 63) == 0)
                std::this_thread::yield();  // the submitter was put off its core mid-way
        }
        WorkItem item = box->item;
        submitterCpu = box->submitterCpu;
        box->state.store(Mailbox::Closed, std::memory_order_relaxed);
        return item;
    }

    // Spins until an item is handed over through the mailbox (Handed, with it in `handed`),
    // a submit claims this worker for the queue (Claimed), or it gives the spin up (GaveUp:
    // another worker took over the spin, or the spin time is over); the mailbox is no
    // longer Open when this returns.
    //
    // The spin starts pure (work that arrives back to back, an event's next chain, is taken
    // within a few hundred nanoseconds, where a yield would cost a system call and a trip
    // through the kernel's scheduler), then yields now and then: a thread this one just
    // woke, or the very submitter it waits for, may be waiting for this core. An item handed
    // over by a submitter on this very core shows that the two share it (on a loaded
    // machine): a pure spin would only hold the submitter off, so the next spins yield from
    // the start; an item from another core lets the pure part grow again.
    SpinEnd spinWhileEmpty(Mailbox *box, WorkItem &handed)
    {
        thread_local Clock::duration pureSpin = maxPureSpinTime;
        const auto start = Clock::now();
        const auto yieldFrom = start + pureSpin;
        const auto spinUntil = start + spinTime;
        int state = Mailbox::Open;
        for (int i = 0;; ++i) {
            state = box->state.load(std::memory_order_acquire);
            if (state != Mailbox::Open)
                break;
            __builtin_ia32_pause();
            if ((i & 15) == 15) {
                if (spinner.load(std::memory_order_relaxed) != box)
                    break;  // a worker that finished later spins now
                const auto now = Clock::now();
                if (now >= spinUntil)
                    break;
                if (now >= yieldFrom)
                    std::this_thread::yield();
            }
        }
        if (state == Mailbox::Open) {
            if (box->state.compare_exchange_strong(state, Mailbox::Closed, std::memory_order_acq_rel))
                return SpinEnd::GaveUp;
            // A submit handed an item over or claimed this worker as the spin ended: `state`
            // now holds which.
        }
        if (state == Mailbox::Claimed)
            return SpinEnd::Claimed;
        int submitterCpu;
        handed = takeFrom(box, submitterCpu);
        if (submitterCpu >= 0 && submitterCpu == sched_getcpu()) {
            pureSpin = Clock::duration::zero();
            sleepAtOnce = true;
        } else
            pureSpin = std::min<Clock::duration>(maxPureSpinTime, pureSpin + maxPureSpinTime / 4);
        return SpinEnd::Handed;
    }

    static constexpr std::chrono::microseconds maxPureSpinTime{5};
    static constexpr std::chrono::microseconds spinTime{50};
    std::mutex mutex;
    std::condition_variable condition;  // sleepers wait here for a wake token
    Fifo<WorkItem> items;
    // Read by every submitter, written only when they change: on a cache line of their own,
    // away from the counts the workers change with every item.
    alignas(64) std::atomic<size_t> queued{0};  // items.size(), read without the mutex
    std::atomic<Mailbox *> spinner{nullptr};     // the spinning worker's mailbox; written under the mutex
    // Under the mutex, with `items`:
    alignas(64) Mailbox *freeMailboxes = nullptr;  // of workers that have left
    size_t claims = 0;      // claimed workers not yet arrived at the queue (see above)
    int sleepers = 0;       // workers asleep and not claimed
    int wakeTokens = 0;     // sleepers claimed and not yet awake: each takes one as it wakes
    int threads = 0;        // every worker, whatever it does (for a debugger)
};

Pool &pool()
{
    static Pool *p = new Pool();  // immortal: detached workers may outlive static destructors
    return *p;
}

}  // namespace

// ---- queues ----

struct alignas(64) ZemDispatchQueueImpl {
    enum class Kind { Serial, Global, Main };

    struct Entry {
        WorkItem item;
        // For a synchronous item: the caller waits for `granted`, runs the work on its own
        // thread and sets `done`; the queue's drainer waits for `done` before going on. Both
        // sides hold the hand-off, since the drainer still uses it after `done` is set.
        std::shared_ptr<struct SyncHandoff> handoff;
    };

    // What every item's queueing and running touches comes first, in as few cache lines as
    // it fits in: they move from the queueing thread's core to the drainer's with each item.
    std::atomic<int> references{1};
    bool running = false;  // serial: a drainer (or a sync caller) owns the queue
    Fifo<Entry> entries;
    std::mutex mutex;
    Kind kind;
    std::string label;
    std::condition_variable mainCondition;  // main queue only: work arrived
};

struct SyncHandoff {
    std::mutex mutex;
    std::condition_variable condition;
    bool granted = false;
    bool done = false;
};

namespace {

// The queues whose work items the calling thread is running, innermost last.
thread_local std::vector<ZemDispatchQueue> currentQueues;

struct CurrentQueueScope {
    explicit CurrentQueueScope(ZemDispatchQueue q) { currentQueues.push_back(q); }
    ~CurrentQueueScope() { currentQueues.pop_back(); }
};

ZemDispatchQueue globalQueue()
{
    static ZemDispatchQueue q = [] {
        auto *queue = new ZemDispatchQueueImpl();
        queue->kind = ZemDispatchQueueImpl::Kind::Global;
        queue->label = "org.zem.global";
        return queue;
    }();
    return q;
}

ZemDispatchQueue mainQueue()
{
    static ZemDispatchQueue q = [] {
        auto *queue = new ZemDispatchQueueImpl();
        queue->kind = ZemDispatchQueueImpl::Kind::Main;
        queue->label = "org.zem.main";
        return queue;
    }();
    return q;
}

bool isImmortal(ZemDispatchQueue q)
{
    return q->kind != ZemDispatchQueueImpl::Kind::Serial;
}

void retainQueue(ZemDispatchQueue q)
{
    if (q && !isImmortal(q))
        q->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseQueue(ZemDispatchQueue q)
{
    if (q && !isImmortal(q) && q->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete q;
}

void runHandoff(const std::shared_ptr<SyncHandoff> &handoff)
{
    std::unique_lock<std::mutex> lock(handoff->mutex);
    handoff->granted = true;
    handoff->condition.notify_all();
    handoff->condition.wait(lock, [handoff] { return handoff->done; });
}

// Runs the serial queue's items one at a time until it is empty, then gives the queue up.
void drainSerial(void *context)
{
    auto *q = static_cast<ZemDispatchQueue>(context);
    std::unique_lock<std::mutex> lock(q->mutex);
    while (!q->entries.empty()) {
        ZemDispatchQueueImpl::Entry entry = std::move(q->entries.front());
        q->entries.pop_front();
        lock.unlock();
        if (entry.handoff) {
            runHandoff(entry.handoff);
        } else {
            CurrentQueueScope scope(q);
            continuationAllowed = true;
            entry.item.work(entry.item.context);
            continuationAllowed = false;
        }
        releaseQueue(q);  // the reference the entry held; the drain's own keeps q alive
        lock.lock();
        if (continuation.work && !q->entries.empty()) {
            // The queue's next item waits for this thread: the continuation goes to the pool.
            WorkItem next = continuation;
            continuation = {nullptr, nullptr};
            lock.unlock();
            pool().submit(next);
            lock.lock();
        }
    }
    q->running = false;
    lock.unlock();
    releaseQueue(q);  // the drain's own reference
}

// Queues an entry on a serial queue and starts a drainer if none owns the queue.
void enqueueSerial(ZemDispatchQueue q, ZemDispatchQueueImpl::Entry entry)
{
    retainQueue(q);  // for the entry
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->entries.push_back(entry);
        if (!q->running) {
            q->running = true;
            start = true;
        }
    }
    if (start) {
        retainQueue(q);  // for the drain
        pool().submit({q, drainSerial});
    }
}

// Called after every main-queue enqueue, so that a main thread waiting somewhere other than
// `ZemDispatch_drainMainQueue` (the window toolkit's main loop) wakes up and drains.
std::atomic<ZemDispatchFunction> mainQueueWakeFunction{nullptr};

void enqueueMain(ZemDispatchQueue q, ZemDispatchQueueImpl::Entry entry)
{
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->entries.push_back(entry);
        q->mainCondition.notify_all();
    }
    if (ZemDispatchFunction wake = mainQueueWakeFunction.load(std::memory_order_acquire))
        wake(nullptr);
}

void enqueue(ZemDispatchQueue q, WorkItem item)
{
    switch (q->kind) {
    case ZemDispatchQueueImpl::Kind::Global: pool().submit(item); break;
    case ZemDispatchQueueImpl::Kind::Serial: enqueueSerial(q, {item, nullptr}); break;
    case ZemDispatchQueueImpl::Kind::Main: enqueueMain(q, {item, nullptr}); break;
    }
}

// ---- delayed work: one timer thread ----

struct DelayedItem {
    ZemDispatchQueue queue;
    WorkItem item;
};

class TimerThread {
public:
    void schedule(ZemDispatchTime when, ZemDispatchQueue queue, WorkItem item)
    {
        retainQueue(queue);
        std::lock_guard<std::mutex> lock(mutex);
        // Items due at the same time keep the order in which they were scheduled.
        items.emplace(std::make_pair(when, sequence++), DelayedItem{queue, item});
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        condition.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (items.empty()) {
                condition.wait(lock);
                continue;
            }
            auto first = items.begin();
            ZemDispatchTime due = first->first.first;
            if (due > nowNanoseconds()) {
                // Never forever: callers do not schedule such items.
                condition.wait_until(lock, toTimePoint(due));
                continue;
            }
            DelayedItem d = first->second;
            items.erase(first);
            lock.unlock();
            enqueue(d.queue, d.item);
            releaseQueue(d.queue);
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::multimap<std::pair<ZemDispatchTime, uint64_t>, DelayedItem> items;
    uint64_t sequence = 0;
    bool started = false;
};

TimerThread &timerThread()
{
    static TimerThread *t = new TimerThread();  // immortal, like the pool
    return *t;
}

}  // namespace

extern "C" {

ZemDispatchTime ZemDispatchTime_fromNow(double seconds)
{
    uint64_t now = nowNanoseconds();
    if (!(seconds > 0))
        return now;
    return later(now, clampedNanoseconds(seconds));
}

ZemDispatchQueue ZemDispatchQueue_create(const char *label, ZemDispatchQueueAttribute attribute)
{
    auto *q = new ZemDispatchQueueImpl();
    q->kind = ZemDispatchQueueImpl::Kind::Serial;
    q->label = label ? label : "";
    return q;
}

ZemDispatchQueue ZemDispatchQueue_getGlobal(void)
{
    return globalQueue();
}

ZemDispatchQueue ZemDispatchQueue_getMain(void)
{
    return mainQueue();
}

void ZemDispatchQueue_retain(ZemDispatchQueue queue)
{
    retainQueue(queue);
}

void ZemDispatchQueue_release(ZemDispatchQueue queue)
{
    releaseQueue(queue);
}

const char *ZemDispatchQueue_getLabel(ZemDispatchQueue queue)
{
    return queue ? queue->label.c_str() : "";
}

bool ZemDispatchQueue_isCurrent(ZemDispatchQueue queue)
{
    if (!queue)
        return false;
    // The main thread counts as on the main queue only while it runs the queue's items.
    return std::find(currentQueues.begin(), currentQueues.end(), queue) != currentQueues.end();
}

void ZemDispatch_async(ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!queue || !work) {
        ZemUserLog("Dispatch called with a null %s", queue ? "work function" : "queue");
        return;
    }
    enqueue(queue, {context, work});
}

void ZemDispatch_asyncContinuation(ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!queue || !work) {
        ZemUserLog("Dispatch called with a null %s", queue ? "work function" : "queue");
        return;
    }
    if (queue->kind == ZemDispatchQueueImpl::Kind::Global && continuationAllowed && !continuation.work) {
        continuation = {context, work};
        return;
    }
    enqueue(queue, {context, work});
}

void ZemDispatch_sync(ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!queue || !work) {
        ZemUserLog("Dispatch called with a null %s", queue ? "work function" : "queue");
        return;
    }
    // Work run inside this call is not its thread's last step: it leaves no continuation.
    struct NoContinuation {
        bool saved = continuationAllowed;
        NoContinuation() { continuationAllowed = false; }
        ~NoContinuation() { continuationAllowed = saved; }
    } noContinuation;
    switch (queue->kind) {
    case ZemDispatchQueueImpl::Kind::Global: {
        CurrentQueueScope scope(queue);
        work(context);
        return;
    }
    case ZemDispatchQueueImpl::Kind::Main: {
        if (ZemDispatch_isMainThread()) {
            CurrentQueueScope scope(queue);
            work(context);
            return;
        }
        // Runs on the main thread when it next drains the main queue.
        struct MainSync {
            WorkItem item;
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
        } sync{{context, work}};
        enqueueMain(queue, {{&sync,
                             [](void *c) {
                                 auto *s = static_cast<MainSync *>(c);
                                 s->item.work(s->item.context);
                                 std::lock_guard<std::mutex> lock(s->mutex);
                                 s->done = true;
                                 s->condition.notify_all();
                             }},
                            nullptr});
        std::unique_lock<std::mutex> lock(sync.mutex);
        sync.condition.wait(lock, [&] { return sync.done; });
        return;
    }
    case ZemDispatchQueueImpl::Kind::Serial: break;
    }

    if (ZemDispatchQueue_isCurrent(queue)) {
        // Already running on this queue: waiting for ourselves would never end.
        work(context);
        return;
    }

    // Fast path: an idle queue is taken over by the caller. The caller holds a reference of
    // its own meanwhile, as a drainer does: the work may release the queue's last one.
    bool owned = false;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!queue->running && queue->entries.empty()) {
            queue->running = true;
            owned = true;
        }
    }
    if (owned) {
        retainQueue(queue);
        {
            CurrentQueueScope scope(queue);
            work(context);
        }
        bool start = false;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->entries.empty())
                queue->running = false;
            else
                start = true;
        }
        if (start)
            pool().submit({queue, drainSerial});  // the caller's reference becomes the drain's
        else
            releaseQueue(queue);
        return;
    }

    // Otherwise wait for our turn, then run the work on this thread while the queue's
    // drainer waits, so the work item sees the caller's thread-local state.
    auto handoff = std::make_shared<SyncHandoff>();
    enqueueSerial(queue, {{nullptr, nullptr}, handoff});
    {
        std::unique_lock<std::mutex> lock(handoff->mutex);
        handoff->condition.wait(lock, [&] { return handoff->granted; });
    }
    {
        CurrentQueueScope scope(queue);
        work(context);
    }
    std::lock_guard<std::mutex> lock(handoff->mutex);
    handoff->done = true;
    handoff->condition.notify_all();
}

void ZemDispatch_after(ZemDispatchTime when, ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!queue || !work) {
        ZemUserLog("Dispatch called with a null %s", queue ? "work function" : "queue");
        return;
    }
    if (isForever(when))
        return;  // never due
    timerThread().schedule(when == ZEM_DISPATCH_TIME_NOW ? nowNanoseconds() : when, queue, {context, work});
}

int ZemDispatch_drainMainQueue(double timeoutSeconds)
{
    ZemDispatchQueue q = mainQueue();
    std::unique_lock<std::mutex> lock(q->mutex);
    if (q->entries.empty() && timeoutSeconds > 0) {
        auto arrived = [q] { return !q->entries.empty(); };
        const ZemDispatchTime until = ZemDispatchTime_fromNow(timeoutSeconds);
        if (isForever(until))
            q->mainCondition.wait(lock, arrived);
        else
            q->mainCondition.wait_until(lock, toTimePoint(until), arrived);
    }
    // Only the items queued so far: items they queue in turn wait for the next drain.
    size_t count = q->entries.size();
    int ran = 0;
    while (count-- > 0 && !q->entries.empty()) {
        ZemDispatchQueueImpl::Entry entry = std::move(q->entries.front());
        q->entries.pop_front();
        lock.unlock();
        {
            CurrentQueueScope scope(q);
            entry.item.work(entry.item.context);
        }
        ++ran;
        lock.lock();
    }
    return ran;
}

void ZemDispatch_setMainQueueWakeFunction(ZemDispatchFunction wake)
{
    mainQueueWakeFunction.store(wake, std::memory_order_release);
}

bool ZemDispatch_isMainThread(void)
{
    return std::this_thread::get_id() == mainThreadId;
}

}  // extern "C"

// ---- groups ----

struct ZemDispatchGroupImpl {
    std::atomic<int> references{1};
    std::mutex mutex;
    std::condition_variable condition;
    long count = 0;
    std::vector<std::pair<ZemDispatchQueue, WorkItem>> notifications;
};

namespace {

void leaveGroup(ZemDispatchGroup group)
{
    std::vector<std::pair<ZemDispatchQueue, WorkItem>> due;
    {
        std::lock_guard<std::mutex> lock(group->mutex);
        if (group->count <= 0) {
            ZemUserLog("A dispatch group was left more often than it was entered");
            return;
        }
        if (--group->count == 0) {
            due.swap(group->notifications);
            group->condition.notify_all();
        }
    }
    for (auto &[queue, item] : due) {
        enqueue(queue, item);
        releaseQueue(queue);
    }
}

struct GroupItem {
    ZemDispatchGroup group;
    WorkItem item;
};

}  // namespace

extern "C" {

ZemDispatchGroup ZemDispatchGroup_create(void)
{
    return new ZemDispatchGroupImpl();
}

void ZemDispatchGroup_retain(ZemDispatchGroup group)
{
    if (group)
        group->references.fetch_add(1, std::memory_order_relaxed);
}

void ZemDispatchGroup_release(ZemDispatchGroup group)
{
    if (group && group->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete group;
}

void ZemDispatchGroup_enter(ZemDispatchGroup group)
{
    if (!group)
        return;
    std::lock_guard<std::mutex> lock(group->mutex);
    ++group->count;
}

void ZemDispatchGroup_leave(ZemDispatchGroup group)
{
    if (group)
        leaveGroup(group);
}

void ZemDispatchGroup_async(ZemDispatchGroup group, ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!group || !queue || !work) {
        ZemUserLog("Dispatch called with a null group, queue or work function");
        return;
    }
    ZemDispatchGroup_retain(group);
    ZemDispatchGroup_enter(group);
    auto *g = new GroupItem{group, {context, work}};
    enqueue(queue, {g, [](void *c) {
                        auto *gi = static_cast<GroupItem *>(c);
                        gi->item.work(gi->item.context);
                        leaveGroup(gi->group);
                        ZemDispatchGroup_release(gi->group);
                        delete gi;
                    }});
}

long ZemDispatchGroup_wait(ZemDispatchGroup group, ZemDispatchTime deadline)
{
    if (!group)
        return 0;
    std::unique_lock<std::mutex> lock(group->mutex);
    auto empty = [group] { return group->count == 0; };
    if (isForever(deadline)) {
        group->condition.wait(lock, empty);
        return 0;
    }
    return group->condition.wait_until(lock, toTimePoint(deadline), empty) ? 0 : 1;
}

void ZemDispatchGroup_notify(ZemDispatchGroup group, ZemDispatchQueue queue, void *context, ZemDispatchFunction work)
{
    if (!group || !queue || !work) {
        ZemUserLog("Dispatch called with a null group, queue or work function");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(group->mutex);
        if (group->count > 0) {
            retainQueue(queue);
            group->notifications.emplace_back(queue, WorkItem{context, work});
            return;
        }
    }
    enqueue(queue, {context, work});
}

}  // extern "C"

// ---- semaphores ----

struct ZemDispatchSemaphoreImpl {
    std::atomic<int> references{1};
    std::mutex mutex;
    std::condition_variable condition;
    long value = 0;
    long waiters = 0;
};

extern "C" {

ZemDispatchSemaphore ZemDispatchSemaphore_create(long value)
{
    if (value < 0) {
        ZemUserLog("A semaphore cannot start below zero (%ld)", value);
        return nullptr;
    }
    auto *s = new ZemDispatchSemaphoreImpl();
    s->value = value;
    return s;
}

void ZemDispatchSemaphore_retain(ZemDispatchSemaphore semaphore)
{
    if (semaphore)
        semaphore->references.fetch_add(1, std::memory_order_relaxed);
}

void ZemDispatchSemaphore_release(ZemDispatchSemaphore semaphore)
{
    if (semaphore && semaphore->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete semaphore;
}

long ZemDispatchSemaphore_wait(ZemDispatchSemaphore semaphore, ZemDispatchTime deadline)
{
    if (!semaphore)
        return 1;
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    auto available = [semaphore] { return semaphore->value > 0; };
    if (!available()) {
        if (deadline == ZEM_DISPATCH_TIME_NOW)
            return 1;
        ++semaphore->waiters;
        bool got = true;
        if (isForever(deadline))
            semaphore->condition.wait(lock, available);
        else
            got = semaphore->condition.wait_until(lock, toTimePoint(deadline), available);
        --semaphore->waiters;
        if (!got)
            return 1;
    }
    --semaphore->value;
    return 0;
}

long ZemDispatchSemaphore_signal(ZemDispatchSemaphore semaphore)
{
    if (!semaphore)
        return 0;
    std::lock_guard<std::mutex> lock(semaphore->mutex);
    ++semaphore->value;
    if (semaphore->waiters > 0) {
        semaphore->condition.notify_one();
        return 1;
    }
    return 0;
}

}  // extern "C"

// ---- timers ----

struct ZemDispatchTimerImpl {
    std::atomic<int> references{1};
    ZemDispatchQueue queue;
    WorkItem handler;

    std::mutex mutex;
    std::condition_variable condition;
    ZemDispatchTime start = ZEM_DISPATCH_TIME_FOREVER;
    double interval = 0;
    bool resumed = false;
    bool cancelled = false;
    uint64_t generation = 0;    // bumped by every set and by cancel: stale firings are dropped
    bool firingQueued = false;  // a firing waits on the queue: later ones coalesce into it
    std::thread::id runningOn;  // the thread running the handler, if any
    bool running = false;
};

namespace {

void retainTimer(ZemDispatchTimer t)
{
    t->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseTimer(ZemDispatchTimer t)
{
    if (t->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        releaseQueue(t->queue);
        delete t;
    }
}

struct TimerTick {
    ZemDispatchTimer timer;
    uint64_t generation;
    ZemDispatchTime due;
};

void armTimer(ZemDispatchTimer t, ZemDispatchTime due);

// Runs on the timer's queue.
void runTimerHandler(void *context)
{
    auto *tick = static_cast<TimerTick *>(context);
    ZemDispatchTimer t = tick->timer;
    bool run;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->firingQueued = false;
        run = !t->cancelled && tick->generation == t->generation;
        if (run) {
            t->running = true;
            t->runningOn = std::this_thread::get_id();
        }
    }
    if (run) {
        t->handler.work(t->handler.context);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->running = false;
        t->runningOn = std::thread::id();
        t->condition.notify_all();
    }
    delete tick;
    releaseTimer(t);
}

// Runs on the global queue when a firing is due: hands the handler to the timer's queue and
// arms the next firing of a repeating timer.
void timerDue(void *context)
{
    auto *tick = static_cast<TimerTick *>(context);
    ZemDispatchTimer t = tick->timer;
    bool queueFiring = false;
    bool rearm = false;
    ZemDispatchTime next = 0;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        if (!t->cancelled && tick->generation == t->generation) {
            if (!t->firingQueued) {
                t->firingQueued = true;
                queueFiring = true;
            }
            if (t->interval > 0) {
                // An interval too long for the clock ends the firings: the next is never due.
                uint64_t step = std::max<uint64_t>(1, clampedNanoseconds(t->interval));
                next = later(tick->due, step);
                uint64_t now = nowNanoseconds();
                if (next < now)  // fell behind: skip the missed firings
                    next = now + step - (now - tick->due) % step;
                rearm = !isForever(next);
            }
        }
    }
    if (queueFiring) {
        retainTimer(t);
        enqueue(t->queue, {new TimerTick{t, tick->generation, tick->due}, runTimerHandler});
    }
    if (rearm)
        armTimer(t, next);
    delete tick;
    releaseTimer(t);
}

void armTimer(ZemDispatchTimer t, ZemDispatchTime due)
{
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        generation = t->generation;
    }
    retainTimer(t);
    timerThread().schedule(due, globalQueue(), {new TimerTick{t, generation, due}, timerDue});
}

}  // namespace

extern "C" {

ZemDispatchTimer ZemDispatchTimer_create(ZemDispatchQueue queue, void *context, ZemDispatchFunction handler)
{
    if (!queue || !handler) {
        ZemUserLog("A timer needs a queue and a handler");
        return nullptr;
    }
    auto *t = new ZemDispatchTimerImpl();
    retainQueue(queue);
    t->queue = queue;
    t->handler = {context, handler};
    return t;
}

void ZemDispatchTimer_set(ZemDispatchTimer timer, ZemDispatchTime start, double intervalSeconds, double leewaySeconds)
{
    if (!timer)
        return;
    bool arm;
    ZemDispatchTime due;
    {
        std::lock_guard<std::mutex> lock(timer->mutex);
        if (timer->cancelled)
            return;
        ++timer->generation;
        timer->start = start == ZEM_DISPATCH_TIME_NOW ? nowNanoseconds()
                       : isForever(start)             ? ZEM_DISPATCH_TIME_FOREVER
                                                      : start;
        timer->interval = std::isfinite(intervalSeconds) && intervalSeconds > 0 ? intervalSeconds : 0;
        arm = timer->resumed && !isForever(timer->start);
        due = timer->start;
    }
    if (arm)
        armTimer(timer, due);
}

void ZemDispatchTimer_resume(ZemDispatchTimer timer)
{
    if (!timer)
        return;
    bool arm;
    ZemDispatchTime due;
    {
        std::lock_guard<std::mutex> lock(timer->mutex);
        if (timer->resumed || timer->cancelled)
            return;
        timer->resumed = true;
        arm = !isForever(timer->start);
        due = timer->start;
    }
    if (arm)
        armTimer(timer, due);
}

void ZemDispatchTimer_cancel(ZemDispatchTimer timer)
{
    if (!timer)
        return;
    std::unique_lock<std::mutex> lock(timer->mutex);
    timer->cancelled = true;
    ++timer->generation;
    if (timer->running && timer->runningOn == std::this_thread::get_id())
        return;  // cancelled from its own handler
    timer->condition.wait(lock, [timer] { return !timer->running; });
}

void ZemDispatchTimer_retain(ZemDispatchTimer timer)
{
    if (timer)
        retainTimer(timer);
}

void ZemDispatchTimer_release(ZemDispatchTimer timer)
{
    if (timer)
        releaseTimer(timer);
}

// ---- once ----

void ZemDispatch_once(ZemDispatchOnce *predicate, void *context, ZemDispatchFunction work)
{
    if (!predicate || !work)
        return;
    static std::mutex *onceMutex = new std::mutex();
    static std::condition_variable *onceCondition = new std::condition_variable();
    auto *state = reinterpret_cast<std::atomic<int64_t> *>(&predicate->state);
    static_assert(sizeof(std::atomic<int64_t>) == sizeof(int64_t));
    if (state->load(std::memory_order_acquire) == 2)
        return;
    int64_t expected = 0;
    if (state->compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        work(context);
        std::lock_guard<std::mutex> lock(*onceMutex);
        state->store(2, std::memory_order_release);
        onceCondition->notify_all();
        return;
    }
    std::unique_lock<std::mutex> lock(*onceMutex);
    onceCondition->wait(lock, [state] { return state->load(std::memory_order_acquire) == 2; });
}

}  // extern "C"
