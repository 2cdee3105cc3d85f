// Rendered layers of a real graphics window on a private X server: an update takes the
// window's content size as the rendering's, leaves the flag down while nothing changes, and
// raises it after the window is resized.
#include <gtest/gtest.h>

#include <string>

#include "library/ZemRenderedLayers.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "platform/ZemHeap.h"

using namespace zemtest;

namespace {

class RenderedLayersWindow : public WindowTest {};

// Two values are kept: latest names the window, and target remembers the size that the previous
// update read, which is what the flag is judged against.
TEST_F(RenderedLayersWindow, UpdateFollowsTheWindowsSize)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = makeWindow(callbacks);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = toplevelXid(window);
    // Mapping happens some time after the window is made, so the size is read only once the server
    // reports it as mapped.
    ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));

    // Both values are retained once here and released once at the end.
    ZemRenderedLayers target = ZemRenderedLayers_makeEmpty();
    ZemRetain(target);
    ZemRenderedLayers latest = ZemRenderedLayers_makeEmpty();
    ZemRetain(latest);
    ZemRenderedLayers_setWindow(latest, window);

    bool changed = false;
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_TRUE(changed) << "the first size is a change";
    uint64_t w = 0, h = 0;
    float scale = 0;
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(target, &w, &h, &scale));
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 768u);
    EXPECT_EQ(scale, 1.f);
    // The update also handed the window on to target, so both values now name the same one.
    EXPECT_FALSE(ZemRenderedLayers_windowChanged(target, latest));

    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed) << "the same window at the same size";

    ASSERT_TRUE(xdotool("windowsize " + std::to_string(xid) + " 800 500"));
    // The resize is asynchronous: an update made before the content size reads 800 x 500 could
    // still see 1024 x 768 and leave the flag down.
    ASSERT_TRUE(waitFor([&] {
        int64_t width = 0, height = 0;
        ZemWindowReference_getContentSize(window, &width, &height, nullptr);
        return width == 800 && height == 500;
    }));
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_TRUE(changed) << "after a resize";
    ASSERT_TRUE(ZemRenderedLayers_getRenderingDimensions(target, &w, &h, &scale));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 500u);
    ZemRenderedLayers_update(target, latest, &changed);
    EXPECT_FALSE(changed);

    // The test's own reference to the window is dropped last, after the window has closed.
    ZemRelease(latest);
    ZemRelease(target);
    closeAndWait(window);
    ZemRelease(window);
}

}  // namespace

int main(int argc, char **argv)
{
    return windowTestMain(argc, argv);
}
