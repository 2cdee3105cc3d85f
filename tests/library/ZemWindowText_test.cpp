// Console windows on a private X server: the window itself, typing with xdotool and what
// the triggers report, the Edit menu's keys and the clipboard (xclip), appending and
// scrolling, and the facades' fade in and out and ordering.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemWindowText.h"
#include "library/support/ZemWindowTestSupport.h"
#include "platform/ZemApp.h"
#include "platform/ZemConsoleView.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindow.h"

using namespace zemtest;

namespace {

// What the triggers reported, in order, as "c:x", "w:word", "l:line".
std::mutex reportLock;
// Triggers add to this while the test's thread reads it, so each access takes `reportLock`.
std::vector<std::string> reports;

void typedLine(ZemText text)
{
    std::lock_guard<std::mutex> guard(reportLock);
    reports.push_back(std::string("l:") + text);
}
void typedWord(ZemText text)
{
    std::lock_guard<std::mutex> guard(reportLock);
    reports.push_back(std::string("w:") + text);
}
void typedCharacter(ZemText text)
{
    std::lock_guard<std::mutex> guard(reportLock);
    reports.push_back(std::string("c:") + text);
}

// The swap empties the list under the same lock that reads it, so a report arriving meanwhile
// lands in the next batch and is not lost.
std::vector<std::string> takeReports()
{
    std::lock_guard<std::mutex> guard(reportLock);
    std::vector<std::string> taken;
    taken.swap(reports);
    return taken;
}

size_t reportCount()
{
    std::lock_guard<std::mutex> guard(reportLock);
    return reports.size();
}

// Test bodies run on a worker thread, while GTK belongs to the main one. Every GTK call therefore
// goes through onMain, with results brought back in captured variables.
class Console : public FadingWindowTest {
protected:
    void SetUp() override
    {
        FadingWindowTest::SetUp();
        // A skip in the base class returns only from that function, so it has to be checked again
        // here. `window` then stays null, which TearDown allows for.
        if (IsSkipped())
            return;
        ZemApp_windowFadeSeconds = 0;
        // A key held long on a loaded machine must not repeat.
        static std::once_flag noRepeat;
        std::call_once(noRepeat, [] { runCommand("xset r off"); });
        // Drops whatever an earlier test left in the shared list.
        takeReports();
        window = ZemWindowText_make();
        ASSERT_NE(window, nullptr);
        // A reference of the test's own, so the pointer stays valid after the close until TearDown
        // releases it.
        ZemRetain(window);
        onMain([&] { view = ZemWindowTextInternal_getView(static_cast<ZemWindowTextInternal *>(window)); });
        onMain([&] { xid = ZemConsoleView_getXid(view); });
        ASSERT_TRUE(waitFor([&] { return windowGeometry(xid).mapped; }));
        // Simulated keys go to whatever has the focus. Typing before both the text widget and its
        // window have it would lose the first characters.
        ASSERT_TRUE(waitFor([&] {
            bool active = false;
            onMain([&] { active = gtk_widget_has_focus(textWidget()) && gtk_window_is_active(toplevel()); });
            return active;
        })) << "the console never got the keyboard focus";
    }
    void TearDown() override
    {
        if (window) {
            // Stops the reports first, so that a late key cannot add to the list of the next test.
            ZemWindowText_disableTriggers(window);
            closeAndWait();
            ZemRelease(window);
        }
        FadingWindowTest::TearDown();
    }

    // This and `toplevel` do not change threads themselves, so they may be called only inside
    // onMain.
    GtkWidget *textWidget() { return static_cast<GtkWidget *>(ZemConsoleView_getTextWidget(view)); }
    GtkWindow *toplevel() { return GTK_WINDOW(gtk_widget_get_toplevel(textWidget())); }

    // The view returns an allocated copy, which is freed here once its text is in a std::string.
    std::string text()
    {
        std::string copy;
        onMain([&] {
            char *t = ZemConsoleView_copyText(view);
            copy = t;
            free(t);
        });
        return copy;
    }

    // Waits until every main-queue item queued so far has run.
    void settle()
    {
        // An item that ran before the first call may have queued another one. The second call
        // waits behind that one as well.
        onMain([] {});
        onMain([] {});
    }

    void closeAndWait()
    {
        ZemWindowText_close(window);
        waitFor([&] { return !windowGeometry(xid).mapped; });
    }

    // Numbers the lines from 0, so a count of 2 with prefix "row " gives "row 0" and "row 1". It
    // returns only once the view has taken them in.
    void appendLines(int count, const std::string &prefix)
    {
        for (int i = 0; i < count; ++i)
            ZemWindowText_appendLine(window, (prefix + std::to_string(i)).c_str());
        settle();
    }

    // Serves only to explain a failed scrolling check.
    std::string scrollState()
    {
        std::string state;
        onMain([&] {
            GtkAdjustment *a = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(textWidget()));
            state = "value " + std::to_string(gtk_adjustment_get_value(a)) + ", page " +
                    std::to_string(gtk_adjustment_get_page_size(a)) + ", upper " +
                    std::to_string(gtk_adjustment_get_upper(a));
        });
        return state;
    }

    ZemWindowText window = nullptr;
    ZemConsoleView *view = nullptr;
    unsigned long xid = 0;
};

}  // namespace

TEST_F(Console, isFourHundredBySixHundredTitledWithTheAppNameInMonospaceWithoutClose)
{
    const WindowGeometry geometry = windowGeometry(xid);
    EXPECT_EQ(geometry.width, 400);
    EXPECT_EQ(geometry.height, 600);

    char *name = ZemApp_getName();
    // xprop prints the title in quotes. Searching for the name with its quotes makes sure that the
    // title is the name and nothing more.
    const std::string title = runCommand("xprop -id " + std::to_string(xid) + " WM_NAME");
    EXPECT_NE(title.find(std::string("\"") + name + "\""), std::string::npos) << title;
    free(name);

    // Each starts as the opposite of what is expected, so a callback that stops early at its
    // ASSERT cannot pass the checks below.
    bool deletable = true, monospace = false, editable = false;
    std::string family;
    GtkPolicyType verticalPolicy = GTK_POLICY_AUTOMATIC;
    onMain([&] {
        deletable = gtk_window_get_deletable(toplevel());
        editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(textWidget()));
        GtkWidget *scrolled = gtk_widget_get_parent(textWidget());
        gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), nullptr, &verticalPolicy);
        // The font the text is shown in, as fontconfig resolves it.
        PangoContext *context = gtk_widget_get_pango_context(textWidget());
        // Loading the font resolves a generic family to an installed one, which is what the family
        // list below can be searched for.
        PangoFont *font = pango_context_load_font(context, pango_context_get_font_description(context));
        ASSERT_NE(font, nullptr);
        PangoFontDescription *description = pango_font_describe(font);
        family = pango_font_description_get_family(description);
        PangoFontFamily **families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_context_get_font_map(context), &families, &count);
        for (int i = 0; i < count; ++i)
            if (family == pango_font_family_get_name(families[i]))
                monospace = pango_font_family_is_monospace(families[i]);
        // Only the array is the caller's to free; the families in it belong to the font map.
        g_free(families);
        pango_font_description_free(description);
        g_object_unref(font);
    });
    EXPECT_FALSE(deletable);
    EXPECT_TRUE(editable);
    EXPECT_EQ(verticalPolicy, GTK_POLICY_ALWAYS);
    EXPECT_TRUE(monospace) << family;

    // A close request from the window manager (WM_DELETE_WINDOW) leaves the window open.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here the console's own process.
    XSendEvent(display, xid, False, NoEventMask, &event);
    // Makes sure the server has received the event before the connection is closed.
    XSync(display, False);
    XCloseDisplay(display);
    // The expected result is that nothing happens, which gives no signal to wait for, so a fixed
    // pause has to do.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    settle();
    EXPECT_TRUE(windowGeometry(xid).mapped);
}

TEST_F(Console, typingReportsCharactersWordsAndTheLine)
{
    ZemWindowText_enableTriggers(window, typedLine, typedWord, typedCharacter);
    ASSERT_TRUE(xdotool("type --delay 30 \"hello world\""));
    ASSERT_TRUE(xdotool("key Return"));
    // Fifteen is 11 typed characters and the newline, two words and one line.
    ASSERT_TRUE(waitFor([] { return reportCount() >= 15; }));
    // Leaves time for surplus reports, which the exact comparison would then catch. A character
    // comes first, then the word it completes, then the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::string> expected = {"c:h", "c:e", "c:l", "c:l", "c:o",  "c: ",     "w:hello",      "c:w",
                                               "c:o", "c:r", "c:l", "c:d", "c:\n", "w:world", "l:hello world"};
    EXPECT_EQ(takeReports(), expected);
    EXPECT_EQ(text(), "hello world\n");

    // A second consecutive space completes no word.
    ASSERT_TRUE(xdotool("type --delay 30 \"a  b\""));
    ASSERT_TRUE(waitFor([] { return reportCount() >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The first space ends the word "a". At the second one the text already ends with a space, so
    // there is no word to report.
    const std::vector<std::string> doubled = {"c:a", "c: ", "w:a", "c: ", "c:b"};
    EXPECT_EQ(takeReports(), doubled);

    // Disabled from this (worker) thread: typing still appends, but nothing is reported.
    ZemWindowText_disableTriggers(window);
    // The space would complete the word "bz", so with triggers still on both character and word
    // reports would appear.
    ASSERT_TRUE(xdotool("type --delay 30 \"z \""));
    ASSERT_TRUE(waitFor([&] { return text() == "hello world\na  bz "; }));
    settle();
    EXPECT_TRUE(takeReports().empty());
}

TEST_F(Console, aCharacterOutsideTheBasicPlaneIsOneText)
{
    ZemWindowText_enableTriggers(window, typedLine, typedWord, typedCharacter);
    // The character gets a key of its own first: xdotool would map one only for the moment
    // of the press, and on a loaded machine the toolkit may look the key up after that.
    int status = -1;
    // xmodmap prints "keycode N = symbols", so an empty fourth field marks a key without a symbol
    // and the second field is its number. The last such key is taken.
    const std::string unused = runCommand("xmodmap -pke | awk '$4 == \"\" { print $2 }' | tail -1", &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(unused.empty()) << "no unused keycode";
    runCommand("xmodmap -e 'keycode " + unused.substr(0, unused.find('\n')) + " = U1F600'", &status);
    ASSERT_EQ(status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    settle();
    ASSERT_TRUE(xdotool("key U1F600"));
    ASSERT_TRUE(waitFor([] { return reportCount() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::string> expected = {"c:\xF0\x9F\x98\x80"};
    // U+1F600 is four bytes in UTF-8 but a surrogate pair in UTF-16. A single report holding all
    // four bytes shows that the character was not split in two.
    EXPECT_EQ(takeReports(), expected);
    EXPECT_EQ(text(), "\xF0\x9F\x98\x80");
}

TEST_F(Console, aPasteAtTheEndReportsItsCharactersAndTheWordBeforeIt)
{
    ZemWindowText_enableTriggers(window, typedLine, typedWord, typedCharacter);
    ASSERT_TRUE(xdotool("type --delay 30 \"xy\""));
    ASSERT_TRUE(waitFor([] { return reportCount() >= 2; }));
    // Discards the reports for "x" and "y", so that only those from the paste are compared.
    takeReports();
    onMain([&] {
        GtkClipboard *clipboard = gtk_widget_get_clipboard(textWidget(), GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, "a b", -1);
    });
    ASSERT_TRUE(xdotool("key ctrl+v"));
    // Four reports are three characters and one word.
    ASSERT_TRUE(waitFor([] { return reportCount() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // At the space the text still ends with the word that was there before the paste.
    const std::vector<std::string> expected = {"c:a", "c: ", "w:xy", "c:b"};
    EXPECT_EQ(takeReports(), expected);
    // The buffer ends as "xya b", yet the word reported was "xy" and not "xya": the report looks
    // at the text as it was before the paste.
    EXPECT_EQ(text(), "xya b");
}

TEST_F(Console, backspaceAndTypingIntoEarlierTextChangeNothing)
{
    appendLines(3, "line ");
    ASSERT_EQ(text(), "line 0\nline 1\nline 2\n");
    ZemWindowText_enableTriggers(window, typedLine, typedWord, typedCharacter);
    // The cursor goes to the very end, so that BackSpace is tried where typing itself would be
    // allowed.
    onMain([&] {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textWidget()));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_place_cursor(buffer, &end);
    });
    ASSERT_TRUE(xdotool("key BackSpace BackSpace"));
    // Into the second line (as a click there would put the insertion point).
    onMain([&] {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textWidget()));
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, 9);
        gtk_text_buffer_place_cursor(buffer, &at);
    });
    ASSERT_TRUE(xdotool("type --delay 30 \"xyz\""));
    ASSERT_TRUE(xdotool("key Delete Return"));
    // Keys arrive in order: once Select All has acted, the keys before it have been handled.
    ASSERT_TRUE(xdotool("key ctrl+a"));
    ASSERT_TRUE(waitFor([&] {
        bool selected = false;
        onMain([&] { selected = ZemConsoleView_hasSelection(view); });
        return selected;
    }));
    // Neither the keys in the middle nor BackSpace at the end may change the text, and none of
    // them may report anything.
    EXPECT_EQ(text(), "line 0\nline 1\nline 2\n");
    EXPECT_TRUE(takeReports().empty());

    // With the insertion point at the end, typing appends.
    onMain([&] {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textWidget()));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        // Placing the cursor also drops the selection left by Select All, so "ok" is added at the
        // end and nothing is selected when it is typed.
        gtk_text_buffer_place_cursor(buffer, &end);
    });
    ASSERT_TRUE(xdotool("type --delay 30 \"ok\""));
    ASSERT_TRUE(waitFor([&] { return text() == "line 0\nline 1\nline 2\nok"; })) << text();
}

TEST_F(Console, editMenuKeysCopySelectAllAndClear)
{
    appendLines(2, "copy me ");
    bool copyEnabled = true;
    onMain([&] { copyEnabled = ZemConsoleView_isCopyEnabled(view); });
    EXPECT_FALSE(copyEnabled) << "Copy is enabled with nothing selected";

    // A clipboard owner of our own first, so that a copy that does nothing shows.
    onMain(
        [&] { gtk_clipboard_set_text(gtk_widget_get_clipboard(textWidget(), GDK_SELECTION_CLIPBOARD), "before", -1); });
    ASSERT_TRUE(xdotool("key ctrl+c"));
    settle();
    int status = -1;
    // xclip has to get the text from the application that owns the clipboard. That works because
    // the command runs on this thread and leaves the main loop free to answer.
    EXPECT_EQ(runCommand("xclip -o -selection clipboard", &status), "before");
    EXPECT_EQ(status, 0);

    ASSERT_TRUE(xdotool("key ctrl+a"));
    ASSERT_TRUE(waitFor([&] {
        bool enabled = false;
        onMain([&] { enabled = ZemConsoleView_isCopyEnabled(view); });
        return enabled;
    }));
    ASSERT_TRUE(xdotool("key ctrl+c"));
    settle();
    // Repeated until it matches, since the copy may take effect after the key command has
    // returned.
    EXPECT_TRUE(
        waitFor([&] { return runCommand("xclip -o -selection clipboard", &status) == "copy me 0\ncopy me 1\n"; }));

    ASSERT_TRUE(xdotool("key ctrl+k"));
    EXPECT_TRUE(waitFor([&] { return text().empty(); })) << text();
}

TEST_F(Console, theContextMenuOffersNeitherCutNorPaste)
{
    appendLines(1, "menu ");
    ASSERT_TRUE(xdotool("key shift+F10"));
    std::string labels;
    // The labels are those of the last context menu opened, so the list stays empty until
    // Shift+F10 has taken effect.
    ASSERT_TRUE(waitFor([&] {
        onMain([&] {
            char *l = ZemConsoleView_copyLastContextMenuLabels(view);
            labels = l;
            free(l);
        });
        return !labels.empty();
    }));
    // Closes the menu before the checks, so it is gone whether or not they pass.
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_NE(labels.find("Copy"), std::string::npos) << labels;
    EXPECT_NE(labels.find("Select All"), std::string::npos) << labels;
    EXPECT_EQ(labels.find("Cut"), std::string::npos) << labels;
    EXPECT_EQ(labels.find("Paste"), std::string::npos) << labels;
}

TEST_F(Console, appendLineRefusesInvalidUtf8AndTreatsNullAsEmpty)
{
    testing::internal::CaptureStderr();
    ZemWindowText_appendLine(window, "ok");
    // C3 starts a two-byte sequence and needs a byte from 80 to BF after it; 28 is an opening
    // bracket, so the whole line is refused.
    ZemWindowText_appendLine(window, "bad \xC3\x28 text");
    ZemWindowText_appendLine(window, "\xED\xA0\x80");  // an encoded surrogate
    ZemWindowText_appendLine(window, nullptr);
    ZemWindowText_appendLine(window, "end");
    settle();
    const std::string log = testing::internal::GetCapturedStderr();
    // Both invalid lines are missing entirely, and null has left the empty line between "ok" and
    // "end".
    EXPECT_EQ(text(), "ok\n\nend\n");
    size_t warnings = 0;
    for (size_t at = log.find("Warning: Attempting to write non-UTF-8 text to a console window.  Ignoring.");
         at != std::string::npos; at = log.find("Warning: Attempting", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << log;
}

TEST_F(Console, followsTheEndOnlyWhileShowingIt)
{
    appendLines(200, "row ");
    ASSERT_TRUE(waitFor([&] {
        bool atEnd = false;
        double position = 0;
        onMain([&] {
            atEnd = ZemConsoleView_isScrolledToEnd(view);
            // A text that fits the window is at its end at position 0 without any scrolling.
            // Asking for more than 100 as well shows that the view really moved.
            position = ZemConsoleView_getScrollPosition(view);
        });
        return atEnd && position > 100;
    })) << "the view did not follow the end: "
        << scrollState();

    appendLines(50, "more ");
    ASSERT_TRUE(waitFor([&] {
        bool atEnd = false;
        onMain([&] { atEnd = ZemConsoleView_isScrolledToEnd(view); });
        return atEnd;
    }));

    // The user scrolls up with the wheel; appending leaves the view there. (No scrolling
    // animation: the position is read once the wheel has moved it.)
    onMain([] { g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr); });
    // The middle of the 400 x 600 window, so that the wheel turns over the text.
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(xid) + " 200 300"));
    // Button 4 is the wheel turned upwards in X.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(xdotool("click 4"));
    double scrolledTo = -1;
    ASSERT_TRUE(waitFor([&] {
        bool atEnd = true;
        onMain([&] {
            atEnd = ZemConsoleView_isScrolledToEnd(view);
            scrolledTo = ZemConsoleView_getScrollPosition(view);
        });
        return !atEnd;
    }));
    // Every wheel step handled: the position holds still.
    for (int tries = 0; tries < 100; ++tries) {
        // Two equal readings 300 ms apart count as standing still. Without this a wheel step
        // handled late would look like a jump caused by appending.
        double before = 0;
        onMain([&] { before = ZemConsoleView_getScrollPosition(view); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        onMain([&] { scrolledTo = ZemConsoleView_getScrollPosition(view); });
        if (scrolledTo == before)
            break;
    }
    appendLines(50, "later ");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double after = -1;
    bool atEnd = true;
    onMain([&] {
        after = ZemConsoleView_getScrollPosition(view);
        atEnd = ZemConsoleView_isScrolledToEnd(view);
    });
    // The fifty new lines may lengthen the text but not move the view; one pixel of rounding is
    // allowed.
    EXPECT_NEAR(after, scrolledTo, 1.0);
    EXPECT_FALSE(atEnd);
}

TEST_F(Console, linesFromOneThreadAppearInOrder)
{
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            ZemWindowText_appendLine(window, std::to_string(i).c_str());
    });
    // After the join all 1000 lines have been handed over, and settle then waits until the main
    // thread has added them.
    writer.join();
    settle();
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(text(), expected);

    // The caller's text may go at once: the line was copied.
    char *mine = strdup("mine");
    ZemWindowText_appendLine(window, mine);
    memset(mine, 'x', 4);
    free(mine);
    // Clearing keeps its place among the appends: everything before it goes, and the line after it
    // stays.
    ZemWindowText_clear(window);
    ZemWindowText_appendLine(window, "after clear");
    settle();
    EXPECT_EQ(text(), "after clear\n");
}

namespace {

// Kept apart from Console because these tests choose the fade time before they make their own
// windows.
class ConsoleFacade : public FadingWindowTest {};

unsigned long consoleXid(ZemWindowText window)
{
    unsigned long xid = 0;
    onMain([&] {
        xid = ZemConsoleView_getXid(ZemWindowTextInternal_getView(static_cast<ZemWindowTextInternal *>(window)));
    });
    return xid;
}

}  // namespace

TEST_F(ConsoleFacade, fadesInFromTransparentAndOutBeforeClosing)
{
    ZemApp_windowFadeSeconds = 0.8;
    // Taken before the window is made, so the elapsed time below covers the whole fade.
    const auto start = std::chrono::steady_clock::now();
    ZemWindowText window = ZemWindowText_make();
    ASSERT_NE(window, nullptr);
    ZemRetain(window);
    const unsigned long xid = consoleXid(window);

    const std::vector<double> seen = opacityUntilOpaque(xid, start);
    ASSERT_FALSE(seen.empty());
    // A first sample below one half shows that the window did not begin opaque; the loop then
    // checks that opacity never falls on the way up.
    EXPECT_LT(seen.front(), 0.5);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1] - 1e-6) << "sample " << i;
    // A little under the 0.8 s fade, to leave room for inexact timing while still failing a window
    // that appears at once.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.7);

    // Closing fades out while the window stays mapped, then unmaps it; the caller's
    // release right after the close is safe.
    ZemWindowText_close(window);
    // This gives up the test's only reference while the fade is still to come, so the window must
    // be kept alive by a reference of its own until it has closed.
    ZemRelease(window);
    bool sawFading = false;
    const auto closing = std::chrono::steady_clock::now();
    // Gives up after 20 s, and the checks after the loop then fail. Sampling every 20 ms allows up
    // to about 40 looks at a 0.8 s fade.
    while (std::chrono::steady_clock::now() - closing < std::chrono::seconds(20)) {
        const WindowGeometry geometry = windowGeometry(xid);
        if (!geometry.mapped)
            break;
        const double opacity = opacityOf(xid);
        // Only values strictly between the ends count, as a window that vanishes at once would
        // show 1 and then be unmapped.
        if (opacity > 0 && opacity < 1)
            sawFading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(sawFading);
    EXPECT_FALSE(windowGeometry(xid).mapped);
    // The last reference went with the close: the window is freed.
    EXPECT_TRUE(waitFor([&] { return !ZemHeap_isRegistered(window); }));
}

TEST_F(ConsoleFacade, comesToTheFrontOrJustBelowTheSplashWindow)
{
    ZemApp_windowFadeSeconds = 0;
    ZemWindowText front = ZemWindowText_make();
    ASSERT_NE(front, nullptr);
    ZemRetain(front);
    const unsigned long frontXid = consoleXid(front);
    ASSERT_TRUE(waitFor([&] {
        // The order runs from bottom to top, so the last entry is the front window.
        const auto order = stackingOrder();
        return !order.empty() && order.back() == frontXid;
    }));

    ZemNativeWindow *splash = nullptr;
    onMain([&] {
        splash = ZemNativeWindow_create(100, 100, 300, 200);
        ZemNativeWindow_show(splash);
        ZemNativeWindow_orderFront(splash);
        // Set in the same main-thread item that shows the splash window, so a console made
        // afterwards finds it in place.
        ZemApp_splashWindow = splash;
    });
    unsigned long splashXid = 0;
    onMain([&] { splashXid = ZemNativeWindow_getXid(splash); });
    ASSERT_TRUE(waitFor([&] { return windowGeometry(splashXid).mapped; }));

    ZemWindowText below = ZemWindowText_make();
    ASSERT_NE(below, nullptr);
    ZemRetain(below);
    const unsigned long belowXid = consoleXid(below);
    EXPECT_TRUE(waitFor([&] {
        const auto order = stackingOrder();
        // The index is checked first because a missing window gives a negative one: with -1,
        // adding 1 would give 0 and match a splash window at the bottom of the list.
        return indexIn(order, belowXid) >= 0 && indexIn(order, belowXid) + 1 == indexIn(order, splashXid) &&
               indexIn(order, frontXid) < indexIn(order, belowXid);
    }));

    onMain([&] {
        // Cleared before the window is destroyed, so the global never points to one that is gone.
        ZemApp_splashWindow = nullptr;
        ZemNativeWindow_destroy(splash);
    });
    for (ZemWindowText window : {front, below}) {
        ZemWindowText_close(window);
        ZemRelease(window);
    }
}

// The program needs a main of its own, since the main thread serves the windows while the tests
// run on a worker.
int main(int argc, char **argv)
{
    return windowTestMain(argc, argv);
}
