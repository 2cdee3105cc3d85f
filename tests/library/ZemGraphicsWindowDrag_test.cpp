// Files dragged onto a graphics window by another application: a test-only drag source in a
// process of its own (tests/library/helpers/ZemXdndSource.cpp) drags onto a window on a
// private X server, and the window's drag triggers are recorded.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "library/ZemGraphicsWindowDrag.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "type/list/ZemList_ZemUrl.h"

using namespace zemtest;

namespace {

// One firing of a drag trigger. The urls are text copies and stay readable, while list is the bare
// pointer from the event: it may be used later only if the trigger kept a reference, as
// onCompleted does when keepCompletedList is set.
struct Seen {
    std::string stage;
    ZemPoint2d position;
    std::vector<std::string> urls;
    ZemList_ZemUrl list;
};

// Guards seen, which the triggers append to while the test body polls it.
std::mutex seenLock;
std::vector<Seen> seen;
std::atomic<bool> keepCompletedList{false};

void record(const char *stage, ZemDragEvent event)
{
    // The URLs are copied as text now because the event's list does not outlive the firing. List
    // indexes run from 1 up to and including the count, and a null list leaves urls empty.
    Seen s{stage, event.position, {}, event.urls};
    for (uint64_t i = 1; event.urls && i <= ZemListGetCount_ZemUrl(event.urls); i++)
        s.urls.push_back(ZemListGetValue_ZemUrl(event.urls, i));
    std::lock_guard<std::mutex> guard(seenLock);
    seen.push_back(s);
}
void onEntered(ZemDragEvent e)
{
    record("entered", e);
}
void onMoved(ZemDragEvent e)
{
    record("moved", e);
}
void onCompleted(ZemDragEvent e)
{
    // Retaining before recording means that a test which sees "completed" already owns its
    // reference. That test must release it.
    if (keepCompletedList)
        ZemRetain(e.urls);
    record("completed", e);
}
void onExited(ZemDragEvent e)
{
    record("exited", e);
}

// For waits that have no condition to poll, such as showing that no further event comes. After the
// sleep it makes a round trip through the main thread.
void settleFor(double seconds)
{
    usleep(static_cast<useconds_t>(seconds * 1e6));
    onMain([] {});
}

std::vector<Seen> seenNow()
{
    // Answers a copy, so that a test can walk the events without the lock while triggers still
    // append.
    std::lock_guard<std::mutex> guard(seenLock);
    return seen;
}

class Drag : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here. The window then stays null, which TearDown checks.
        if (IsSkipped())
            return;
        {
            // The recorded events and the keep flag are globals and would otherwise carry over
            // from the test before.
            std::lock_guard<std::mutex> guard(seenLock);
            seen.clear();
        }
        keepCompletedList = false;
        window = makeWindow(callbacks);
        ASSERT_NE(window, nullptr);
        xid = toplevelXid(window);
        ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));
        // Read once, after the window is mapped. The tests leave the window in place, so at() and
        // expected() can go on using this geometry.
        content = windowGeometry(contentXid(window));
    }
    void TearDown() override
    {
        if (window) {
            // The test that has removed the triggers itself passes through this removal a second
            // time.
            ZemWindowReference_removeDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
            closeAndWait(window);
            ZemRelease(window);
        }
    }

    // Runs the drag source; answers its output.
    std::string drag(const std::string &arguments, int *status)
    {
        // The arguments are pasted in as they are, so callers put their own shell quotes around
        // values that need them. The drag targets the toplevel window, although positions are
        // given relative to the content.
        return runCommand(std::string(ZEM_BINARY_DIR) + "/tests/library/zem_xdnd_source " + std::to_string(xid) + " " +
                              arguments,
                          status);
    }
    // Turns a point of the content, measured from its top left, into the source's coordinates:
    // with the content at (10, 20), at(100, 120) gives "--at 110 140".
    std::string at(int x, int y) const
    {
        return "--at " + std::to_string(content.x + x) + " " + std::to_string(content.y + y);
    }
    // The position an event should carry for a content pixel: x runs from -1 to 1 across the
    // width, y points up and is scaled by height over width. For a content of 1024 by 768, the top
    // right pixel (1023, 0) gives (1, 0.75) and the bottom left (0, 767) gives (-1, -0.75).
    ZemPoint2d expected(int x, int y) const
    {
        const double w = content.width, h = content.height;
        const double yr = h - y - 1;
        return ZemPoint2d_make(static_cast<float>(2 * x / (w - 1) - 1),
                               static_cast<float>((2 * yr / (h - 1) - 1) * h / w));
    }

    Callbacks callbacks;
    ZemWindowOpenGl window = nullptr;
    unsigned long xid = 0;
    WindowGeometry content;
};

TEST_F(Drag, twoFilesGiveEnterMovesAndOneCompletedEventWithBothUrlsInOrder)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/zem-drag-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/My File.txt") << "a";
    // The name is the UTF-8 form of é, which the URI below writes as %C3%A9.
    std::ofstream(dir + "/\xc3\xa9.png") << "b";
    ZemWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    keepCompletedList = true;
    settleFor(0.3);
    // The baseline for the leak check, taken after a pause so that the setup's own allocations
    // have time to settle.
    const size_t liveBefore = ZemHeap_getLiveCount();

    int status = -1;
    const std::string output = drag("--uri 'file://" + dir + "/My%20File.txt' --uri 'file://" + dir + "/%C3%A9.png' " +
                                        at(100, 120) + " " + at(200, 220) + " " + at(300, 330),
                                    &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "status 1 XdndActionCopy\nstatus 1 XdndActionCopy\nstatus 1 XdndActionCopy\nfinished 1\n");
    ASSERT_TRUE(waitFor([&] { return seenNow().size() >= 4; }));
    // Four events are there by now; the pause gives a surplus one time to show up before the exact
    // count is checked.
    settleFor(0.3);
    const std::vector<Seen> events = seenNow();
    ASSERT_EQ(events.size(), 4u);
    const char *stages[] = {"entered", "moved", "moved", "completed"};
    // Three positions make four events: the first enters, the next two move, and the drop
    // completes at the last position, which is why (300, 330) appears twice.
    const int points[][2] = {{100, 120}, {200, 220}, {300, 330}, {300, 330}};
    // Events carry the URL without the empty host's two slashes, and the percent escapes stay as
    // sent.
    const std::vector<std::string> urls = {"file:" + dir + "/My%20File.txt", "file:" + dir + "/%C3%A9.png"};
    for (size_t i = 0; i < events.size(); i++) {
        EXPECT_EQ(events[i].stage, stages[i]);
        EXPECT_EQ(events[i].urls, urls) << i;
        EXPECT_NEAR(events[i].position.x, expected(points[i][0], points[i][1]).x, 1e-4) << i;
        EXPECT_NEAR(events[i].position.y, expected(points[i][0], points[i][1]).y, 1e-4) << i;
    }
    // Each fired list is freed after its firing, but for the one the trigger kept: what is
    // left on the heap is that list and its two URLs. (Addresses of freed lists may be used
    // again at once, so the live count tells, not the addresses.)
    EXPECT_TRUE(waitFor([&] { return ZemHeap_getLiveCount() == liveBefore + 3; }, 5))
        << ZemHeap_getLiveCount() << " vs " << liveBefore << " + 3";
    // The one reference left is the one onCompleted took. Giving it back must free both URLs along
    // with the list.
    EXPECT_EQ(ZemHeap_getReferenceCount(events.back().list), 1);
    ZemRelease(events.back().list);
    EXPECT_TRUE(waitFor([&] { return ZemHeap_getLiveCount() == liveBefore; }, 5))
        << ZemHeap_getLiveCount() << " vs " << liveBefore;
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST_F(Drag, textOnlyIsRefusedAndFiresNothing)
{
    ZemWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    int status = -1;
    const std::string output = drag("--type text/plain --text hello " + at(50, 50) + " " + at(60, 60), &status);
    ASSERT_EQ(status, 0) << output;
    // There is one status line for each position, so both are refused, and the drop ends
    // unaccepted.
    EXPECT_EQ(output, "status 0 None\nstatus 0 None\nfinished 0\n");
    settleFor(0.3);
    EXPECT_TRUE(seenNow().empty());
}

TEST_F(Drag, filesOverAWindowWithoutTriggersAreRefused)
{
    // The sets exist but are empty again.
    ZemWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    // From here the window has no drag trigger left, so even a file, which other tests see
    // accepted, must be refused.
    ZemWindowReference_removeDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    int status = -1;
    const std::string output = drag("--uri file:///tmp/a.txt " + at(50, 50), &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "status 0 None\nfinished 0\n");
    EXPECT_TRUE(seenNow().empty());
}

TEST_F(Drag, leavingFiresExited)
{
    ZemWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    int status = -1;
    // The first position enters, the second moves, and leaving takes the place of the drop, so
    // three events are due and none is "completed".
    const std::string output = drag("--uri file:///tmp/a.txt " + at(50, 50) + " " + at(70, 80) + " --leave", &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(waitFor([&] { return seenNow().size() >= 3; }));
    settleFor(0.3);
    const std::vector<Seen> events = seenNow();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].stage, "entered");
    EXPECT_EQ(events[1].stage, "moved");
    EXPECT_EQ(events[2].stage, "exited");
    // The exit event still carries the URLs of the drag.
    EXPECT_EQ(events[2].urls, std::vector<std::string>{"file:/tmp/a.txt"});
}

TEST_F(Drag, onlyLocalFilesBecomePathsAndNamesThatAreNotUtf8AreEscaped)
{
    ZemWindowReference_addDragCallbacks(window, onEntered, onMoved, onCompleted, onExited);
    const std::string host = g_get_host_name();
    // Exactly one of url and leftOut is set in each case.
    struct Case {
        const char *id;
        std::string uri;
        const char *url;       // in the event, or null when left out
        const char *leftOut;  // the log line's reason when left out
    } cases[] = {
        {"another host", "file://otherhost/etc/passwd", nullptr, "names another host"},
        {"no host", "file:///tmp/zem-drop/a.txt", "file:/tmp/zem-drop/a.txt", nullptr},
        {"localhost", "file://localhost/tmp/zem-drop/b.txt", "file:/tmp/zem-drop/b.txt", nullptr},
        {"this machine by name", "file://" + host + "/tmp/zem-drop/c.txt", "file:/tmp/zem-drop/c.txt", nullptr},
        {"a name that is not UTF-8", "file:///tmp/zem-drop/d%FFe.txt", "file:/tmp/zem-drop/d%FFe.txt", nullptr},
        {"a host address", "file://192.0.2.7/tmp/zem-drop/f.txt", nullptr, "names no file of this machine"},
        {"not a file", "http://example.com/g.txt", nullptr, "names no file of this machine"},
    };
    std::string arguments;
    std::vector<std::string> expectedUrls;
    // All cases travel in one drag, so the four accepted URLs must arrive in order with the three
    // refused ones missing from between them.
    for (const Case &c : cases) {
        arguments += "--uri '" + c.uri + "' ";
        if (c.url)
            expectedUrls.push_back(c.url);
    }
    ScopedCapturedLog log;
    int status = -1;
    // With a single position the drag has two stages, entered and completed, and both must carry
    // the same filtered list.
    const std::string output = drag(arguments + at(40, 50), &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(waitFor([&] {
        const std::vector<Seen> events = seenNow();
        return !events.empty() && events.back().stage == "completed";
    }));
    const std::vector<Seen> events = seenNow();
    for (const Seen &event : events)
        EXPECT_EQ(event.urls, expectedUrls) << event.stage;
    // Each URL left out is said once a drag, at its first stage.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The space after the URI ends the match at the full URI. Although two stages fire, a
        // refused URL is logged once, and an accepted one not at all.
        EXPECT_EQ(log.count("The dropped URL " + c.uri + " "), c.leftOut ? 1 : 0) << testing::PrintToString(log.copy());
        if (c.leftOut) {
            EXPECT_EQ(log.count("The dropped URL " + c.uri + " " + c.leftOut + "; it is left out."), 1);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return windowTestMain(argc, argv);
}
