// Window references: JSON honoured only for live registered windows, the null forms, the
// summary through the window's title, and retain and release through the heap.
#include "type/ZemWindowReference.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ZemHeap.h"
#include "platform/ZemWindowRegistry.h"
#include "support/ZemCapturedLog.h"

namespace {

std::string taken(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

std::string pointerJson(const void *p)
{
    return "{\"pointer\":" + std::to_string((long long)(intptr_t)p) + "}";
}

/// A stand-in window: a heap value with a title, registered as a live window.
struct FakeWindow {
    const char *title;
};
char *copyTitle(void *window)
{
    return strdup(static_cast<FakeWindow *>(window)->title);
}
void freeWindow(void *window)
{
    ZemWindowRegistry_remove(window);
    delete static_cast<FakeWindow *>(window);
}

TEST(ZemWindowReference, OnlyLiveWindowsReadFromJson)
{
    auto *window = new FakeWindow{"Visualiser"};
    ZemRegister(window, freeWindow);
    ZemRetain(window);
    ZemWindowRegistryFunctions functions = {copyTitle};
    ZemWindowRegistry_add(window, &functions);

    EXPECT_EQ(ZemWindowReference_makeFromString(pointerJson(window).c_str()), window);
    EXPECT_EQ(taken(ZemWindowReference_getString(window)), pointerJson(window));
    EXPECT_EQ(taken(ZemWindowReference_getInterprocessString(window)), pointerJson(window));
    EXPECT_EQ(ZemWindowReference_make(window), window);

    // A live heap value that is not a window, a number nobody registered, zero, and other
    // forms read null; the refused numbers say so in the log.
    char *text = strdup("not a window");
    ZemRegister(text, free);
    ZemRetain(text);
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    struct Case {
        std::string json;
        bool logged;
    } cases[] = {
        {pointerJson(text), true},
        {pointerJson((void *)(intptr_t)0x12345678), true},
        {"{\"pointer\":-8}", true},
        {"{\"pointer\":0}", false},
        {"{\"pointer\":\"" + std::to_string((long long)(intptr_t)window) + "\"}", true},
        {"{}", false},
        {"null", false},
        {std::to_string((long long)(intptr_t)window), false},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(ZemWindowReference_makeFromString(c.json.c_str()), nullptr) << c.json;
        EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u) << c.json;
    }
    ZemLog_setHandler(nullptr, nullptr);
    ZemRelease(text);

    // Once the window is gone, its old address reads null too.
    const std::string old = pointerJson(window);
    ZemRelease(window);
    EXPECT_FALSE(ZemWindowRegistry_isLive(window));
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    EXPECT_EQ(ZemWindowReference_makeFromString(old.c_str()), nullptr);
    ZemLog_setHandler(nullptr, nullptr);
}

TEST(ZemWindowReference, NullFormsAndSummaries)
{
    EXPECT_EQ(ZemWindowReference_getJson(nullptr), nullptr);
    EXPECT_EQ(taken(ZemWindowReference_getString(nullptr)), "null");
    EXPECT_EQ(taken(ZemWindowReference_getSummary(nullptr)), "No window");

    auto *window = new FakeWindow{"Visualiser \xE2\x80\x94 1"};
    ZemRegister(window, freeWindow);
    ZemRetain(window);
    EXPECT_EQ(taken(ZemWindowReference_getSummary(window)), "No window") << "not registered yet";
    ZemWindowRegistryFunctions functions = {copyTitle};
    ZemWindowRegistry_add(window, &functions);
    // On the main thread the title is read in place.
    EXPECT_EQ(taken(ZemWindowReference_getSummary(window)), "Title: \u201cVisualiser \u2014 1\u201d");
    ZemWindowRegistryFunctions none = {nullptr};
    ZemWindowRegistry_add(window, &none);
    EXPECT_EQ(taken(ZemWindowReference_getSummary(window)), "Title: \u201c\u201d");

    // Retain and release go through the heap.
    EXPECT_EQ(ZemHeap_getReferenceCount(window), 1);
    ZemWindowReference_retain(window);
    EXPECT_EQ(ZemHeap_getReferenceCount(window), 2);
    ZemWindowReference_release(window);
    ZemWindowReference_retain(nullptr);
    ZemWindowReference_release(nullptr);
    ZemWindowReference_release(window);
    EXPECT_FALSE(ZemHeap_isRegistered(window));
}

}  // namespace
