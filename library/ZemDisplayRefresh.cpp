#include "library/ZemDisplayRefresh.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "library/ZemDisplayRefresh_internal.h"
#include "library/ZemScreenCommon.h"
#include "platform/ZemHeap.h"

namespace {

using RequestedFrame = void (*)(double);
using Callback = void (*)(void *, double);

/// Video time is in nanoseconds of the monotonic clock: the scale of the original
/// platform's time stamps becomes 1e9.
const int32_t videoTimeScale = 1000000000;

int64_t monotonicNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/// One pacing thread. Each link has its own stop state; the object only points at its
/// current link.
struct Link {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    int64_t period = 0;  // nanoseconds
};

}  // namespace

struct ZemDisplayRefreshImpl {
    void *context = nullptr;

    // Lock order: `lock` before a link's lock. Never held while a trigger runs.
    std::mutex lock;
    RequestedFrame requestedFrame = nullptr;
    Callback callback = nullptr;
    bool firstRequest = true;
    int64_t firstVideoTime = 0;
    std::shared_ptr<Link> link;
    /// Links stopped from their own thread, joined by the next enable, disable or the end.
    std::vector<std::shared_ptr<Link>> finished;

    void run(const std::shared_ptr<Link> &self);
    void joinFinished(std::unique_lock<std::mutex> &held);
};

void ZemDisplayRefreshImpl::run(const std::shared_ptr<Link> &self)
{
    const int64_t period = self->period;
    int64_t next = (monotonicNanoseconds() / period + 1) * period;
    for (;;) {
        // Sleep to the absolute deadline; a stop wakes it early.
        {
            std::unique_lock<std::mutex> g(self->lock);
            while (!self->stop) {
                const int64_t now = monotonicNanoseconds();
                if (now >= next)
                    break;
                self->wake.wait_for(g, std::chrono::nanoseconds(next - now));
            }
            if (self->stop)
                return;
        }
        const int64_t videoTime = next;
        RequestedFrame trigger;
        Callback further;
        void *furtherContext = context;
        double t;
        {
            std::lock_guard<std::mutex> g(lock);
            if (firstRequest) {
                firstVideoTime = videoTime;
                firstRequest = false;
            }
            t = (double)(videoTime - firstVideoTime) / videoTimeScale;
            trigger = requestedFrame;
            further = callback;
        }
        {
            // Checked again under the link's lock just before calling, so that a disable
            // that has set the flag is never followed by a call.
            std::lock_guard<std::mutex> g(self->lock);
            if (self->stop)
                return;
        }
        if (trigger)
            trigger(t);
        if (further) {
            // A trigger may have disabled (or released) the object from this thread.
            std::unique_lock<std::mutex> g(self->lock);
            if (self->stop)
                return;
            g.unlock();
            further(furtherContext, t);
        }
        // The next deadline after now: refreshes missed while late are skipped.
        const int64_t now = monotonicNanoseconds();
        next += period;
        if (next <= now)
            next = (now / period + 1) * period;
    }
}

void ZemDisplayRefreshImpl::joinFinished(std::unique_lock<std::mutex> &held)
{
    std::vector<std::shared_ptr<Link>> done;
    done.swap(finished);
    held.unlock();
    for (auto &l : done)
        if (l->thread.joinable()) {
            if (l->thread.get_id() == std::this_thread::get_id())
                l->thread.detach();
            else
                l->thread.join();
        }
    held.lock();
}

namespace {

void stopLink(const std::shared_ptr<Link> &l)
{
    std::lock_guard<std::mutex> g(l->lock);
    l->stop = true;
    l->wake.notify_all();
}

void destroy(void *pointer)
{
    auto *refresh = static_cast<ZemDisplayRefreshImpl *>(pointer);
    ZemDisplayRefresh_disableTriggers(refresh);
    {
        std::unique_lock<std::mutex> g(refresh->lock);
        refresh->joinFinished(g);
    }
    delete refresh;
}

}  // namespace

namespace zem::internal {

std::string displayRefreshLatencyText(int64_t latencyValue, int32_t latencyScale, int64_t refreshValue,
                                      int32_t refreshScale)
{
    if (latencyScale == 0 || refreshScale == 0 || refreshValue == 0)
        return "Latency: unknown";
    const double frames = ((double)latencyValue / latencyScale) / ((double)refreshValue / refreshScale);
    char text[128];
    snprintf(text, sizeof text, "Latency: %g frame%s (%d/%lld)", frames, std::fabs(frames - 1) < 0.00001 ? "" : "s",
             latencyScale, (long long)latencyValue);
    return text;
}

}  // namespace zem::internal

extern "C" {

const char *ZemDisplayRefresh__moduleDetails =
    "{\"title\":\"ZemDisplayRefresh\",\"dependencies\":[\"ZemScreenCommon\"]}";

ZemDisplayRefresh ZemDisplayRefresh_make(void *context)
{
    auto *refresh = new ZemDisplayRefreshImpl;
    refresh->context = context;
    ZemRegisterF(refresh, destroy, __FILE__, __LINE__, __func__, "displayRefresh");
    return refresh;
}

void ZemDisplayRefresh_enableTriggers(ZemDisplayRefresh refresh, void (*requestedFrame)(double),
                                      void (*callback)(void *, double))
{
    if (!refresh)
        return;
    std::unique_lock<std::mutex> g(refresh->lock);
    refresh->requestedFrame = requestedFrame;
    refresh->callback = callback;
    if (refresh->link)
        return;  // already running: the new functions take effect at the next refresh
    refresh->joinFinished(g);
    if (refresh->link)
        return;  // another enable won while the lock was let go

    double rate = ZemScreen_getPrimaryRefreshRate();
    if (!(rate > 0) || !std::isfinite(rate))
        rate = 60;
    auto link = std::make_shared<Link>();
    link->period = std::max<int64_t>(1, (int64_t)std::llround(videoTimeScale / rate));
    try {
        link->thread = std::thread([refresh, link] { refresh->run(link); });
    } catch (const std::exception &) {
        ZemUserLog("Failed to create CVDisplayLink.");
        return;
    }
    refresh->link = link;
    if (ZemIsDebugEnabled()) {
        ZemUserLog("Refresh: %g Hz (%d/%lld)", (double)videoTimeScale / link->period, videoTimeScale,
                   (long long)link->period);
        // X reports no output latency.
        ZemUserLog("%s", zem::internal::displayRefreshLatencyText(0, 0, link->period, videoTimeScale).c_str());
    }
}

void ZemDisplayRefresh_disableTriggers(ZemDisplayRefresh refresh)
{
    if (!refresh)
        return;
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> g(refresh->lock);
        link.swap(refresh->link);
        if (!link)
            return;
        stopLink(link);
        if (link->thread.get_id() == std::this_thread::get_id()) {
            // Called by a trigger on the link's own thread: the link makes no further
            // call and ends once the trigger returns; it is joined later.
            refresh->finished.push_back(link);
            return;
        }
    }
    link->thread.join();
}
}
