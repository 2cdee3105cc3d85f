// Helpers for the tests of the scalar and text types: a fixture that captures the log and
// checks that every heap value a test made was freed, and owners for plain heap texts.
#pragma once

#include "platform/ZemHeap.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zemtest {

struct CapturedLog {
    std::vector<std::string> lines;
    static void handler(const char *, unsigned, const char *, const char *message, void *context)
    {
        static_cast<CapturedLog *>(context)->lines.emplace_back(message);
    }
};

class HeapCheckedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        baseline_ = ZemHeap_getLiveCount();
        ZemLog_setHandler(&CapturedLog::handler, &log);
    }
    void TearDown() override
    {
        ZemLog_setHandler(nullptr, nullptr);
        EXPECT_EQ(ZemHeap_getLiveCount(), baseline_) << "a heap value was not freed";
    }
    CapturedLog log;

private:
    size_t baseline_ = 0;
};

// Takes a plain heap text (summary, string form) and frees it.
inline std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

// json-c's own plain text of an object, which it then puts.
inline std::string jsonTextOf(json_object *js)
{
    std::string s = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
    json_object_put(js);
    return s;
}

// Holds one reference on a heap value for the scope.
struct Held {
    explicit Held(const void *p) : pointer(p) { ZemRetain(p); }
    ~Held() { ZemRelease(pointer); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    const void *pointer;
};

}  // namespace zemtest
