// The player tool writing every frame as a PNG file while it drives the real composition,
// listening to a private audio server: every frame fired is written, each file is a whole
// PNG of the frame size, and the files were written in frame order. With --window, on a
// private X server: the frames show in the player's window as they arrive, its own keys
// take it to full screen and back, closing it ends the job with its summary; without a
// display the player says so and exits with status 2.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ZemAudioServerFixture.h"
#include "support/ZemXServerFixture.h"

namespace {

const std::string kExecutable = std::string(ZEM_BINARY_DIR) + "/quellora";
const std::string kPlayer = std::string(ZEM_BINARY_DIR) + "/quellora-play";

// Runs a command, answers its exit status and its standard output.
int run(const std::string &command, std::string &output)
{
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p))
        output.append(buffer, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long numberAfter(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + label.size());
}

TEST(Play, EveryFrameIsWrittenAsAWholePngInFrameOrder)
{
    ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
    ASSERT_EQ(access(kPlayer.c_str(), X_OK), 0) << kPlayer;
    if (!ZemAudioServer::toolsPresent()) {
        if (getenv("CI"))
            FAIL() << "pulseaudio, pactl, parec or sox is not installed";
        GTEST_SKIP() << "pulseaudio, pactl, parec or sox is not installed";
    }
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    ASSERT_TRUE(server.playTone(440, 60, 0.5));

    const std::string folder = std::string(testing::TempDir()) + "zem_play_frames_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::string output;
    const int status = run("'" + kPlayer + "' --width 320 --height 180 --fps 30 --seconds 2 --hue-shift 90 --frames '" +
                               folder + "' '" + kExecutable + "'",
                           output);
    ASSERT_EQ(status, 0) << output;
    const long fired = numberAfter(output, "frames fired:"), written = numberAfter(output, "frames written:");
    EXPECT_EQ(fired, 60) << output;
    EXPECT_EQ(written, fired) << output;

    struct timespec previous = {0, 0};
    for (long frame = 0; frame < fired; ++frame) {
        char name[64];
        snprintf(name, sizeof name, "/frame-%05ld.png", frame);
        const std::string path = folder + name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Written in order: no file is older than the one before it.
        EXPECT_TRUE(st.st_mtim.tv_sec > previous.tv_sec ||
                    (st.st_mtim.tv_sec == previous.tv_sec && st.st_mtim.tv_nsec >= previous.tv_nsec))
            << path << " was written before the frame ahead of it";
        previous = st.st_mtim;

        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << ": " << image.message;
        image.format = PNG_FORMAT_RGBA;
        std::string pixels(PNG_IMAGE_SIZE(image), '\0');
        EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << path << ": " << image.message;
        EXPECT_EQ(image.width, 320u) << path;
        EXPECT_EQ(image.height, 180u) << path;
    }
    std::filesystem::remove_all(folder);
}

// ---- the player's window ----

// A player started in the background with DISPLAY set as given ("" unsets it), its standard
// output and error going to files.
struct Player {
    pid_t pid = -1;
    std::string outPath, errPath;

    bool start(const std::vector<std::string> &arguments, const std::string &display)
    {
        const std::string base = std::string(testing::TempDir()) + "zem_play_window_" + std::to_string(getpid()) + "_" +
                                 std::to_string(counter++);
        outPath = base + ".out";
        errPath = base + ".err";
        std::vector<std::string> args{kPlayer};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid > 0;
    }
    // Waits up to `seconds` for the player to end; answers its exit status, or -1 (it is
    // then killed).
    int wait(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string output() const { return read(outPath); }
    std::string errors() const { return read(errPath); }
    ~Player()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unlink(outPath.c_str());
        unlink(errPath.c_str());
    }
    static inline int counter = 0;
};

// The shown top-level window named `name` on the display, with its size (0 when none).
struct Shown {
    Window xid = 0;
    int width = 0, height = 0;
};
Shown findWindow(Display *display, const char *name)
{
    Shown found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count && !found.xid; ++i) {
        XWindowAttributes attributes{};
        char *title = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(display, children[i], &title) && title && strcmp(title, name) == 0)
            found = {children[i], attributes.width, attributes.height};
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

// RGB pixels of a window, rows top first (empty when it cannot be read).
std::vector<unsigned char> screenshot(Display *display, Window xid, int width, int height)
{
    std::vector<unsigned char> rgb;
    XImage *image = XGetImage(display, xid, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return rgb;
    rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = (pixel >> 16) & 0xff;
            p[1] = (pixel >> 8) & 0xff;
            p[2] = pixel & 0xff;
        }
    XDestroyImage(image);
    return rgb;
}

long colouredPixels(const std::vector<unsigned char> &rgb)
{
    long coloured = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        coloured += rgb[i] > 32 || rgb[i + 1] > 32 || rgb[i + 2] > 32;
    return coloured;
}

// Whether the PNG file holds the shown pixels, each channel within 1.
bool pngShows(const std::string &path, const std::vector<unsigned char> &rgb, int width, int height)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The frames' colour as written, whatever their alpha: the window shows it so.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || int(image.width) != width ||
        int(image.height) != height)
        return false;
    for (size_t i = 0; i < size_t(width) * height; ++i)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(pixels[4 * i + c]) - int(rgb[3 * i + c])) > 1)
                return false;
    return true;
}

// What a window manager sends when the user closes a window.
void askToClose(Display *display, Window xid)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
    XFlush(display);
}

bool waitFor(const std::function<bool()> &condition, double seconds = 60)
{
    return ZemXTest_waitFor(condition, seconds);
}

TEST(Play, TheWindowShowsEachFrameItsKeysWorkAndClosingItEndsTheJob)
{
    ASSERT_EQ(access(kExecutable.c_str(), X_OK), 0) << kExecutable;
    ASSERT_EQ(access(kPlayer.c_str(), X_OK), 0) << kPlayer;
    if (!ZemAudioServer::toolsPresent()) {
        if (getenv("CI"))
            FAIL() << "pulseaudio, pactl, parec or sox is not installed";
        GTEST_SKIP() << "pulseaudio, pactl, parec or sox is not installed";
    }
    ZemXServer x;
    // The window starts 1024 × 768 at the screen's lower-left corner: a screen that holds it.
    constexpr int screenWidth = 1280, screenHeight = 1024;
    ZEM_START_X_SERVER(x, {.width = screenWidth, .height = screenHeight});
    ZemAudioServer server;
    ASSERT_TRUE(server.start()) << server.error();
    server.useInThisProcess();
    ASSERT_TRUE(server.playTone(440, 600, 0.5));
    Display *display = XOpenDisplay(x.displayName().c_str());
    ASSERT_NE(display, nullptr);
    // A window that goes while it is read is an error of that read only.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });

    const std::string folder = std::string(testing::TempDir()) + "zem_play_window_frames_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    // No --seconds: the job runs until the window is closed.
    Player player;
    ASSERT_TRUE(player.start({"--window", "--width", "320", "--height", "180", "--fps", "20", "--frames", folder,
                              kExecutable},
                             x.displayName()));

    // The window's content has the frames' size.
    Shown shown;
    ASSERT_TRUE(waitFor([&] {
        shown = findWindow(display, "quellora-play");
        return shown.width == 320 && shown.height == 180;
    })) << shown.width << "x" << shown.height << "\n" << player.errors();

    // Once the tone has reached the composition, the window shows the waveform: each shown
    // picture is one of the frames the player wrote, pixel for pixel.
    for (int picture = 0; picture < 2; ++picture) {
        SCOPED_TRACE("picture " + std::to_string(picture));
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(waitFor([&] {
            rgb = screenshot(display, shown.xid, 320, 180);
            return colouredPixels(rgb) > 1000;
        })) << player.errors();
        // The frame shown has been written by now, or is among the next ones.
        auto count = [&] {
            long files = 0;
            for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
                ++files;
            return files;
        };
        const long written = count();
        ASSERT_TRUE(waitFor([&] { return count() >= written + 10; })) << player.errors();
        bool matched = false;
        for (long frame = count() - 1; frame >= 0 && !matched; --frame) {
            char name[64];
            snprintf(name, sizeof name, "/frame-%05ld.png", frame);
            matched = pngShows(folder + name, rgb, 320, 180);
        }
        EXPECT_TRUE(matched) << "the window shows none of the frames written";
    }

    // The window's own keys: Ctrl+F takes the screen and shows the frames at their size,
    // centred; Escape gives the window back.
    ASSERT_EQ(x.run({"xdotool", "key", "--window", std::to_string(shown.xid), "ctrl+f"}), 0);
    ASSERT_TRUE(waitFor([&] {
        const Shown now = findWindow(display, "quellora-play");
        return now.width == screenWidth && now.height == screenHeight;
    }));
    ASSERT_TRUE(waitFor([&] {
        const std::vector<unsigned char> screen = screenshot(display, shown.xid, screenWidth, screenHeight);
        if (screen.empty())
            return false;
        std::vector<unsigned char> centre, outside;
        const int left = (screenWidth - 320) / 2, top = (screenHeight - 180) / 2;
        for (int y = 0; y < screenHeight; ++y)
            for (int xx = 0; xx < screenWidth; ++xx) {
                const bool inside = xx >= left && xx < left + 320 && y >= top && y < top + 180;
                std::vector<unsigned char> &part = inside ? centre : outside;
                const unsigned char *p = &screen[(size_t(y) * screenWidth + xx) * 3];
                part.insert(part.end(), p, p + 3);
            }
        return colouredPixels(centre) > 1000 && colouredPixels(outside) == 0;
    }));
    ASSERT_EQ(x.run({"xdotool", "key", "--window", std::to_string(shown.xid), "Escape"}), 0);
    ASSERT_TRUE(waitFor([&] {
        const Shown now = findWindow(display, "quellora-play");
        return now.width == 320 && now.height == 180;
    }));

    // Closing the window ends the job, which tells what it did.
    askToClose(display, shown.xid);
    const int status = player.wait(60);
    EXPECT_EQ(status, 0) << player.errors();
    const std::string output = player.output();
    EXPECT_GT(numberAfter(output, "frames fired:"), 20) << output;
    EXPECT_EQ(numberAfter(output, "frames written:"), numberAfter(output, "frames fired:")) << output;
    EXPECT_NE(output.find("composition exit status: 0"), std::string::npos) << output;
    EXPECT_EQ(findWindow(display, "quellora-play").xid, 0u);
    XCloseDisplay(display);
    std::filesystem::remove_all(folder);
}

TEST(Play, AWindowWithoutADisplayIsRefusedWithStatusTwo)
{
    ASSERT_EQ(access(kPlayer.c_str(), X_OK), 0) << kPlayer;
    // A display number no server listens at.
    const std::string unanswered = ":" + std::to_string(4000 + getpid() % 1000);
    struct Case {
        const char *id;
        std::string display;
        const char *says;
    } cases[] = {
        {"DISPLAY unset", "", "--window needs an X display, and DISPLAY is not set"},
        {"no server", unanswered, "--window needs an X display, and none answers at DISPLAY="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Player player;
        ASSERT_TRUE(player.start({"--window", "--seconds", "1", kExecutable}, c.display));
        EXPECT_EQ(player.wait(60), 2);
        EXPECT_NE(player.errors().find(c.says), std::string::npos) << player.errors();
        // The job did not run.
        EXPECT_EQ(player.output().find("frames fired:"), std::string::npos) << player.output();
    }
}

}  // namespace
