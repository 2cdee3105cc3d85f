// The player tool writing every frame as a PNG file while it drives the real composition,
// listening to a private audio server: every frame fired is written, each file is a whole
// PNG of the frame size, and the files were written in frame order.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ZemAudioServerFixture.h"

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

}  // namespace
