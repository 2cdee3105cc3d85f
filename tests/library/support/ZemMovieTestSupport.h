// Helpers for tests that check real movie files: what ffprobe says of a movie, its frames
// decoded by ffmpeg (RGB, top row first), and frames of known colours to record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/support/ZemWindowTestSupport.h"

namespace zemtest {

/// Whether a program is on the PATH.
bool haveTool(const char *tool);

/// Skips the test without ffprobe and ffmpeg (fails when CI is set).
#define ZEM_REQUIRE_FFMPEG_TOOLS()                                                                                     \
    do {                                                                                                               \
        if (!zemtest::haveTool("ffprobe") || !zemtest::haveTool("ffmpeg")) {                                           \
            if (getenv("CI"))                                                                                          \
                FAIL() << "ffprobe/ffmpeg missing (install the ffmpeg package)";                                       \
            GTEST_SKIP() << "ffprobe/ffmpeg missing";                                                                  \
        }                                                                                                              \
    } while (0)

/// What ffprobe says about a movie: the container's brand, the first stream's codec, time
/// base and size, the number of streams, and each packet's presentation time and keyframe
/// flag.
struct Probe {
    std::string brand, codec, timeBase;
    int streams = 0, width = 0, height = 0;
    std::vector<long long> pts;
    std::vector<bool> key;
};
Probe probe(const std::string &path);

/// The decoded frames of a movie of `width` × `height` as RGB bytes, top row first.
std::vector<std::vector<uint8_t>> decode(const std::string &path, int width, int height);
/// The colour at (x, y from the top) of a decoded frame.
Rgb pixelAt(const std::vector<uint8_t> &frame, int width, int x, int y);

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance, what)                                                          \
    do {                                                                                                               \
        const zemtest::Rgb a_ = (actual), e_ = (expected);                                                             \
        EXPECT_NEAR(a_.r, e_.r, tolerance) << what;                                                                    \
        EXPECT_NEAR(a_.g, e_.g, tolerance) << what;                                                                    \
        EXPECT_NEAR(a_.b, e_.b, tolerance) << what;                                                                    \
    } while (0)

/// Six colours far apart after 4:2:0 encoding, for frames 0 to 5.
extern const Rgb movieColours[6];

/// A frame whose top half is `top` and bottom half black: B, G, R, A, rows bottom-up.
std::vector<uint8_t> halfFrame(int width, int height, Rgb top);

}  // namespace zemtest
