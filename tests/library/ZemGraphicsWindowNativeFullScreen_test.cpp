// The window manager's own full screen, under a private openbox (its own HOME and
// configuration) on a private X server with two monitors: the state appears and the
// transition ends once the window manager confirms; transitions of two windows run one
// after the other; a window manager that dies mid-transition holds up nobody for long; full
// screen on another monitor leaves, then enters there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/ZemRenderedLayers.h"
#include "library/ZemScreenCommon.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemFullScreenTestSupport.h"
#include "platform/ZemApp.h"
#include "platform/ZemNativeWindowFullScreen.h"
#include "support/ZemCapturedLog.h"

using namespace zemtest;

namespace {

// A private openbox on the test server, stopped by its pid.
class Openbox {
public:
    static bool present() { return system("command -v openbox >/dev/null 2>&1") == 0; }

    bool start()
    {
        // The directory is made once per object, so a start after stop() uses the same home and
        // configuration again.
        if (home.empty()) {
            // mkdtemp writes the final name over the X characters, so the pattern has to be a
            // writable array.
            char pattern[] = "/tmp/zem-openbox-XXXXXX";
            if (!mkdtemp(pattern))
                return false;
            home = pattern;
            // The stream is a temporary that closes at the end of this statement, so the
            // configuration is complete on disk before openbox is started.
            std::ofstream(home + "/rc.xml")
                << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                   "<focus><focusNew>yes</focusNew></focus><desktops><number>1</number></desktops>"
                   "</openbox_config>\n";
        }
        const std::string display = windowTestServer()->displayName();
        const std::string config = home + "/rc.xml";
        pid = fork();
        if (pid == 0) {
            // The kernel kills the child when the thread that forked it ends, so an aborted test
            // run leaves no window manager behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", "--config-file", config.c_str(), static_cast<char *>(nullptr));
            // Reached only if openbox could not be executed. _exit leaves out the exit handlers
            // and buffered output that the child copied from the test process.
            _exit(127);
        }
        if (pid < 0)
            return false;
        // A running process is not enough: start succeeds once the toolkit, asked on the main
        // thread, sees a window manager that supports full screen.
        return waitFor([] {
            bool managing = false;
            onMain([&] { managing = ZemNativeWindow_windowManagerSupportsFullScreen(); });
            return managing;
        });
    }

    // The check on pid matters because kill gives other values a wider meaning: 0 signals the
    // whole process group, and -1 every process the user may signal.
    void signal(int number) const
    {
        if (pid > 0)
            kill(pid, number);
    }

    void stop()
    {
        if (pid <= 0)
            return;
        // SIGKILL also ends a process frozen by SIGSTOP, as in the test that stops openbox
        // mid-transition. waitpid then reaps it, and the pid of -1 tells SetUp that a new start is
        // needed.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        // The toolkit notices that the window manager has gone.
        waitFor([] {
            bool managing = true;
            onMain([&] { managing = ZemNativeWindow_windowManagerSupportsFullScreen(); });
            return !managing;
        });
    }

    ~Openbox()
    {
        stop();
        if (!home.empty()) {
            // With an error code remove_all reports failures there instead of throwing, which a
            // destructor must not do.
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }

    pid_t pid = -1;
    std::string home;
};

// Shared by the tests and created by the first SetUp that needs it; the global environment in main
// deletes it.
Openbox *openbox = nullptr;

// Whether the window manager had the window in full screen when the composition was last
// told about the window (at the end of every transition).
std::atomic<int> updates{0};
std::atomic<bool> fullScreenAtLastUpdate{false};
std::atomic<ZemGraphicsWindow *> watched{nullptr};
// The state is read inside the trigger, so the stored value tells whether the window manager had
// already changed it when the transition reported its end. While no window is watched, the stored
// value stays as it was.
void noteUpdate(ZemRenderedLayers)
{
    updates++;
    if (ZemGraphicsWindow *w = watched.load())
        fullScreenAtLastUpdate = ZemNativeWindow_isInWindowManagerFullScreen(w->native);
}

// What a test's own X connection sees of two windows' transitions, in order: "ask N" when
// a client message asks the window manager to change N's state, "full N" when the window
// manager first marks N full screen.
class TransitionRecorder {
public:
    TransitionRecorder(unsigned long a, unsigned long b) : windows{a, b}
    {
        display = XOpenDisplay(windowTestServer()->displayName().c_str());
        if (!display)
            return;
        stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
        fullAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        // Requests to change a window's state are sent to the root window with the substructure
        // masks, so selecting this mask there lets the recorder see them beside the window
        // manager.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        for (unsigned long w : windows)
            XSelectInput(display, w, PropertyChangeMask);
        // The server has handled the event selections once XSync returns, so nothing that a test
        // triggers after construction is missed. The reader starts last, because from then on the
        // connection is used by its thread alone.
        XSync(display, False);
        reader = std::thread([this] { read(); });
    }
    ~TransitionRecorder()
    {
        // The order matters: the flag ends the loop, the join waits until the reader has left the
        // connection, and only then may it be closed. If the display could not be opened, there is
        // no thread to join.
        stopping = true;
        if (reader.joinable())
            reader.join();
        if (display)
            XCloseDisplay(display);
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }

private:
    // Gives 0 for the first window, 1 for the second and -1 for others, whose events are left out.
    int indexOf(Window w) const { return w == windows[0] ? 0 : w == windows[1] ? 1 : -1; }
    // Looks for the full-screen atom in the window's current state list. Xlib hands over items of
    // format 32 as longs, whatever their size on the wire, which is why the data can be read as an
    // array of Atom.
    bool isFull(Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        bool full = false;
        if (XGetWindowProperty(display, w, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                full = full || reinterpret_cast<Atom *>(data)[i] == fullAtom;
        if (data)
            XFree(data);
        return full;
    }
    void read()
    {
        // Polling with XPending keeps the loop from blocking in XNextEvent, where it would not
        // notice the stopping flag until another event came.
        while (!stopping) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                std::string note;
                if (event.type == ClientMessage && event.xclient.message_type == stateAtom) {
                    const int i = indexOf(event.xclient.window);
                    if (i >= 0)
                        note = "ask " + std::to_string(i);
                } else if (event.type == PropertyNotify && event.xproperty.atom == stateAtom) {
                    const int i = indexOf(event.xproperty.window);
                    // A state list can change several times while the window is full screen;
                    // sawFull limits the record to the first time, so that the order can be
                    // compared exactly.
                    if (i >= 0 && !sawFull[i] && isFull(event.xproperty.window)) {
                        sawFull[i] = true;
                        note = "full " + std::to_string(i);
                    }
                }
                if (!note.empty()) {
                    std::lock_guard<std::mutex> guard(lock);
                    recorded.push_back(note);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    unsigned long windows[2];
    bool sawFull[2] = {false, false};
    Display *display = nullptr;
    Atom stateAtom = None, fullAtom = None;
    std::thread reader;
    std::atomic<bool> stopping{false};
    // Mutable because events() is const but still has to lock while the reader may be appending.
    mutable std::mutex lock;
    std::vector<std::string> recorded;
};

// True when the window manager's state matches the one asked for, so passing false waits for the
// full-screen atom to be gone.
bool windowManagerState(ZemWindowOpenGl window, bool fullScreen)
{
    const std::string state = runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " _NET_WM_STATE");
    return (state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos) == fullScreen;
}

// Either flag alone means that the transition is not over. Both are read in one block on the main
// thread, so they belong to the same moment.
bool transitionRuns(ZemWindowOpenGl window)
{
    bool runs = false;
    onMain([&] {
        runs = graphicsWindowOf(window)->programmaticallyTransitioningFullScreen ||
               graphicsWindowOf(window)->programmaticallyResizingWindow;
    });
    return runs;
}

class NativeFullScreen : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (!Openbox::present()) {
            // A missing openbox is a failure under CI, where a skip could pass unnoticed, and a
            // skip elsewhere.
            if (ZemXServer::inCI())
                FAIL() << "openbox is not installed (CI is set)";
            GTEST_SKIP() << "openbox is not installed";
        }
        if (system("command -v xprop >/dev/null 2>&1") != 0)
            FAIL() << "xprop is not installed";
        if (!openbox) {
            // The second monitor comes first, so that the window manager knows it from the start.
            ASSERT_EQ(windowTestServer()->run({"xrandr", "--setmonitor", "SECOND", "640/170x480/130+1000+0", "none"}),
                      0);
            openbox = new Openbox();
        }
        // Checks the pid and not only the pointer, so a test that ended with openbox stopped does
        // not leave the next one without a window manager.
        if (openbox->pid <= 0) {
            ASSERT_TRUE(openbox->start());
        }
    }

    // Failures here are only recorded and the window is returned even if null, so each test
    // asserts on the result itself.
    ZemWindowOpenGl open(Callbacks &callbacks)
    {
        ZemWindowOpenGl window = makeWindow(callbacks);
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(settle(window, callbacks));
        // Managed: the window manager has put its frame around the window.
        EXPECT_TRUE(waitFor([&] {
            return !runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " _NET_FRAME_EXTENTS")
                        .empty() &&
                   runCommand("xprop -id " + std::to_string(toplevelXid(window)) + " _NET_FRAME_EXTENTS")
                           .find("=") != std::string::npos;
        }));
        return window;
    }

    // Waits for the window to close before giving up the test's own reference to it.
    void close(ZemWindowOpenGl window)
    {
        closeAndWait(window);
        ZemRelease(window);
    }
};

TEST_F(NativeFullScreen, theTransitionEndsOnceTheWindowManagerConfirms)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = open(callbacks);
    ASSERT_NE(window, nullptr);
    // Set before the trigger is enabled, so that the first update already finds the window.
    watched = graphicsWindowOf(window);
    ZemGraphicsWindow_enableUpdatedWindowTrigger(graphicsWindowOf(window), noteUpdate);

    bool resizingAtOnce = false;
    onMain([&] {
        zem::internal::setFullScreen(graphicsWindowOf(window), true, nullptr);
        // Read in the same main-thread block as the request, before the event loop can handle an
        // answer from the window manager; a transition that finished at once would show false
        // here.
        resizingAtOnce = graphicsWindowOf(window)->programmaticallyResizingWindow;
        EXPECT_TRUE(graphicsWindowOf(window)->isInMacFullScreenMode);
        EXPECT_NE(graphicsWindowOf(window)->styleMask, 0u) << "the native mode keeps the style";
    });
    EXPECT_TRUE(resizingAtOnce) << "the transition runs until the window manager confirms";
    EXPECT_TRUE(isFullScreenNow(window));
    EXPECT_TRUE(waitFor([&] { return windowManagerState(window, true); }));
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(window); }));
    EXPECT_TRUE(fullScreenAtLastUpdate.load()) << "finished after the window manager's state changed";
    EXPECT_EQ(fullScreenItemTitle(window), "Exit Full Screen");
    // The content has to fill the first monitor, which is the 1000 by 500 screen that main asks
    // for.
    EXPECT_TRUE(waitFor([&] {
        int64_t w = 0, h = 0;
        ZemWindowReference_getContentSize(window, &w, &h, nullptr);
        return w == 1000 && h == 500;
    }));
    EXPECT_EQ(ZemApp_getPresentationOptions(), 0u) << "the window manager's full screen leaves the options alone";

    // Escape leaves the same way.
    int status = -1;
    // The key goes through the X server to the window with the focus, not straight to the
    // program's own functions.
    runCommand("xdotool key Escape", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(waitFor([&] { return !isFullScreenNow(window); }));
    EXPECT_TRUE(waitFor([&] { return windowManagerState(window, false); }));
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(window); }));
    EXPECT_FALSE(fullScreenAtLastUpdate.load());
    EXPECT_EQ(fullScreenItemTitle(window), "Enter Full Screen");

    // The trigger goes first, then the pointer it reads, and the window last, so no update can
    // look at a window that is being closed.
    ZemGraphicsWindow_disableTriggers(graphicsWindowOf(window));
    watched = nullptr;
    close(window);
}

TEST_F(NativeFullScreen, twoWindowsAskedTogetherTransitionOneAfterTheOther)
{
    Callbacks callbacksA, callbacksB;
    ZemWindowOpenGl a = open(callbacksA);
    ZemWindowOpenGl b = open(callbacksB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Created once both windows are open and framed, so the record holds their transitions and not
    // their setup. Here 0 stands for a and 1 for b.
    TransitionRecorder recorder(toplevelXid(a), toplevelXid(b));
    // Both requests are made in one block, so b asks while a's transition still waits for its
    // confirmation.
    onMain([&] {
        zem::internal::setFullScreen(graphicsWindowOf(a), true, nullptr);
        zem::internal::setFullScreen(graphicsWindowOf(b), true, nullptr);
    });
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(a) && !transitionRuns(b); }));
    // b's request goes out only once the window manager has finished a's transition.
    EXPECT_TRUE(waitFor([&] { return recorder.events().size() >= 4; }));
    const std::vector<std::string> expected = {"ask 0", "full 0", "ask 1", "full 1"};
    EXPECT_EQ(recorder.events(), expected);
    EXPECT_TRUE(windowManagerState(a, true));
    EXPECT_TRUE(windowManagerState(b, true));

    onMain([&] {
        zem::internal::setFullScreen(graphicsWindowOf(a), false, nullptr);
        zem::internal::setFullScreen(graphicsWindowOf(b), false, nullptr);
    });
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(a) && !transitionRuns(b); }));
    EXPECT_TRUE(windowManagerState(a, false));
    EXPECT_TRUE(windowManagerState(b, false));
    close(a);
    close(b);
}

TEST_F(NativeFullScreen, aWindowManagerStoppedMidTransitionHoldsUpLaterTransitionsOnlyUntilTheTimeLimit)
{
    Callbacks callbacksA, callbacksB;
    ZemWindowOpenGl a = open(callbacksA);
    ZemWindowOpenGl b = open(callbacksB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    zemtest::ScopedCapturedLog log;

    // The window manager freezes before it can answer, then dies; a new one starts.
    openbox->signal(SIGSTOP);
    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(a), true, nullptr); });
    // Openbox may die only after a's transition has begun; otherwise a would not be holding the
    // gate when b asks.
    EXPECT_TRUE(waitFor([&] {
        bool asked = false;
        onMain([&] { asked = graphicsWindowOf(a)->programmaticallyTransitioningFullScreen; });
        return asked;
    }));
    openbox->stop();
    ASSERT_TRUE(openbox->start());

    // b's transition waits for the gate a holds, until the time limit frees it.
    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(b), true, nullptr); });
    // The limit of 30 given to these waits has to outlast the program's own time limit, which must
    // run out before b can go on.
    EXPECT_TRUE(waitFor([&] { return log.contains("didn't finish a full-screen transition"); }, 30));
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(a); }, 30)) << "a's transition was given up";
    EXPECT_TRUE(waitFor([&] { return windowManagerState(b, true); }, 30));
    EXPECT_TRUE(waitFor([&] { return !transitionRuns(b); }, 30));

    // Later transitions go on as before.
    onMain([&] {
        zem::internal::setFullScreen(graphicsWindowOf(b), false, nullptr);
        zem::internal::setFullScreen(graphicsWindowOf(a), false, nullptr);
    });
    EXPECT_TRUE(waitFor([&] { return windowManagerState(b, false) && !transitionRuns(b) && !transitionRuns(a); }));
    // Exactly one message: a's transition ran into the time limit, while b's and the later ones
    // ended normally.
    EXPECT_EQ(log.count("didn't finish a full-screen transition"), 1);
    close(a);
    close(b);
}

// Asks the window manager to change a window's full-screen state as a pager would (not
// through the window).
void askWindowManager(unsigned long xid, bool fullScreen)
{
    Display *display = XOpenDisplay(windowTestServer()->displayName().c_str());
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 2;  // a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XCloseDisplay(display);
}

TEST_F(NativeFullScreen, theUsersTransitionsOnlyMoveTheMode)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = open(callbacks);
    ASSERT_NE(window, nullptr);
    askWindowManager(toplevelXid(window), true);
    EXPECT_TRUE(waitFor([&] { return isFullScreenNow(window); }));
    EXPECT_TRUE(windowManagerState(window, true));
    EXPECT_EQ(fullScreenItemTitle(window), "Exit Full Screen");
    // The window manager made this change, so neither flag of a transition of the program's own
    // may be set, although the mode has already followed.
    onMain([&] {
        EXPECT_FALSE(graphicsWindowOf(window)->programmaticallyTransitioningFullScreen);
        EXPECT_FALSE(graphicsWindowOf(window)->programmaticallyResizingWindow);
    });
    askWindowManager(toplevelXid(window), false);
    EXPECT_TRUE(waitFor([&] { return !isFullScreenNow(window); }));
    EXPECT_EQ(fullScreenItemTitle(window), "Enter Full Screen");

    // The gate was not taken: a transition of the window's own still runs at once.
    onMain([&] { zem::internal::setFullScreen(graphicsWindowOf(window), true, nullptr); });
    EXPECT_TRUE(waitFor([&] { return windowManagerState(window, true) && !transitionRuns(window); }));
    close(window);
}

TEST_F(NativeFullScreen, fullScreenOnAnotherScreenLeavesThenEntersThere)
{
    Callbacks callbacks;
    ZemWindowOpenGl window = open(callbacks);
    ASSERT_NE(window, nullptr);
    ZemScreen primary{}, second{};
    primary.type = ZemScreenType_Primary;
    second.type = ZemScreenType_Secondary;

    onMain([&] { zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, primary); });
    ASSERT_TRUE(waitFor([&] { return windowManagerState(window, true) && !transitionRuns(window); }));
    // The starting point has to be the first monitor, or the later move to the second would prove
    // nothing.
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 0, 0, 1000, 500); }));

    bool wanted = false;
    // All of this is read before the event loop runs again: the window has already left full
    // screen in its own view, and the request for the second screen is kept in shouldGoFullscreen
    // until the exit has finished.
    onMain([&] {
        zem::internal::applyFullScreenProperty(graphicsWindowOf(window), true, second);
        wanted = graphicsWindowOf(window)->shouldGoFullscreen.has_value();
        EXPECT_FALSE(zem::internal::isFullScreen(graphicsWindowOf(window))) << "leaving first";
    });
    EXPECT_TRUE(wanted) << "entered again once the exit has finished";
    // The second monitor's rectangle as declared in SetUp, so the window entered there and did not
    // return to the first.
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), 1000, 0, 640, 480); }))
        << frameOf(window).x << "," << frameOf(window).y << " " << frameOf(window).width << "x"
        << frameOf(window).height;
    EXPECT_TRUE(waitFor([&] { return windowManagerState(window, true) && !transitionRuns(window); }));
    // The kept request has to be used up, or the window could enter full screen again after a
    // later exit.
    onMain([&] { EXPECT_FALSE(graphicsWindowOf(window)->shouldGoFullscreen.has_value()); });
    EXPECT_TRUE(isFullScreenNow(window));
    close(window);
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The window manager stops with the tests, while the main thread still runs the event loop.
    struct StopOpenbox : testing::Environment {
        // Runs after the last test but before runWindowTests returns. Openbox's destructor calls
        // stop(), which asks the toolkit through onMain and therefore needs the event loop. If
        // every test was skipped, the pointer is null and delete does nothing.
        void TearDown() override
        {
            delete openbox;
            openbox = nullptr;
        }
    };
    // GoogleTest takes ownership of the environment and deletes it, so it must come from new and
    // must not be deleted here.
    testing::AddGlobalTestEnvironment(new StopOpenbox());
    // The tests rely on this size: full screen on the first monitor is expected to be 1000 by 500,
    // and the second monitor begins at x 1000.
    return runWindowTests({.width = 1000, .height = 500});
}
