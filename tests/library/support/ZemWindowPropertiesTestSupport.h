// Helpers for tests of window properties: property lists from JSON texts applied through
// the facade, reads on the main thread, waiting for the content's place and size on the X
// server, and a settled window for the length of a test.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "platform/ZemHeap.h"
#include "type/ZemWindowProperty.h"
#include "type/list/ZemList_ZemWindowProperty.h"

namespace zemtest {

// A list of properties from their JSON texts.
inline ZemList_ZemWindowProperty propertiesOf(const std::vector<std::string> &texts)
{
    ZemList_ZemWindowProperty list = ZemListCreate_ZemWindowProperty();
    ZemRetain(list);
    for (const std::string &text : texts)
        ZemListAppendValue_ZemWindowProperty(list, ZemWindowProperty_makeFromString(text.c_str()));
    return list;
}

inline void apply(ZemWindowOpenGl window, const std::vector<std::string> &texts)
{
    ZemList_ZemWindowProperty list = propertiesOf(texts);
    ZemWindowOpenGl_setProperties(window, list);
    ZemRelease(list);
}

inline ZemGraphicsWindow *graphics(ZemWindowOpenGl window)
{
    return static_cast<ZemGraphicsWindow *>(window);
}

template <typename T, typename F>
T readOnMain(F &&read)
{
    T value{};
    onMain([&] { value = read(); });
    return value;
}

// Lets queued work and configure events arrive: the main thread runs for a while.
inline void letEventsArrive()
{
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        onMain([] {});
    }
}

inline bool contentIs(ZemWindowOpenGl window, int x, int y, int width, int height)
{
    return waitFor([&] {
        const WindowGeometry g = windowGeometry(contentXid(window));
        return g.x == x && g.y == y && g.width == width && g.height == height;
    });
}

inline std::string describe(ZemWindowOpenGl window)
{
    const WindowGeometry g = windowGeometry(contentXid(window));
    return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
           std::to_string(g.height);
}

struct SettledWindow {
    Callbacks callbacks;
    ZemWindowOpenGl window = nullptr;
    SettledWindow()
    {
        window = makeWindow(callbacks);
        EXPECT_TRUE(settle(window, callbacks));
    }
    ~SettledWindow()
    {
        closeAndWait(window);
        ZemRelease(window);
    }
    operator ZemWindowOpenGl() const { return window; }
};

}  // namespace zemtest
