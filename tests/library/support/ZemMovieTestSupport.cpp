/*
 * Examines movie files by running ffprobe and ffmpeg as shell commands, and builds frames to
 * record. probe turns the JSON report into plain fields, while decode cuts the raw output into
 * frames that pixelAt can read. The two frame layouts differ: decoded frames have three bytes per
 * pixel with the top row first, whereas halfFrame gives four bytes with the bottom row first, so
 * pixelAt does not fit its result.
 */
#include "library/support/ZemMovieTestSupport.h"

#include <json-c/json.h>

namespace zemtest {

const Rgb movieColours[6] = {{180, 60, 60}, {60, 180, 60}, {60, 60, 180}, {170, 170, 60}, {60, 170, 170}, {170, 60, 170}};

bool haveTool(const char *tool)
{
    int status = -1;
    runCommand(std::string("command -v ") + tool + " >/dev/null", &status);
    return status == 0;
}

// A failed run or unreadable output is recorded as a test failure or leaves the defaults, but
// never stops the test here; callers see 0 streams and empty lists.
Probe probe(const std::string &path)
{
    Probe result;
    int status = -1;
    const std::string text =
        runCommand("ffprobe -v error -print_format json -show_format -show_streams -show_packets '" + path + "'", &status);
    EXPECT_EQ(status, 0) << "ffprobe " << path << ": " << text;
    json_object *root = json_tokener_parse(text.c_str());
    if (!root)
        return result;
    json_object *format = nullptr, *tags = nullptr, *brand = nullptr, *streams = nullptr, *packets = nullptr;
    // The && chain stops at the first missing level and leaves the brand empty. The objects found
    // belong to root, so they are not released one by one.
    if (json_object_object_get_ex(root, "format", &format) && json_object_object_get_ex(format, "tags", &tags) &&
        json_object_object_get_ex(tags, "major_brand", &brand))
        result.brand = json_object_get_string(brand);
    if (json_object_object_get_ex(root, "streams", &streams)) {
        result.streams = static_cast<int>(json_object_array_length(streams));
        if (result.streams > 0) {
            json_object *stream = json_object_array_get_idx(streams, 0), *value = nullptr;
            if (json_object_object_get_ex(stream, "codec_name", &value))
                result.codec = json_object_get_string(value);
            if (json_object_object_get_ex(stream, "width", &value))
                result.width = json_object_get_int(value);
            if (json_object_object_get_ex(stream, "height", &value))
                result.height = json_object_get_int(value);
            if (json_object_object_get_ex(stream, "time_base", &value))
                result.timeBase = json_object_get_string(value);
        }
    }
    if (json_object_object_get_ex(root, "packets", &packets)) {
        // Each packet adds one entry to both lists, so an index means the same packet in pts and
        // key. A missing time becomes -1; flags such as "K__" mark a keyframe.
        for (size_t i = 0; i < json_object_array_length(packets); ++i) {
            json_object *packet = json_object_array_get_idx(packets, i), *value = nullptr;
            result.pts.push_back(json_object_object_get_ex(packet, "pts", &value) ? json_object_get_int64(value) : -1);
            result.key.push_back(json_object_object_get_ex(packet, "flags", &value) &&
                                 json_object_get_string(value)[0] == 'K');
        }
    }
    // Frees the whole tree, which is possible only now that the strings have been copied into the
    // result.
    json_object_put(root);
    return result;
}

std::vector<std::vector<uint8_t>> decode(const std::string &path, int width, int height)
{
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so the
    // count reflects the movie's own frames.
    const std::string raw =
        runCommand("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<uint8_t>> frames;
    // At 64 × 48 a frame is 9216 bytes, so 27648 bytes give 3 frames; an incomplete last frame is
    // dropped. Testing frameBytes prevents an endless loop when a dimension is 0.
    for (size_t at = 0; frameBytes && at + frameBytes <= raw.size(); at += frameBytes)
        frames.emplace_back(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + frameBytes));
    return frames;
}

Rgb pixelAt(const std::vector<uint8_t> &frame, int width, int x, int y)
{
    // With width 64, the pixel at (10, 2) starts at byte (2 * 64 + 10) * 3 = 414. The caller must
    // keep x and y inside the frame.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {frame[i], frame[i + 1], frame[i + 2]};
}

std::vector<uint8_t> halfFrame(int width, int height, Rgb top)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Row 0 is the bottom one: at height 48, rows 24 to 47 get the colour. With an odd
            // height the middle row counts as upper, so height 5 colours rows 2 to 4.
            const bool upper = y >= height / 2;  // rows from the bottom
            p[0] = upper ? top.b : 0;
            p[1] = upper ? top.g : 0;
            p[2] = upper ? top.r : 0;
            p[3] = 255;
        }
    return pixels;
}

}  // namespace zemtest
