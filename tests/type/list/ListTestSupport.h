// Helpers shared by the list tests: a fixture that captures the log and proves that nothing
// leaked, and a bundle of one list type's C functions so that one test body serves several
// list types.
#pragma once

#include "platform/ZemHeap.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace listtest {

/// Captures the log and checks in teardown that every heap value made in the test is gone.
class ListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The baseline is taken before anything else, so teardown compares against what was alive
        // when the test began and not against zero. Values that live for the whole process
        // therefore don't count as leaks.
        startLive = ZemHeap_getLiveCount();
        // The handler is a plain C callback, so the lambda captures nothing and the fixture
        // reaches it through the context argument. That is why `this` is passed along and why the
        // handler must not outlive the fixture.
        ZemLog_setHandler(
            [](const char *, unsigned, const char *, const char *message, void *context) {
                auto *self = static_cast<ListFixture *>(context);
                // The lock keeps the vector whole if a message arrives from another thread while
                // the test body reads it.
                std::lock_guard<std::mutex> lock(self->logMutex);
                // The message is copied into a string, so the log doesn't depend on how long the
                // caller's buffer lives.
                self->log.push_back(message);
            },
            this);
    }
    void TearDown() override
    {
        // The handler goes first: the fixture is destroyed soon after, and a later message would
        // otherwise reach a dead object.
        ZemLog_setHandler(nullptr, nullptr);
        // Equality catches both directions: a value never released leaves the count too high, and
        // the release of one that was alive before the test leaves it too low.
        EXPECT_EQ(ZemHeap_getLiveCount(), startLive) << "heap values leaked";
    }
    // Takes the same lock as the handler, so a test may ask for the count while messages can still
    // arrive.
    size_t logCount()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return log.size();
    }

    // Number of live heap values at the start of the test; teardown must find the same number.
    size_t startLive = 0;
    std::mutex logMutex;
    // Messages in order of arrival, written by the handler under `logMutex`.
    std::vector<std::string> log;
};

/// Takes over a C text and gives it back as a string.
inline std::string take(char *text)
{
    // A std::string can't be built from a null pointer, so null becomes a visible marker that
    // makes a comparison fail with a readable message.
    std::string s = text ? text : "(null)";
    // Freed only after the copy above. free() accepts null, so the null case needs no branch. The
    // caller must not use `text` again.
    std::free(text);
    return s;
}

/// Compact JSON text of a json-c object, given back afterwards.
inline std::string jsonText(json_object *js)
{
    // json-c keeps the returned text inside the object, so it has to be copied before the object
    // is given back on the next line.
    std::string s = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
    // Drops the caller's reference, which for a freshly built or parsed object frees the whole
    // tree.
    json_object_put(js);
    return s;
}

}  // namespace listtest

/// One list type's C functions, gathered so that typed tests can call them by role.
#define LISTTEST_API(T)                                                                                                \
    struct Api_##T {                                                                                                   \
        using Item = T;                                                                                                \
        using List = ZemList_##T;                                                                                      \
        [[maybe_unused]] static constexpr auto create = ZemListCreate_##T;                                             \
        [[maybe_unused]] static constexpr auto createWithCount = ZemListCreateWithCount_##T;                           \
        [[maybe_unused]] static constexpr auto copy = ZemListCopy_##T;                                                 \
        [[maybe_unused]] static constexpr auto retain = ZemList_##T##_retain;                                          \
        [[maybe_unused]] static constexpr auto release = ZemList_##T##_release;                                        \
        [[maybe_unused]] static constexpr auto count = ZemListGetCount_##T;                                            \
        [[maybe_unused]] static constexpr auto data = ZemListGetData_##T;                                              \
        [[maybe_unused]] static constexpr auto foreach = ZemListForeach_##T;                                           \
        [[maybe_unused]] static constexpr auto get = ZemListGetValue_##T;                                              \
        [[maybe_unused]] static constexpr auto set = ZemListSetValue_##T;                                              \
        [[maybe_unused]] static constexpr auto insert = ZemListInsertValue_##T;                                        \
        [[maybe_unused]] static constexpr auto append = ZemListAppendValue_##T;                                        \
        [[maybe_unused]] static constexpr auto prepend = ZemListPrependValue_##T;                                      \
        [[maybe_unused]] static constexpr auto removeFirst = ZemListRemoveFirstValue_##T;                              \
        [[maybe_unused]] static constexpr auto removeLast = ZemListRemoveLastValue_##T;                                \
        [[maybe_unused]] static constexpr auto removeAll = ZemListRemoveAll_##T;                                       \
        [[maybe_unused]] static constexpr auto remove = ZemListRemoveValue_##T;                                        \
        [[maybe_unused]] static constexpr auto exchange = ZemListExchangeValues_##T;                                   \
        [[maybe_unused]] static constexpr auto reverse = ZemListReverse_##T;                                           \
        [[maybe_unused]] static constexpr auto shuffle = ZemListShuffle_##T;                                           \
        [[maybe_unused]] static constexpr auto subset = ZemListSubset_##T;                                             \
        [[maybe_unused]] static constexpr auto makeFromJson = ZemList_##T##_makeFromJson;                              \
        [[maybe_unused]] static constexpr auto getJson = ZemList_##T##_getJson;                                        \
        [[maybe_unused]] static constexpr auto makeFromString = ZemList_##T##_makeFromString;                          \
        [[maybe_unused]] static constexpr auto getString = ZemList_##T##_getString;                                    \
        [[maybe_unused]] static constexpr auto getSummary = ZemList_##T##_getSummary;                                  \
    }
