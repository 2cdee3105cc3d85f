// The log captured for a test: install `CapturedLog::handler` with `ZemLog_setHandler` and the
// lines arrive here instead of standard error, from any thread.
#pragma once

#include "platform/ZemHeap.h"

#include <mutex>
#include <string>
#include <vector>

namespace zemtest {

struct CapturedLog {
    mutable std::mutex lock;
    std::vector<std::string> lines;
    static void handler(const char *, unsigned, const char *, const char *message, void *context)
    {
        auto *log = static_cast<CapturedLog *>(context);
        std::lock_guard<std::mutex> guard(log->lock);
        log->lines.emplace_back(message);
    }
    bool contains(const std::string &text)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    /// How many captured lines contain `text`.
    int count(const std::string &text) const
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const std::string &line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> copy() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};

/// A captured log installed for as long as it lives (the handler is taken back at the end).
struct ScopedCapturedLog : CapturedLog {
    ScopedCapturedLog() { ZemLog_setHandler(handler, this); }
    ~ScopedCapturedLog() { ZemLog_setHandler(nullptr, nullptr); }
    ScopedCapturedLog(const ScopedCapturedLog &) = delete;
    ScopedCapturedLog &operator=(const ScopedCapturedLog &) = delete;
};

}  // namespace zemtest
