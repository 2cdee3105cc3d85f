// Recording a real graphics window on a private X server: Ctrl+Alt+E starts and stops, the
// File menu item follows, the movie holds every frame the window drew (checked with ffprobe
// and by decoding with ffmpeg), a resize while recording keeps the movie's size, and the
// save dialog, driven with xdotool, moves, replaces, keeps the movie on Cancel and asks
// again after an alert; stopping in full screen leaves it before the dialog shows.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "library/ZemGraphicsWindowRecording.h"
#include "library/ZemWindowReferenceGetters.h"
#include "library/support/ZemFullScreenTestSupport.h"
#include "library/support/ZemGraphicsWindowTestSupport.h"
#include "library/support/ZemMovieTestSupport.h"
#include "platform/ZemApp.h"

using namespace zemtest;

namespace {

bool exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dialog on the screen with the keyboard focus, as the test sees it (one without the
// focus is given it, and found at the next look).
struct ShownDialog {
    bool found = false;
    std::string title, acceptLabel, currentName, filterName, message;
    GtkMessageType messageType = GTK_MESSAGE_OTHER;
};

enum class DialogKind { Chooser, Message };

ShownDialog focusedDialog(DialogKind kind)
{
    ShownDialog shown;
    onMain([&] {
        GList *windows = gtk_window_list_toplevels();
        for (GList *at = windows; at; at = at->next) {
            GtkWindow *window = GTK_WINDOW(at->data);
            const bool wanted = kind == DialogKind::Chooser ? GTK_IS_FILE_CHOOSER_DIALOG(window)
                                                            : GTK_IS_MESSAGE_DIALOG(window);
            if (!wanted || !gtk_widget_get_mapped(GTK_WIDGET(window)))
                continue;
            if (!gtk_window_has_toplevel_focus(window)) {
                // Without a window manager, a dialog the toolkit opens by itself gets no focus.
                gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window)), GDK_CURRENT_TIME);
                continue;
            }
            shown.found = true;
            shown.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
            if (kind == DialogKind::Chooser) {
                GtkWidget *accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
                if (accept && GTK_IS_BUTTON(accept) && gtk_button_get_label(GTK_BUTTON(accept)))
                    shown.acceptLabel = gtk_button_get_label(GTK_BUTTON(accept));
                if (gchar *name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(window))) {
                    shown.currentName = name;
                    g_free(name);
                }
                if (GtkFileFilter *filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(window)))
                    shown.filterName = gtk_file_filter_get_name(filter) ? gtk_file_filter_get_name(filter) : "";
            } else {
                gchar *text = nullptr;
                g_object_get(window, "text", &text, "message-type", &shown.messageType, nullptr);
                shown.message = text ? text : "";
                g_free(text);
            }
        }
        g_list_free(windows);
    });
    return shown;
}

bool anyDialogMapped()
{
    bool mapped = false;
    onMain([&] {
        GList *windows = gtk_window_list_toplevels();
        for (GList *at = windows; at; at = at->next)
            if (GTK_IS_DIALOG(at->data) && gtk_widget_get_mapped(GTK_WIDGET(at->data)))
                mapped = true;
        g_list_free(windows);
    });
    return mapped;
}

class Recording : public FadingWindowTest {
protected:
    void SetUp() override
    {
        FadingWindowTest::SetUp();
        if (IsSkipped())
            return;
        ZEM_REQUIRE_FFMPEG_TOOLS();
        ZemApp_windowFadeSeconds = 0;
        // No list of recent files: GLib's reader of that list loses a few strings each time
        // the save dialog's additions make the toolkit reload it.
        onMain([] { g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr); });
        char pattern[] = "/tmp/zem-window-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // Temporary movies go to the test's own directory.
        if (const char *saved = getenv("TMPDIR"))
            savedTemporaryDirectory = saved;
        setenv("TMPDIR", directory.c_str(), 1);
    }
    void TearDown() override
    {
        if (window) {
            closeAndWait(window);
            ZemRelease(window);
        }
        if (savedTemporaryDirectory.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTemporaryDirectory.c_str(), 1);
        if (!directory.empty())
            runCommand("rm -rf '" + directory + "'");
        FadingWindowTest::TearDown();
    }

    // A window of `width` × `height` pixels that has settled and has the keyboard focus.
    void open(int width, int height)
    {
        window = makeWindow(callbacks);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(settle(window, callbacks));
        resize(width, height);
        ASSERT_TRUE(settle(window, callbacks));
        drawn = layerOf(window)->framesDrawn.load();
        focus();
    }

    void resize(int width, int height)
    {
        ASSERT_TRUE(xdotool("windowsize " + std::to_string(toplevelXid(window)) + " " + std::to_string(width) + " " +
                            std::to_string(height)));
        ASSERT_TRUE(waitFor([&] {
            int64_t w = 0, h = 0;
            ZemWindowReference_getContentSize(window, &w, &h, nullptr);
            return w == width && h == height;
        }));
    }

    // Gives the window the keyboard focus, so that it is the main window with its menus.
    void focus()
    {
        auto *graphicsWindow = static_cast<ZemGraphicsWindow *>(window);
        ASSERT_TRUE(waitFor([&] {
            bool main = false;
            onMain([&] {
                main = zem::internal::mainGraphicsWindow() == graphicsWindow;
                if (!main)
                    ZemNativeWindow_makeKey(graphicsWindow->native);
            });
            return main;
        })) << "the window never became the main window";
    }

    // Draws one frame from `pixels` and waits until the window has shown it.
    void show(int width, int height, const std::vector<uint8_t> &pixels)
    {
        ZemIoSurface surface = makeSurface(width, height, pixels);
        ASSERT_NE(surface, nullptr);
        callbacks.push(surface);
        ASSERT_TRUE(drawUntil(window, callbacks, ++drawn));
    }

    // Waits until the window has drawn all the frames asked for (a frame asked for with no
    // surface left to hand out gives the held surface back, and with it the frame that a
    // new recording starts with).
    bool quiet() { return drawsStopped(callbacks); }

    bool recording()
    {
        bool is = false;
        onMain([&] { is = static_cast<ZemGraphicsWindow *>(window)->recorder != nullptr; });
        return is;
    }

    std::string temporaryPath()
    {
        std::string path;
        onMain([&] { path = static_cast<ZemGraphicsWindow *>(window)->temporaryMoviePath; });
        return path;
    }

    // The File menu's recording item as the window shows it now.
    std::string recordingItemTitle()
    {
        std::string title;
        onMain([&] {
            auto *w = static_cast<ZemGraphicsWindow *>(window);
            if (!w->menu)
                return;
            for (const auto &top : *w->menu)
                for (const auto &item : top.items)
                    if (item.action == zem::internal::MenuAction::ToggleRecording)
                        title = item.title;
        });
        return title;
    }

    // Shows a frame and Ctrl+Alt+E: starts a recording, whose first frame is that one;
    // answers the movie's temporary path.
    std::string start(int width, int height, const std::vector<uint8_t> &pixels)
    {
        // The window holds the frame it shows until it draws the next: a frame asked for
        // when none is left to hand out gives it back. Shown again until held.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int before = callbacks.draws.load();
            show(width, height, pixels);
            EXPECT_TRUE(quiet());
            if (callbacks.draws.load() == before + 1)
                break;
        }
        focus();
        EXPECT_TRUE(xdotool("key ctrl+alt+e"));
        EXPECT_TRUE(waitFor([&] { return recording(); })) << "Ctrl+Alt+E started no recording";
        return temporaryPath();
    }

    // Ctrl+Alt+E again: stops, and waits for the save dialog.
    ShownDialog stop()
    {
        focus();
        EXPECT_TRUE(xdotool("key ctrl+alt+e"));
        ShownDialog chooser;
        EXPECT_TRUE(waitFor([&] { return (chooser = focusedDialog(DialogKind::Chooser)).found; }))
            << "no save dialog after stopping";
        return chooser;
    }

    // Types `path` into the shown save dialog's name field and presses Return.
    void typePath(const std::string &path)
    {
        ASSERT_TRUE(xdotool("key ctrl+a"));
        ASSERT_TRUE(xdotool("type --delay 15 '" + path + "'"));
        ASSERT_TRUE(xdotool("key Return"));
    }

    Callbacks callbacks;
    ZemWindowOpenGl window = nullptr;
    uint64_t drawn = 0;
    std::string directory, savedTemporaryDirectory;
};

}  // namespace

TEST_F(Recording, ctrlAltEStartsAndStopsAndTheMovieHoldsEveryFrameDrawn)
{
    // An odd size: the movie is padded to 322 × 242.
    const int width = 321, height = 241;
    open(width, height);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(recordingItemTitle(), "Start Recording");

    // The frame shown when recording starts is the movie's first.
    const std::string temporary = start(width, height, halfFrame(width, height, movieColours[0]));
    EXPECT_EQ(recordingItemTitle(), "Stop Recording\u2026");
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(temporary.rfind(directory + "/", 0), 0u) << temporary;
    for (int k = 1; k < 6; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        show(width, height, halfFrame(width, height, movieColours[k]));
    }

    const ShownDialog chooser = stop();
    EXPECT_FALSE(recording());
    EXPECT_EQ(recordingItemTitle(), "Start Recording");
    EXPECT_EQ(chooser.title, "Save Movie");
    EXPECT_EQ(chooser.acceptLabel, "Save");
    char *name = ZemApp_getName();
    EXPECT_EQ(chooser.currentName, std::string(name) + ".mov");
    free(name);
    EXPECT_NE(chooser.filterName.find("*.mov"), std::string::npos) << chooser.filterName;
    // A frame drawn while the dialog is up is not in the movie.
    show(width, height, halfFrame(width, height, movieColours[0]));

    const std::string saved = directory + "/saved.mov";
    typePath(saved);
    ASSERT_TRUE(waitFor([&] { return exists(saved) && !exists(temporary) && !anyDialogMapped(); }))
        << "the movie was not moved to " << saved;

    const Probe movie = probe(saved);
    EXPECT_EQ(movie.brand, "qt  ");
    EXPECT_EQ(movie.streams, 1);
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.width, 322);
    EXPECT_EQ(movie.height, 242);
    EXPECT_EQ(movie.pts.size(), 6u) << "frames in the movie";
    const auto frames = decode(saved, 322, 242);
    ASSERT_EQ(frames.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_COLOUR_NEAR(pixelAt(frames[k], 322, 160, 30), movieColours[k], 4, "top of frame " << k);
        EXPECT_COLOUR_NEAR(pixelAt(frames[k], 322, 160, 210), (Rgb{0, 0, 0}), 4, "bottom of frame " << k);
    }
}

TEST_F(Recording, aResizeWhileRecordingKeepsTheMovieSizeAndFitsLaterFramesInside)
{
    open(320, 240);
    ASSERT_FALSE(HasFatalFailure());
    const std::string temporary = start(320, 240, halfFrame(320, 240, movieColours[0]));

    // Twice as wide: the frames the window now draws are fitted inside 320 × 240, as
    // 320 × 120 with empty bands above and below.
    resize(640, 240);
    show(640, 240, solidPixels(640, 240, movieColours[1]));

    stop();
    const std::string saved = directory + "/resized.mov";
    typePath(saved);
    ASSERT_TRUE(waitFor([&] { return exists(saved) && !anyDialogMapped(); }));
    const Probe movie = probe(saved);
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 240);
    ASSERT_EQ(movie.pts.size(), 2u);
    const auto frames = decode(saved, 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_COLOUR_NEAR(pixelAt(frames[0], 320, 160, 40), movieColours[0], 4, "top of the first frame");
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 320, 160, 120), movieColours[1], 4, "middle of the fitted frame");
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 320, 160, 20), (Rgb{0, 0, 0}), 4, "band above the fitted frame");
    EXPECT_COLOUR_NEAR(pixelAt(frames[1], 320, 160, 220), (Rgb{0, 0, 0}), 4, "band below the fitted frame");
}

TEST_F(Recording, theSaveDialogReplacesKeepsTheMovieOnCancelAndAsksAgainAfterAnAlert)
{
    open(64, 48);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> frame = halfFrame(64, 48, movieColours[2]);

    // Over an existing file: the dialog asks to replace it, and it is replaced.
    const std::string existing = directory + "/existing.mov";
    std::ofstream(existing) << "an older file";
    std::string temporary = start(64, 48, frame);
    stop();
    typePath(existing);
    ShownDialog confirm;
    ASSERT_TRUE(waitFor([&] { return (confirm = focusedDialog(DialogKind::Message)).found; }))
        << "no confirmation before replacing";
    EXPECT_EQ(confirm.messageType, GTK_MESSAGE_QUESTION);
    ASSERT_TRUE(xdotool("key alt+r"));  // Replace
    ASSERT_TRUE(waitFor([&] { return !exists(temporary) && !anyDialogMapped(); }));
    EXPECT_NE(readFile(existing), "an older file");
    EXPECT_EQ(probe(existing).pts.size(), 1u);

    // Cancel: the movie stays in the temporary directory.
    temporary = start(64, 48, frame);
    stop();
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(waitFor([&] { return !anyDialogMapped(); }));
    EXPECT_FALSE(recording());
    ASSERT_TRUE(exists(temporary));
    EXPECT_EQ(probe(temporary).pts.size(), 1u);

    // A place that cannot be written: an alert, then the dialog again.
    temporary = start(64, 48, frame);
    stop();
    typePath("/proc/zem-recording-" + std::to_string(getpid()) + ".mov");
    ShownDialog alert;
    ASSERT_TRUE(waitFor([&] { return (alert = focusedDialog(DialogKind::Message)).found; })) << "no alert";
    EXPECT_EQ(alert.messageType, GTK_MESSAGE_ERROR);
    EXPECT_FALSE(alert.message.empty());
    ASSERT_TRUE(xdotool("key Return"));
    ASSERT_TRUE(waitFor([&] { return focusedDialog(DialogKind::Chooser).found; })) << "the dialog did not come back";
    EXPECT_TRUE(exists(temporary));
    const std::string saved = directory + "/after-the-alert.mov";
    typePath(saved);
    ASSERT_TRUE(waitFor([&] { return exists(saved) && !exists(temporary) && !anyDialogMapped(); }));
    EXPECT_EQ(probe(saved).pts.size(), 1u);
}

TEST_F(Recording, stoppingInFullScreenLeavesItBeforeTheDialogShows)
{
    open(64, 48);
    ASSERT_FALSE(HasFatalFailure());
    const WindowGeometry windowed = frameOf(window);
    const std::string temporary = start(64, 48, halfFrame(64, 48, movieColours[5]));
    ASSERT_TRUE(xdotool("key ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return isFullScreenNow(window); }));
    show(64, 48, halfFrame(64, 48, movieColours[0]));

    // While the dialog is up, the window is windowed again, in its windowed frame.
    stop();
    EXPECT_FALSE(isFullScreenNow(window));
    EXPECT_TRUE(waitFor([&] { return sameRect(frameOf(window), windowed.x, windowed.y, windowed.width, windowed.height); }));
    EXPECT_TRUE(anyDialogMapped());
    const std::string saved = directory + "/from-full-screen.mov";
    typePath(saved);
    ASSERT_TRUE(waitFor([&] { return exists(saved) && !exists(temporary) && !anyDialogMapped(); }));
    EXPECT_EQ(probe(saved).pts.size(), 2u);
}

TEST_F(Recording, closingTheWindowWhileRecordingKeepsTheMovie)
{
    open(64, 48);
    ASSERT_FALSE(HasFatalFailure());
    const std::string temporary = start(64, 48, halfFrame(64, 48, movieColours[3]));
    show(64, 48, halfFrame(64, 48, movieColours[4]));
    closeAndWait(window);
    ZemRelease(window);
    window = nullptr;
    EXPECT_FALSE(anyDialogMapped());
    ASSERT_TRUE(exists(temporary));
    EXPECT_EQ(probe(temporary).pts.size(), 2u);
}

int main(int argc, char **argv)
{
    // The toolkit keeps its list of recent files in the user's data folder: the tests use
    // a folder of their own.
    char dataHome[] = "/tmp/zem-recording-data-XXXXXX";
    const bool ownDataHome = mkdtemp(dataHome) != nullptr;
    if (ownDataHome)
        setenv("XDG_DATA_HOME", dataHome, 1);
    const int result = windowTestMain(argc, argv);
    if (ownDataHome)
        runCommand(std::string("rm -rf '") + dataHome + "'");
    return result;
}
