// The log captured for a test: install `CapturedLog::handler` with `ZemLog_setHandler` and the
// lines arrive here instead of standard error, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zemtest {

struct CapturedLog {
    std::mutex lock;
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
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};

}  // namespace zemtest
