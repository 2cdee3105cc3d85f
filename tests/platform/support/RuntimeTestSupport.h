// Helpers for the runtime-services tests: a captured log and generous waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ZemHeap.h"

namespace zemtest {

// Generous deadline for waits: a test never depends on timing to pass.
constexpr auto generousWait = std::chrono::seconds(60);

// Captures the log for the lifetime of the object.
class CapturedLog {
public:
    CapturedLog() { ZemLog_setHandler(&CapturedLog::handle, this); }
    ~CapturedLog() { ZemLog_setHandler(nullptr, nullptr); }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    std::vector<std::string> lines()
    {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    bool contains(const std::string &part)
    {
        std::lock_guard guard(mutex_);
        for (const auto &line : lines_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void handle(const char *, unsigned int, const char *, const char *message, void *context)
    {
        auto *self = static_cast<CapturedLog *>(context);
        std::lock_guard guard(self->mutex_);
        self->lines_.emplace_back(message);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A one-shot flag that one thread raises and another waits for.
class Flag {
public:
    // Notifies under the mutex: the waiter may destroy the flag as soon as it sees it raised.
    void raise()
    {
        std::lock_guard guard(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool isRaised()
    {
        std::lock_guard guard(mutex_);
        return raised_;
    }
    // True when raised before the generous deadline.
    bool wait()
    {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, generousWait, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace zemtest
